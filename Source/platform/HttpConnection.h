#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Timespan.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Poco::Net
{
class HTTPResponse;
}

namespace tavesk
{
/** The response's status line as received ("HTTP/1.1 550 Odd", without a trailing blank when the
    reason is empty). Poco keeps the code as its status enumeration, which holds only the codes it
    names: reading the code as that type is undefined for any other code (550), so it never is; the
    line comes from the response's own writing of its head. */
String statusLineOf(const Poco::Net::HTTPResponse& response);

/** The status code of a status line (550 of "HTTP/1.1 550 Odd"); 0 when it holds none. */
int statusCodeOf(const String& statusLine);

/** Lets one thread stop the requests another thread is making. cancel() ends a connect, a TLS
    handshake, a send or a receive under way at once; every later request given the same stopper
    fails before it connects. */
class HttpCancel
{
public:
    HttpCancel() = default;
    ~HttpCancel();

    void cancel();
    bool isCancelled() const;

private:
    friend class HttpConnectionWatch;

    // Each watched socket is held as a duplicate descriptor of our own, so that the number can never
    // name another socket by the time cancel() shuts it down.
    bool watch(int duplicateFd);
    void unwatch(int duplicateFd);

    mutable std::mutex m_lock;
    bool m_cancelled = false;
    std::vector<int> m_fds;

    JUCE_DECLARE_NON_COPYABLE(HttpCancel)
};

// Called after each body chunk with the bytes sent so far and the total; false aborts the request.
using HttpProgressCallback = bool (*)(void* context, int64 bytesSent, int64 totalBytes);

using HttpHeaderList = std::vector<std::pair<String, String>>;

/** One HTTP or HTTPS request as the program sends it: no redirect is followed, no cookie is kept or
    sent on its own, nothing is cached, HTTPS peers are verified against the trusted certificates
    with their host names. The system's proxy is used (platform/ProxySettings.h): plain HTTP asks
    it for the whole address, HTTPS goes through a tunnel it opens. */
struct HttpRequestSpec
{
    String verb;
    String address;         // the full address, with any query
    HttpHeaderList headers; // names and values are checked before anything is sent
    MemoryBlock body;
    File bodyFile;             // sent instead of body when it names an existing file
    int64 bodyFileStart = 0;   // the part of bodyFile sent: from this byte
    int64 bodyFileLength = -1; // this many bytes; negative: to the file's end
    HttpProgressCallback progress = nullptr;
    void* progressContext = nullptr;
    int timeoutMs = 0; // connect, send and receive; 0 = the default, negative = none
    std::shared_ptr<HttpCancel> cancel;
    String userAgent; // empty: the program's request agent (platform/UserAgent.h)
};

/** An open request whose response head has arrived; the body is read from it. */
class HttpConnection
{
public:
    // Sends the request and reads the response head; nothing when anything failed. Never throws.
    static std::unique_ptr<HttpConnection> open(const HttpRequestSpec& spec);

    ~HttpConnection();

    // The response's status line ("HTTP/1.1 200 OK") and its header fields in arrival order.
    const String& statusLine() const noexcept { return m_statusLine; }
    const HttpHeaderList& headers() const noexcept { return m_headers; }

    // The response's Content-Length, -1 when it has none.
    int64 contentLength() const noexcept { return m_contentLength; }

    // Up to bytes of the body; 0 at its end and on any failure (the connection then stays ended).
    int read(void* dest, int bytes);

    /** The timeout that applies when a request asks for the default: 30000 ms unless a test has
        shortened it. */
    static int defaultTimeoutMs();
    static void setDefaultTimeoutForTests(int milliseconds);

    // The size of each piece of a request body between two progress calls.
    static constexpr int bodyChunkSize = 16384;

    // True when a header name is a token and the value holds no line break or other control code.
    static bool isAcceptableHeader(const String& name, const String& value);

    /** A client session to host and port that connects as requests do: through the system's proxy
        when one is set (HTTPS in a tunnel; plain HTTP in one too when tunnelPlain is set, as a
        WebSocket upgrade needs, else asking the proxy for whole addresses), TLS verified against
        the process's trusted set with host names, the timeout on connect, send and receive (none
        when zero), and the stopper, when given, able to end it from another thread. It connects
        on its first request. */
    static std::unique_ptr<Poco::Net::HTTPClientSession> makeSession(bool secure, const std::string& host,
                                                                     Poco::UInt16 port, Poco::Timespan timeout,
                                                                     std::shared_ptr<HttpCancel> cancel,
                                                                     bool tunnelPlain);

    struct Session;

private:
    HttpConnection() = default;

    std::unique_ptr<Session> m_session;
    String m_statusLine;
    HttpHeaderList m_headers;
    int64 m_contentLength = -1;
    bool m_ended = false;

    JUCE_DECLARE_NON_COPYABLE(HttpConnection)
};
} // namespace tavesk
