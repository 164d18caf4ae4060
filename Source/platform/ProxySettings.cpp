#include "platform/ProxySettings.h"
#include "core/OutsideText.h"

#include "core/DiagnosticLog.h"
#include "platform/HttpConnection.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

namespace tavesk::platform
{
namespace
{
// The variable in lower case, else in upper case; empty when neither is set.
String environmentValue(const char* lowerCaseName)
{
    if (const char* value = std::getenv(lowerCaseName))
        return stringFromOutside(value);
    if (const char* value = std::getenv(String(lowerCaseName).toUpperCase().toRawUTF8()))
        return stringFromOutside(value);
    return {};
}

String withoutDots(String host)
{
    host = host.trim().toLowerCase();
    while (host.startsWithChar('.'))
        host = host.substring(1);
    while (host.endsWithChar('.'))
        host = host.dropLastCharacters(1);
    return host;
}

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address; port 0 when there is none.
std::pair<String, int> splitHostAndPort(const String& text)
{
    if (text.startsWithChar('['))
    {
        const auto host = text.substring(1).upToFirstOccurrenceOf("]", false, false);
        const auto rest = text.fromFirstOccurrenceOf("]", false, false);
        return { host, rest.startsWithChar(':') ? rest.substring(1).getIntValue() : 0 };
    }
    const int colon = text.indexOfChar(':');
    if (colon >= 0 && text.lastIndexOfChar(':') == colon && text.substring(colon + 1).containsOnly("0123456789"))
        return { text.substring(0, colon), text.substring(colon + 1).getIntValue() };
    return { text, 0 };
}

// The environment is read for every connection: each complaint about its proxy goes to the log once.
void logOnce(const String& text)
{
    static std::mutex lock;
    static std::set<String> logged;
    const std::lock_guard<std::mutex> guard(lock);
    if (logged.insert(text).second)
        writeLogLine(text);
}

bool isSecureScheme(const String& scheme)
{
    return scheme.equalsIgnoreCase("https") || scheme.equalsIgnoreCase("wss");
}
} // namespace

String ProxyServer::authority() const
{
    return (host.containsChar(':') ? "[" + host + "]" : host) + ":" + String(port);
}

bool ProxyServer::operator==(const ProxyServer& other) const
{
    return host == other.host && port == other.port && user == other.user && password == other.password;
}

std::optional<ProxyServer> parseProxyAddress(const String& address)
{
    auto rest = address.trim();
    if (rest.isEmpty())
        return std::nullopt;
    if (rest.contains("://"))
    {
        const auto scheme = rest.upToFirstOccurrenceOf("://", false, false);
        if (!scheme.equalsIgnoreCase("http"))
        {
            logOnce("Proxy: the scheme of " + scheme + ":// proxies is not spoken; connecting directly");
            return std::nullopt;
        }
        rest = rest.fromFirstOccurrenceOf("://", false, false);
    }
    rest = rest.upToFirstOccurrenceOf("/", false, false);

    ProxyServer proxy;
    if (rest.containsChar('@'))
    {
        const auto credentials = rest.upToLastOccurrenceOf("@", false, false);
        proxy.user = URL::removeEscapeChars(credentials.upToFirstOccurrenceOf(":", false, false));
        proxy.password = URL::removeEscapeChars(credentials.fromFirstOccurrenceOf(":", false, false));
        rest = rest.fromLastOccurrenceOf("@", false, false);
    }
    const auto [host, port] = splitHostAndPort(rest);
    proxy.host = host;
    proxy.port = port > 0 ? port : 1080;
    if (proxy.host.isEmpty() || proxy.port > 65535 || proxy.host.containsAnyOf(" \t\r\n"))
    {
        logOnce("Proxy: a proxy address is not understood; connecting directly");
        return std::nullopt;
    }
    return proxy;
}

ProxySettings ProxySettings::fromEnvironment()
{
    return fromValues(environmentValue("http_proxy"), environmentValue("https_proxy"), environmentValue("no_proxy"));
}

ProxySettings ProxySettings::fromValues(const String& httpProxy, const String& httpsProxy, const String& noProxy)
{
    ProxySettings settings;
    settings.m_http = parseProxyAddress(httpProxy);
    settings.m_https = parseProxyAddress(httpsProxy);
    settings.m_bypassAll = noProxy.trim() == "*";
    if (!settings.m_bypassAll)
        for (const auto& entry : StringArray::fromTokens(noProxy, ",", ""))
        {
            const auto [host, port] = splitHostAndPort(entry.trim());
            if (const auto name = withoutDots(host); name.isNotEmpty())
                settings.m_exceptions.push_back({ name, port });
        }
    return settings;
}

bool ProxySettings::bypasses(const String& host, int port) const
{
    if (m_bypassAll)
        return true;
    auto name = withoutDots(host);
    if (name.startsWithChar('[') && name.endsWithChar(']'))
        name = name.substring(1, name.length() - 1);
    for (const auto& exception : m_exceptions)
        if ((exception.port == 0 || exception.port == port)
            && (name == exception.host || name.endsWith("." + exception.host)))
            return true;
    return false;
}

std::optional<ProxyServer> ProxySettings::proxyFor(const String& scheme, const String& host, int port) const
{
    const auto& proxy = isSecureScheme(scheme) ? m_https : m_http;
    if (!proxy || bypasses(host, port))
        return std::nullopt;
    return proxy;
}

StringArray ProxySettings::browserSwitches() const
{
    if (!m_http && !m_https)
        return {};
    if (m_bypassAll)
        return { "--no-proxy-server" };

    StringArray servers;
    if (m_http)
        servers.add("http=" + m_http->authority());
    if (m_https)
        servers.add("https=" + m_https->authority());

    // The engine would leave loopback addresses out of its own accord; the program's requests do
    // not, so neither does it.
    StringArray bypass { "<-loopback>" };
    for (const auto& exception : m_exceptions)
    {
        const auto port = exception.port > 0 ? ":" + String(exception.port) : String();
        const bool isAddress = exception.host.containsOnly("0123456789.") || exception.host.containsChar(':');
        const auto host = exception.host.containsChar(':') ? "[" + exception.host + "]" : exception.host;
        bypass.add(host + port);
        if (!isAddress)
            bypass.add("*." + host + port);
    }
    return { "--proxy-server=" + servers.joinIntoString(";"), "--proxy-bypass-list=" + bypass.joinIntoString(";") };
}

void openProxyTunnel(Poco::Net::StreamSocket& socket, const ProxyServer& proxy, const std::string& host, int port)
{
    const auto target = ProxyServer { String(host), port, {}, {} }.authority().toStdString();
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_CONNECT, target, Poco::Net::HTTPMessage::HTTP_1_1);
    request.setHost(target);
    if (proxy.user.isNotEmpty())
        Poco::Net::HTTPBasicCredentials(proxy.user.toStdString(), proxy.password.toStdString())
            .proxyAuthenticate(request);

    std::ostringstream head;
    request.write(head);
    const auto text = head.str();
    for (size_t sent = 0; sent < text.size();)
    {
        const int n = socket.sendBytes(text.data() + sent, (int) (text.size() - sent));
        if (n <= 0)
            throw Poco::Net::NetException("the proxy closed the connection");
        sent += (size_t) n;
    }

    // One byte at a time: what follows the answer's head belongs to the tunnel.
    constexpr size_t maxHead = 16384;
    std::string answer;
    while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0)
    {
        char c = 0;
        if (socket.receiveBytes(&c, 1) != 1)
            throw Poco::Net::NetException("the proxy closed the connection during CONNECT");
        answer.push_back(c);
        if (answer.size() > maxHead)
            throw Poco::Net::HTTPException("the proxy's answer to CONNECT is too long");
    }
    std::istringstream in(answer);
    Poco::Net::HTTPResponse response;
    response.read(in);
    const auto statusLine = statusLineOf(response);
    if (statusCodeOf(statusLine) / 100 != 2)
        throw Poco::Net::HTTPException("the proxy " + proxy.authority().toStdString() + " refused a tunnel to "
                                           + target,
                                       statusLine.fromFirstOccurrenceOf(" ", false, false).toStdString());
}
} // namespace tavesk::platform
