/*
 * Runs a small HTTP or HTTPS server inside the test process and makes the certificates for its
 * HTTPS side. One thread accepts connections and gives each a thread of its own, which reads one
 * request, journals it, sends the bytes the responder returns and ends. The responder and the
 * journal are shared under m_lock. A server context from TestCertificates::get(), handed to the
 * constructor, turns on HTTPS.
 */
#include "support/LocalHttpServer.h"

#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace tavesk::test
{
// No status line starts with byte 1, so a real reply is not mistaken for it.
const std::string LocalHttpServer::stallResponse = "\x01stall";

// Steps from CRLF to CRLF, starting at the one that ends the request line. In "GET /
// HTTP/1.1\r\nHost: a\r\n" at is 14 and end is 23, so the line is the 7 characters from 16; then
// at + 2 equals the size, 25, and the loop ends.
std::string ReceivedRequest::header(const std::string& name) const
{
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size())
    {
        const auto end = head.find("\r\n", at + 2);
        const auto line = head.substr(at + 2, end - at - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos && Poco::icompare(line.substr(0, colon), name) == 0)
            return Poco::trim(line.substr(colon + 1));
        at = end;
    }
    return {};
}

LocalHttpServer::LocalHttpServer(const Poco::Net::Context::Ptr& tls) : m_secure(!tls.isNull())
{
    // Port 0 lets the system pick a free port, which url() reads back from the listener.
    const Poco::Net::SocketAddress address("127.0.0.1", 0);
    if (m_secure)
        m_listener = Poco::Net::SecureServerSocket(address, 64, tls);
    else
        m_listener = Poco::Net::ServerSocket(address, 64);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        // Set under the lock so that a stalled serve() cannot test the flag, miss the notification
        // and then sleep on.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_stopped.notify_all();
    // The acceptor is joined first: it alone adds to m_connections, so the loop below can walk
    // them without the lock.
    m_acceptor.join();
    for (auto& connection : m_connections)
        connection.join();
}

void LocalHttpServer::respond(Responder responder)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_responder = std::move(responder);
}

std::string LocalHttpServer::url(const std::string& path) const
{
    return std::string(m_secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_listener.address().port())
           + path;
}

std::vector<ReceivedRequest> LocalHttpServer::journal() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_journal;
}

void LocalHttpServer::clearJournal()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_journal.clear();
}

// Adds no Content-Length: unless the caller lists one, the client learns where the body ends from
// the end of the connection.
std::string LocalHttpServer::response(const std::string& statusLine, const std::vector<std::string>& headers,
                                      const std::string& body)
{
    std::string text = statusLine + "\r\n";
    for (const auto& line : headers)
        text += line + "\r\n";
    return text + "Connection: close\r\n\r\n" + body;
}

void LocalHttpServer::acceptLoop()
{
    while (!m_stopping)
    {
        // Waits at most 50 ms, so a stop is noticed even when no client connects.
        if (!m_listener.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ))
            continue;
        try
        {
            // Shared through a standard pointer: Poco counts a socket's copies inside its own
            // library, where ThreadSanitizer cannot see that the last one ends after the others.
            auto socket = std::make_shared<Poco::Net::StreamSocket>(m_listener.acceptConnection());
            const std::lock_guard<std::mutex> guard(m_lock);
            m_connections.emplace_back([this, socket] { serve(*socket); });
        }
        catch (...)
        {
        }
    }
}

void LocalHttpServer::serve(Poco::Net::StreamSocket socket)
{
    try
    {
        // A client silent for 10 seconds makes receiveBytes throw, which ends this thread, so it
        // cannot hold up the destructor's join.
        socket.setReceiveTimeout(Poco::Timespan(10, 0));
        ReceivedRequest request;
        std::string data;
        char buffer[65536];
        size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        {
            const int got = socket.receiveBytes(buffer, sizeof buffer);
            if (got <= 0)
                return;
            data.append(buffer, (size_t) got);
        }
        // The head keeps the CRLF of its last line but not the blank line. Bytes after that are
        // already body: with a Content-Length of 10 and 4 bytes here, the loop below reads on for
        // the other 6.
        request.head = data.substr(0, headEnd + 2);
        request.body = data.substr(headEnd + 4);
        const auto length = request.header("Content-Length");
        const size_t wanted = length.empty() ? 0 : std::stoul(length);
        while (request.body.size() < wanted)
        {
            const int got = socket.receiveBytes(buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.body.append(buffer, (size_t) got);
        }

        // Copied under the lock but called outside it, so a responder may itself call journal() or
        // respond() without deadlock. The request is journaled first, so a client that has its
        // reply finds it there.
        Responder responder;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_journal.push_back(request);
            responder = m_responder;
        }
        const auto reply = responder ? responder(request) : response("HTTP/1.1 404 Not Found", {}, "");
        if (reply == stallResponse)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_stopped.wait_for(lock, std::chrono::seconds(20), [this] { return m_stopping.load(); });
            return;
        }
        size_t sent = 0;
        while (sent < reply.size())
            sent += (size_t) socket.sendBytes(reply.data() + sent, (int) std::min<size_t>(65536, reply.size() - sent));
        socket.shutdownSend();
    }
    catch (...)
    {
        // A client that refused the handshake or went away: nothing to answer.
    }
}

namespace
{
void run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

Poco::Net::Context::Ptr serverContext(const std::string& key, const std::string& certificate)
{
    Poco::Net::Context::Params params;
    params.privateKeyFile = key;
    params.certificateFile = certificate;
    params.verificationMode = Poco::Net::Context::VERIFY_NONE;
    params.loadDefaultCAs = false;
    return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
}
} // namespace

const TestCertificates& TestCertificates::get()
{
    static const TestCertificates made = []
    {
        TestCertificates c;
        // mkdtemp writes the folder's name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/tavesk-certs-XXXXXX";
        c.folder = ::mkdtemp(pattern);
        const auto f = c.folder + "/";
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        run("openssl req -x509 " + ec + " -days 2 -subj /CN=TaveskTestCA -keyout " + f + "ca.key -out " + f + "ca.pem");
        for (const auto& [name, san] : { std::pair<std::string, std::string> { "good", "DNS:localhost,IP:127.0.0.1" },
                                         { "wrong", "DNS:wrong.example" } })
        {
            run("openssl req " + ec + " -subj /CN=" + name + " -keyout " + f + name + ".key -out " + f + name + ".csr");
            // The temporary stream is destroyed at the end of this statement, so the file is
            // written and closed before openssl reads it.
            std::ofstream(f + name + ".ext") << "subjectAltName=" << san << "\n";
            run("openssl x509 -req -in " + f + name + ".csr -CA " + f + "ca.pem -CAkey " + f
                + "ca.key -CAcreateserial -days 2 -extfile " + f + name + ".ext -out " + f + name + ".pem");
        }
        run("openssl req -x509 " + ec
            + " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + f
            + "self.key -out " + f + "self.pem");
        c.caFile = f + "ca.pem";
        c.trusted = serverContext(f + "good.key", f + "good.pem");
        c.wrongName = serverContext(f + "wrong.key", f + "wrong.pem");
        c.untrusted = serverContext(f + "self.key", f + "self.pem");
        // An atexit handler cannot capture, so the path lives in a static. Constructed before the
        // handler is registered, it is destroyed only after the handler has run.
        static std::string made;
        made = c.folder;
        std::atexit([] { std::system(("rm -rf '" + made + "'").c_str()); });
        return c;
    }();
    return made;
}
} // namespace tavesk::test
