// Requests and the session connection through the system's proxy: the test peer's proxy listener
// journals every request and tunnel it passes on.
#include "net/HttpInputStream.h"
#include "net/HttpURL.h"
#include "net/PeerSuite.h"
#include "net/WebsocketIO.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using Poco::JSON::Object;
using tavesk::test::ScopedEnvironment;
using tavesk::test::TestPeer;

namespace
{
// Checks that HTTP requests and the websocket client go by the proxy variables in the environment,
// comparing what the proxy journaled with the exact list a test expects. The fixture's members
// point the variables at the peer before a test body runs, and a test lays its own
// ScopedEnvironment over them. It then connects and reads the outcome with proxied() on the
// proxy's side or siteRequest() on the site's. The exact lists hold only because the shared peer
// is reset before every test.
class ProxyTest : public tavesk::test::PeerSuite<>
{
protected:
    // The proxy's journal entries, in order, as "METHOD target" (and " status" when it refused).
    std::vector<std::string> proxied() const
    {
        std::vector<std::string> seen;
        const auto journal = peer->journal();
        for (unsigned i = 0; i < journal->size(); ++i)
        {
            const auto entry = journal->getObject(i);
            if (entry->optValue<std::string>("type", "") != "proxy")
                continue;
            // Only 200 leaves the line bare. A refused tunnel reads "CONNECT host:port 407", and
            // an entry without a status would end in " 0".
            const auto status = entry->optValue<int>("status", 0);
            seen.push_back(entry->getValue<std::string>("method") + " " + entry->getValue<std::string>("target")
                           + (status != 200 ? " " + std::to_string(status) : ""));
        }
        return seen;
    }

    static std::string authorityOf(const std::string& base) { return base.substr(base.find("://") + 3); }

    std::string proxyWith(const std::string& credentials) const
    {
        // The credentials travel as the URL's user part. The scheme stays "http" for https_proxy
        // too, because the proxy itself is spoken to in plain.
        return "http://" + credentials + "@" + authorityOf(peer->proxyUrl());
    }

    // The first request the site itself got for the path.
    Poco::JSON::Object::Ptr siteRequest(const std::string& path) const
    {
        // The type is tested first because getValue() throws on an entry that has no "path".
        return peer->waitFor(
            [&](const Object& e)
            { return e.optValue<std::string>("type", "") == "request" && e.getValue<std::string>("path") == path; });
    }

    ScopedEnvironment httpProxy { "http_proxy", peer->proxyUrl().c_str() };
    ScopedEnvironment httpsProxy { "https_proxy", peer->proxyUrl().c_str() };
    // Unset together with the upper-case forms below, so that values from the machine running the
    // tests cannot change the route.
    ScopedEnvironment noProxy { "no_proxy", nullptr };
    ScopedEnvironment httpProxyUpper { "HTTP_PROXY", nullptr };
    ScopedEnvironment httpsProxyUpper { "HTTPS_PROXY", nullptr };
    ScopedEnvironment noProxyUpper { "NO_PROXY", nullptr };
};

TEST_F(ProxyTest, PlainRequestsAskTheProxyAndSecureOnesTunnelThroughIt)
{
    for (const auto& base : { peer->httpUrl(), peer->httpsUrl() })
    {
        auto stream = HttpURL(String(base + "/welcome")).createInputStream("GET");
        ASSERT_NE(stream, nullptr) << base;
        EXPECT_TRUE(stream->readEntireStreamAsString().contains("<h1>Welcome</h1>")) << base;
    }
    // The proxy sees the full address of a plain request but only host and port of a secure one,
    // whose path travels inside the tunnel.
    const std::vector<std::string> expected = { "GET " + peer->httpUrl() + "/welcome",
                                                "CONNECT " + authorityOf(peer->httpsUrl()) };
    EXPECT_EQ(proxied(), expected);
}

TEST_F(ProxyTest, CredentialsGoToTheProxyAloneAndWrongOnesAreRefused)
{
    peer->loadScenario(R"({"proxy":{"credentials":"ann:s3cret"}})");
    {
        // Confined to this block, so the right credentials are gone before the wrong ones are set.
        ScopedEnvironment withCredentials("https_proxy", proxyWith("ann:s3cret").c_str());
        ASSERT_NE(HttpURL(String(peer->httpsUrl() + "/welcome")).createInputStream("GET"), nullptr);
        const auto onSite = siteRequest("/welcome");
        ASSERT_TRUE(onSite);
        EXPECT_EQ(TestPeer::headerOf(*onSite, "Proxy-Authorization"), "");
    }
    ScopedEnvironment wrongHttps("https_proxy", proxyWith("ann:guess").c_str());
    ScopedEnvironment wrongHttp("http_proxy", proxyWith("ann:guess").c_str());
    // A refused CONNECT leaves no connection to the site, so there is no answer to read and no
    // stream.
    EXPECT_EQ(HttpURL(String(peer->httpsUrl() + "/main")).createInputStream("GET"), nullptr);
    // A plain request gets the proxy's answer as it gets any server's.
    StringPairArray headers;
    ASSERT_NE(HttpURL(String(peer->httpUrl() + "/main")).createInputStream("GET", nullptr, nullptr, {}, &headers),
              nullptr);
    EXPECT_EQ(HttpInputStream::statusOf(headers), "407");
    // The first entry comes from the block above. It has no status, since that tunnel was granted.
    const std::vector<std::string> expected = { "CONNECT " + authorityOf(peer->httpsUrl()),
                                                "CONNECT " + authorityOf(peer->httpsUrl()) + " 407",
                                                "GET " + peer->httpUrl() + "/main 407" };
    EXPECT_EQ(proxied(), expected);
}

TEST_F(ProxyTest, HostsInNoProxyAreReachedDirectly)
{
    ScopedEnvironment direct("no_proxy", "localhost,127.0.0.1");
    ASSERT_NE(HttpURL(String(peer->httpsUrl() + "/welcome")).createInputStream("GET"), nullptr);
    ASSERT_NE(HttpURL(String(peer->httpUrl() + "/welcome")).createInputStream("GET"), nullptr);
    // Both requests succeeded, so an empty list means they went past the proxy, not that they
    // failed.
    EXPECT_TRUE(proxied().empty());
}

TEST_F(ProxyTest, TheSessionConnectionTunnelsThroughTheProxyPlainAndSecure)
{
    const std::string scenario = R"({"proxy":{"credentials":"ann:s3cret"}})";
    ScopedEnvironment withCredentialsHttp("http_proxy", proxyWith("ann:s3cret").c_str());
    ScopedEnvironment withCredentialsHttps("https_proxy", proxyWith("ann:s3cret").c_str());
    for (const auto& base : { peer->wsUrl(), peer->wssUrl() })
    {
        SCOPED_TRACE(base);
        // Starts the journal afresh for this address, so the single tunnel expected below is its
        // own. The scenario is loaded again after each reset.
        peer->reset();
        peer->loadScenario(scenario);
        WebsocketIO client(peer->caFile());
        ASSERT_TRUE(client.connect(base + "/vq", "tavesk.sid=sid-ann"));
        EXPECT_TRUE(client.isConnected("/vq"));
        // The site opens only an upgrade of "/vq" itself: inside the tunnel it was an ordinary one.
        EXPECT_TRUE(peer->waitFor(
            [](const Object& e)
            {
                return e.optValue<std::string>("type", "") == "open"
                       && e.optValue<std::string>("cookie", "") == "tavesk.sid=sid-ann";
            }));
        EXPECT_EQ(proxied(), std::vector<std::string> { "CONNECT " + authorityOf(base) });
    }

    peer->reset();
    peer->loadScenario(scenario);
    // https_proxy still holds the right credentials here, so the 407 below also shows that a plain
    // session connection goes by http_proxy.
    ScopedEnvironment wrong("http_proxy", proxyWith("ann:guess").c_str());
    WebsocketIO client(peer->caFile());
    EXPECT_FALSE(client.connect(peer->wsUrl() + "/vq", ""));
    EXPECT_EQ(proxied(), std::vector<std::string> { "CONNECT " + authorityOf(peer->wsUrl()) + " 407" });
}
} // namespace
