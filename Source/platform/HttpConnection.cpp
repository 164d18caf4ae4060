#include "platform/HttpConnection.h"
#include "core/OutsideText.h"

#include "platform/ProxySettings.h"
#include "platform/TrustedCertificates.h"
#include "platform/UserAgent.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <sstream>
#include <csignal>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>

namespace tavesk
{
//==============================================================================
HttpCancel::~HttpCancel()
{
    // Watches end with their requests, and a request holds its stopper alive; nothing is left here.
    jassert(m_fds.empty());
}

String statusLineOf(const Poco::Net::HTTPResponse& response)
{
    std::ostringstream head;
    response.write(head);
    const auto text = head.str();
    return stringFromOutside(std::string_view(text).substr(0, text.find("\r\n"))).trimEnd();
}

int statusCodeOf(const String& statusLine)
{
    const auto code = statusLine.fromFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(" ", false, false);
    return code.length() == 3 && code.containsOnly("0123456789") ? code.getIntValue() : 0;
}

void HttpCancel::cancel()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_cancelled = true;
    for (const int fd : m_fds)
        ::shutdown(fd, SHUT_RDWR);
}

bool HttpCancel::isCancelled() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_cancelled;
}

bool HttpCancel::watch(int duplicateFd)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_cancelled)
        return false;
    m_fds.push_back(duplicateFd);
    return true;
}

void HttpCancel::unwatch(int duplicateFd)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), duplicateFd), m_fds.end());
}

// Keeps one socket of a request where its stopper can reach it, for as long as the request lives.
class HttpConnectionWatch
{
public:
    HttpConnectionWatch(std::shared_ptr<HttpCancel> cancel, int fd) : m_cancel(std::move(cancel))
    {
        if (m_cancel == nullptr)
            return;

        m_fd = ::dup(fd);
        if (m_fd < 0)
            throw Poco::IOException("cannot watch the socket");
        if (!m_cancel->watch(m_fd))
        {
            ::close(m_fd);
            m_fd = -1;
            throw Poco::IOException("request cancelled");
        }
    }

    ~HttpConnectionWatch()
    {
        if (m_fd >= 0)
        {
            m_cancel->unwatch(m_fd);
            ::close(m_fd);
        }
    }

private:
    std::shared_ptr<HttpCancel> m_cancel;
    int m_fd = -1;

    JUCE_DECLARE_NON_COPYABLE(HttpConnectionWatch)
};

//==============================================================================
namespace
{
std::atomic<int> defaultTimeout { 30000 };

/** A Poco client session whose connection is made here: the socket is created first, so the
        request's stopper can watch it during the connect, and the TLS handshake over it checks the
        peer's certificate and host name. With a proxy the session connects to the proxy: a
        tunnelled session asks it for a tunnel to the server and speaks to the server inside it
        (HTTPS always, plain HTTP when asked), any other asks it for whole addresses, with the
        proxy's credentials. The credentials go to the proxy alone, never into a tunnel. */
template <typename Base>
class WatchedSession : public Base
{
public:
    template <typename... Args>
    WatchedSession(std::shared_ptr<HttpCancel> cancel, const Poco::Timespan& timeout,
                   std::optional<platform::ProxyServer> proxy, bool tunnelPlain, Args&&... args)
        : Base(std::forward<Args>(args)...),
          m_cancel(std::move(cancel)),
          m_timeout(timeout),
          m_proxy(std::move(proxy)),
          m_tunnel(m_proxy && (isSecure || tunnelPlain))
    {
        // Set for a tunnel too: it is what makes the session connect to the proxy, not the server.
        if (m_proxy)
        {
            Poco::Net::HTTPClientSession::ProxyConfig config;
            config.host = m_proxy->host.toStdString();
            config.port = (Poco::UInt16) m_proxy->port;
            config.username = m_proxy->user.toStdString();
            config.password = m_proxy->password.toStdString();
            this->setProxyConfig(config);
        }
    }

protected:
    static constexpr bool isSecure = std::is_base_of_v<Poco::Net::HTTPSClientSession, Base>;

    void connect(const Poco::Net::SocketAddress& address) override
    {
        Poco::Net::StreamSocket plain(address.family());
        m_watch = std::make_unique<HttpConnectionWatch>(m_cancel, plain.impl()->sockfd());

        if (m_timeout.totalMicroseconds() > 0)
            plain.connect(address, m_timeout);
        else
            plain.connect(address);
        plain.setReceiveTimeout(m_timeout);
        plain.setSendTimeout(m_timeout);
        plain.setNoDelay(true);

        if (m_tunnel)
            platform::openProxyTunnel(plain, *m_proxy, this->getHost(), this->getPort());
        if constexpr (isSecure)
            this->attachSocket(
                Poco::Net::SecureStreamSocket::attach(plain, this->getHost(), TrustedCertificates::clientContext()));
        else
            this->attachSocket(plain);
    }

    // Inside a tunnel the server gets ordinary requests.
    std::string proxyRequestPrefix() const override { return m_tunnel ? std::string() : Base::proxyRequestPrefix(); }

    void proxyAuthenticate(Poco::Net::HTTPRequest& request) override
    {
        if (!m_tunnel)
            Base::proxyAuthenticate(request);
    }

private:
    std::shared_ptr<HttpCancel> m_cancel;
    Poco::Timespan m_timeout;
    std::optional<platform::ProxyServer> m_proxy;
    const bool m_tunnel;
    std::unique_ptr<HttpConnectionWatch> m_watch;
};

bool isTokenText(const String& text)
{
    if (text.isEmpty())
        return false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c <= 32 || c >= 127 || String("()<>@,;:\\\"/[]?={}").containsChar(c))
            return false;
    }
    return true;
}

bool hasControlCode(const String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if ((*p < 32 && *p != '\t') || *p == 127)
            return true;
    return false;
}

void ignoreBrokenPipes()
{
    // A peer that closes early must fail the write, not end the process.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

bool sendFully(Poco::Net::StreamSocket& socket, const char* data, int bytes)
{
    while (bytes > 0)
    {
        const int sent = socket.sendBytes(data, bytes);
        if (sent <= 0)
            return false;
        data += sent;
        bytes -= sent;
    }
    return true;
}

/** Sends the body in pieces, each followed by a progress call; false when it could not be sent.
        The pieces go straight to the socket once the head has gone out: through the session's
        request stream each would be cut into sends of its 4096-byte buffer. */
bool sendBody(std::ostream& out, Poco::Net::StreamSocket& socket, const HttpRequestSpec& spec, bool fromFile,
              int64 total)
{
    out.flush();
    if (!out.good())
        return false;

    std::unique_ptr<FileInputStream> file;
    if (fromFile)
    {
        file = spec.bodyFile.createInputStream();
        if (file == nullptr || !file->setPosition(spec.bodyFileStart))
            return false;
    }

    HeapBlock<char> chunk(HttpConnection::bodyChunkSize);
    int64 sent = 0;
    while (sent < total)
    {
        const auto wanted = (int) std::min<int64>(HttpConnection::bodyChunkSize, total - sent);
        const char* data = static_cast<const char*>(spec.body.getData()) + (fromFile ? 0 : sent);
        if (fromFile)
        {
            // A file that shrank while it was being sent would not match the announced length.
            if (file->read(chunk.get(), wanted) != wanted)
                return false;
            data = chunk.get();
        }

        if (!sendFully(socket, data, wanted))
            return false;
        sent += wanted;

        if (spec.progress != nullptr && !spec.progress(spec.progressContext, sent, total))
            return false;
    }
    return true;
}
} // namespace

struct HttpConnection::Session
{
    std::unique_ptr<Poco::Net::HTTPClientSession> client;
    Poco::Net::HTTPResponse response;
    std::istream* body = nullptr;
};

std::unique_ptr<Poco::Net::HTTPClientSession> HttpConnection::makeSession(bool secure, const std::string& host,
                                                                          Poco::UInt16 port, Poco::Timespan timeout,
                                                                          std::shared_ptr<HttpCancel> cancel,
                                                                          bool tunnelPlain)
{
    auto proxy = platform::ProxySettings::fromEnvironment().proxyFor(secure ? "https" : "http", host, port);
    if (secure)
        return std::make_unique<WatchedSession<Poco::Net::HTTPSClientSession>>(
            std::move(cancel), timeout, std::move(proxy), tunnelPlain, host, port,
            TrustedCertificates::clientContext());
    return std::make_unique<WatchedSession<Poco::Net::HTTPClientSession>>(std::move(cancel), timeout, std::move(proxy),
                                                                          tunnelPlain, host, port);
}

int HttpConnection::defaultTimeoutMs()
{
    return defaultTimeout.load();
}

void HttpConnection::setDefaultTimeoutForTests(int milliseconds)
{
    defaultTimeout = milliseconds;
}

bool HttpConnection::isAcceptableHeader(const String& name, const String& value)
{
    return isTokenText(name) && !hasControlCode(value);
}

std::unique_ptr<HttpConnection> HttpConnection::open(const HttpRequestSpec& spec)
{
    try
    {
        ignoreBrokenPipes();

        const Poco::URI uri(spec.address.toStdString());
        const auto scheme = String(uri.getScheme()).toLowerCase();
        const bool secure = scheme == "https";
        if ((!secure && scheme != "http") || uri.getHost().empty() || !isTokenText(spec.verb))
            return nullptr;

        for (const auto& [name, value] : spec.headers)
            if (!isAcceptableHeader(name, value))
                return nullptr;

        const int timeoutMs = spec.timeoutMs == 0 ? defaultTimeoutMs() : spec.timeoutMs;
        const Poco::Timespan timeout(timeoutMs > 0 ? (Poco::Timespan::TimeDiff) timeoutMs * 1000 : 0);

        auto session = std::make_unique<Session>();
        session->client = makeSession(secure, uri.getHost(), uri.getPort(), timeout, spec.cancel, false);
        session->client->setKeepAlive(false);

        auto target = uri.getPathAndQuery();
        if (target.empty() || target[0] != '/')
            target = "/" + target;
        Poco::Net::HTTPRequest request(spec.verb.toStdString(), target, Poco::Net::HTTPMessage::HTTP_1_1);
        for (const auto& [name, value] : spec.headers)
            request.add(name.toStdString(), value.toStdString());

        const auto agent = isAcceptableHeader("User-Agent", spec.userAgent) && spec.userAgent.isNotEmpty()
                               ? spec.userAgent
                               : getRequestUserAgent();
        request.set("User-Agent", agent.toStdString());
        request.set("Accept", "*/*");
        request.set("Cache-Control", "no-cache");
        if (!uri.getUserInfo().empty())
        {
            const auto user = String(uri.getUserInfo()).upToFirstOccurrenceOf(":", false, false);
            const auto password = String(uri.getUserInfo()).fromFirstOccurrenceOf(":", false, false);
            Poco::Net::HTTPBasicCredentials(URL::removeEscapeChars(user).toStdString(),
                                            URL::removeEscapeChars(password).toStdString())
                .authenticate(request);
        }

        // A part of a file is sent from that file or not at all; a whole file that is missing
        // leaves the body in its place.
        const bool fromFile = spec.bodyFile != File() && (spec.bodyFile.existsAsFile() || spec.bodyFileLength >= 0);
        const int64 total = !fromFile                  ? (int64) spec.body.getSize()
                            : spec.bodyFileLength >= 0 ? spec.bodyFileLength
                                                       : spec.bodyFile.getSize() - spec.bodyFileStart;
        if (total > 0 || spec.verb != "GET")
            request.setContentLength64(total);

        auto& out = session->client->sendRequest(request);
        if (!sendBody(out, session->client->socket(), spec, fromFile, total))
        {
            session->client->abort();
            return nullptr;
        }

        session->body = &session->client->receiveResponse(session->response);

        std::unique_ptr<HttpConnection> connection(new HttpConnection());
        const auto& response = session->response;
        connection->m_statusLine = statusLineOf(response);
        for (const auto& [name, value] : response)
            connection->m_headers.emplace_back(stringFromOutside(name), stringFromOutside(value));
        connection->m_contentLength = response.hasContentLength() ? response.getContentLength64() : -1;
        connection->m_session = std::move(session);
        return connection;
    }
    catch (...)
    {
        // Every failure of a request is the same to callers: no connection.
        return nullptr;
    }
}

HttpConnection::~HttpConnection() = default;

int HttpConnection::read(void* dest, int bytes)
{
    if (m_ended || bytes <= 0)
        return 0;

    try
    {
        m_session->body->read(static_cast<char*>(dest), bytes);
        const auto got = (int) m_session->body->gcount();
        m_ended = got == 0 || !m_session->body->good();
        return got;
    }
    catch (...)
    {
        m_ended = true;
        return 0;
    }
}
} // namespace tavesk
