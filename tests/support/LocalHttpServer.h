#pragma once

#include <Poco/Net/Context.h>
#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavesk::test
{
// One request as it arrived: the head (request line and header lines, as sent) and the body.
struct ReceivedRequest
{
    std::string head;
    std::string body;

    std::string requestLine() const { return head.substr(0, head.find("\r\n")); }
    std::string header(const std::string& name) const; // the first value, or empty
};

/** A scripted HTTP or HTTPS server on 127.0.0.1: each request is answered with the raw bytes the
    test's responder returns, so malformed and unusual responses can be sent as they are. A
    responder that returns stallResponse keeps the connection open without answering. */
class LocalHttpServer
{
public:
    using Responder = std::function<std::string(const ReceivedRequest&)>;
    static const std::string stallResponse;

    // Plain HTTP when no context is given.
    explicit LocalHttpServer(const Poco::Net::Context::Ptr& tls = nullptr);
    ~LocalHttpServer();

    void respond(Responder responder);
    std::string url(const std::string& path = "/") const;
    std::vector<ReceivedRequest> journal() const;
    void clearJournal();

    // A response with the status line, the header lines ("Name: value") and the body as given.
    static std::string response(const std::string& statusLine, const std::vector<std::string>& headers,
                                const std::string& body);

private:
    void acceptLoop();
    void serve(Poco::Net::StreamSocket socket);

    bool m_secure;
    Poco::Net::ServerSocket m_listener;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_lock;
    std::condition_variable m_stopped;
    Responder m_responder;
    std::vector<ReceivedRequest> m_journal;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

/** Certificates made for the tests with openssl: a test CA, a server certificate it signed for
    localhost and 127.0.0.1, one it signed for another name, and a self-signed one nobody trusts. */
struct TestCertificates
{
    static const TestCertificates& get();

    std::string folder;
    std::string caFile;
    Poco::Net::Context::Ptr trusted, wrongName, untrusted; // server contexts
};
} // namespace tavesk::test
