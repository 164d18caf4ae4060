#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <Poco/Net/StreamSocket.h>

#include <optional>
#include <string>
#include <vector>

namespace tavesk::platform
{
/** An HTTP proxy that connections go through. The credentials come from the proxy's address
    (http://user:password@host:port) and are only ever sent to the proxy itself. */
struct ProxyServer
{
    String host;
    int port = 0;
    String user;
    String password;

    /** host:port, with an IPv6 host in brackets. */
    String authority() const;
    bool operator==(const ProxyServer& other) const;
};

/** The system's proxy settings, read from the environment as the command-line tools read them:
    http_proxy for http and ws addresses, https_proxy for https and wss, no_proxy for the hosts
    reached directly, each in lower case first and then in upper case. A proxy address is
    [http://][user:password@]host[:port] (port 1080 when none is given); any other scheme is not
    spoken here and that proxy is ignored, with a log line. no_proxy is a comma-separated list: "*"
    alone sends everything direct; an entry names a host or a domain (with or without a leading
    dot) and matches that host and every host below it, on every port or, with ":port", on that
    port alone; IPv6 addresses are written without brackets. Loopback addresses get no exception of
    their own.

    A plain value object; reading the environment is cheap, so callers read it for each connection. */
class ProxySettings
{
public:
    static ProxySettings fromEnvironment();
    static ProxySettings fromValues(const String& httpProxy, const String& httpsProxy, const String& noProxy);

    /** The proxy for a connection to host and port made for an address of that scheme, or none when
        the connection goes direct. */
    std::optional<ProxyServer> proxyFor(const String& scheme, const String& host, int port) const;

    /** True when no_proxy sends connections to host and port direct. */
    bool bypasses(const String& host, int port) const;

    /** The browser engine's switches for the same settings (--proxy-server and
        --proxy-bypass-list, or --no-proxy-server when no_proxy is "*"); none when no proxy is set,
        so the engine keeps its own defaults. Credentials are never put on a command line. */
    StringArray browserSwitches() const;

private:
    struct Exception
    {
        String host;  // lower case, without a leading or trailing dot
        int port = 0; // 0: every port
    };

    std::optional<ProxyServer> m_http, m_https;
    bool m_bypassAll = false;
    std::vector<Exception> m_exceptions;
};

/** Reads a proxy address as the environment gives it; none when it is empty, malformed or of a
    scheme other than http. */
std::optional<ProxyServer> parseProxyAddress(const String& address);

/** Asks the proxy at the other end of a connected socket for a tunnel to host and port (CONNECT,
    with the proxy's credentials when it has some) and reads its answer, no further than its end,
    so the socket then carries the tunnel. Throws Poco::Net::HTTPException when the proxy refuses
    and a Poco exception when the socket fails. */
void openProxyTunnel(Poco::Net::StreamSocket& socket, const ProxyServer& proxy, const std::string& host, int port);
} // namespace tavesk::platform
