// The system's proxy as the environment states it: which connections go through it and what the
// browser engine is told.
#include "platform/ProxySettings.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::platform::ProxyServer;
using tavesk::platform::ProxySettings;
using tavesk::test::ScopedEnvironment;

TEST(ProxySettings, ProxyAddressesAreReadAsTheCommandLineToolsReadThem)
{
    struct Case
    {
        const char* address;
        std::optional<ProxyServer> expected;
    };
    const Case cases[] = {
        { "http://proxy.corp:3128", ProxyServer { "proxy.corp", 3128, {}, {} } },
        { "HTTP://proxy.corp:3128/", ProxyServer { "proxy.corp", 3128, {}, {} } },
        { "proxy.corp", ProxyServer { "proxy.corp", 1080, {}, {} } },
        { " 10.0.0.5:8080 ", ProxyServer { "10.0.0.5", 8080, {}, {} } },
        { "http://ann%40corp:s%3Acret@[fd00::5]:8080", ProxyServer { "fd00::5", 8080, "ann@corp", "s:cret" } },
        { "socks5://proxy.corp:1080", std::nullopt },
        { "https://proxy.corp", std::nullopt },
        { "http://:3128", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        const auto proxy = platform::parseProxyAddress(c.address);
        ASSERT_EQ(proxy.has_value(), c.expected.has_value());
        if (proxy)
        {
            EXPECT_EQ(*proxy, *c.expected) << proxy->authority() << " " << proxy->user << " " << proxy->password;
        }
    }
}

TEST(ProxySettings, EachSchemeTakesItsVariableLowerCaseFirst)
{
    ScopedEnvironment httpLower("http_proxy", "http://lower:1");
    ScopedEnvironment httpUpper("HTTP_PROXY", "http://upper:2");
    ScopedEnvironment httpsLower("https_proxy", nullptr);
    ScopedEnvironment httpsUpper("HTTPS_PROXY", "http://secure:3");
    ScopedEnvironment noLower("no_proxy", nullptr);
    ScopedEnvironment noUpper("NO_PROXY", "direct.example");
    const auto settings = ProxySettings::fromEnvironment();
    struct Case
    {
        const char* scheme;
        const char* host;
        const char* expected; // the proxy's authority, or "" for a direct connection
    };
    for (const auto& c : { Case { "http", "a.example", "lower:1" }, Case { "ws", "a.example", "lower:1" },
                           Case { "https", "a.example", "secure:3" }, Case { "wss", "a.example", "secure:3" },
                           Case { "https", "www.direct.example", "" } })
    {
        const auto proxy = settings.proxyFor(c.scheme, c.host, 443);
        EXPECT_EQ(proxy ? proxy->authority() : String(), c.expected) << c.scheme << "://" << c.host;
    }
}

TEST(ProxySettings, NoProxyMatchesHostsAndTheirDomainsWithPortsOptional)
{
    const auto settings =
        ProxySettings::fromValues("http://p:1", "http://p:1", "example.com, .corp.test,10.0.0.1,::1, svc.local:8443");
    struct Case
    {
        const char* host;
        int port;
        bool direct;
    };
    const Case cases[] = {
        { "example.com", 443, true },
        { "www.example.com", 80, true },
        { "EXAMPLE.com.", 443, true },
        { "notexample.com", 443, false },
        { "example.com.org", 443, false },
        { "corp.test", 443, true },
        { "a.b.corp.test", 443, true },
        { "10.0.0.1", 8080, true },
        { "10.0.0.12", 8080, false },
        { "::1", 443, true },
        { "[::1]", 443, true },
        { "svc.local", 8443, true },
        { "svc.local", 443, false },
        { "127.0.0.1", 443, false },
        { "localhost", 443, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings.bypasses(c.host, c.port), c.direct) << c.host << ":" << c.port;

    const auto everything = ProxySettings::fromValues("http://p:1", "", " * ");
    EXPECT_TRUE(everything.bypasses("anything.example", 443));
    EXPECT_FALSE(everything.proxyFor("http", "anything.example", 80));
}

TEST(ProxySettings, TheBrowserIsGivenTheSameProxiesAndExceptionsWithoutCredentials)
{
    struct Case
    {
        const char *http, *https, *noProxy;
        StringArray expected;
    };
    const Case cases[] = {
        { "", "", "example.com", {} },
        { "http://ann:secret@proxy.corp:3128",
          "proxy.corp:3129",
          "example.com,10.0.0.1,svc.local:8443,::1",
          { "--proxy-server=http=proxy.corp:3128;https=proxy.corp:3129",
            "--proxy-bypass-list=<-loopback>;example.com;*.example.com;10.0.0.1;svc.local:8443;*.svc.local:8443;[::1]" } },
        { "",
          "http://proxy.corp:3128",
          "",
          { "--proxy-server=https=proxy.corp:3128", "--proxy-bypass-list=<-loopback>" } },
        { "http://proxy.corp:3128", "", "*", { "--no-proxy-server" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProxySettings::fromValues(c.http, c.https, c.noProxy).browserSwitches(), c.expected)
            << c.http << " | " << c.https << " | " << c.noProxy;
}
