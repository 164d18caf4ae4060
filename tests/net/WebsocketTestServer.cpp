/*
 * Runs a real HTTP server on the loopback address and hands each upgraded connection to the test
 * as a Peer, so the test can write and read single frames. A request goes through the factory and
 * handler to handleUpgrade(), which queues the peer and then parks its thread; accept() takes the
 * peer from the queue under the shared lock. The thread stays parked until the test's PeerHandle
 * is destroyed or the server shuts down, and then closes the socket.
 */
#include "WebsocketTestServer.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>

#include <climits>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

namespace tavesk::test
{
namespace
{
class UpgradeHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit UpgradeHandler(WebsocketTestServer& server) : server(server) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        server.handleUpgrade(request, response);
    }

private:
    WebsocketTestServer& server;
};

class UpgradeFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit UpgradeFactory(WebsocketTestServer& server) : server(server) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // Poco deletes the handler once the request is done, so a new one is made each time.
        return new UpgradeHandler(server);
    }

private:
    WebsocketTestServer& server;
};
} // namespace

// The flags go into the frame as given, so a test can also send combinations the protocol forbids.
void WebsocketTestServer::Peer::send(const std::string& payload, int flags)
{
    webSocket->sendFrame(payload.data(), static_cast<int>(payload.size()), flags);
}

WebsocketTestServer::Frame WebsocketTestServer::Peer::receive()
{
    Poco::Buffer<char> buffer(0);
    Frame frame;
    // Throws when no frame comes within the ten seconds set in handleUpgrade(). The buffer starts
    // empty because Poco appends the payload to it.
    webSocket->receiveFrame(buffer, frame.flags);
    frame.payload.assign(buffer.begin(), buffer.size());
    return frame;
}

void WebsocketTestServer::Peer::sendRaw(const std::string& bytes)
{
    ::send(webSocket->impl()->sockfd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

int WebsocketTestServer::Peer::unread()
{
    int count = 0;
    ::ioctl(webSocket->impl()->sockfd(), FIONREAD, &count);
    return count;
}

void WebsocketTestServer::Peer::reset()
{
    // Lingering for zero seconds makes the close drop the connection with a reset instead of an
    // orderly end.
    webSocket->setLinger(true, 0);
    webSocket->close();
}

// Ends only the sending direction: the client sees the end of the stream, while this side can
// still read.
void WebsocketTestServer::Peer::endStream()
{
    ::shutdown(webSocket->impl()->sockfd(), SHUT_WR);
}

WebsocketTestServer::PeerHandle::~PeerHandle()
{
    if (peer != nullptr)
        peer->finished.set();
}

WebsocketTestServer::WebsocketTestServer()
{
    // Port 0 lets the system pick a free port, which is then read back for url().
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    port = socket.address().port();
    auto* params = new Poco::Net::HTTPServerParams;
    // Each open connection occupies one thread until its peer is finished, so this also limits how
    // many can be open at once.
    params->setMaxThreads(64);
    server = std::make_unique<Poco::Net::HTTPServer>(new UpgradeFactory(*this), pool, socket, params);
    server->start();
}

WebsocketTestServer::~WebsocketTestServer()
{
    {
        // The parked handlers must be released first, or joining the pool below would wait for
        // them forever.
        std::lock_guard<std::mutex> guard(lock);
        for (auto& peer : all)
            peer->finished.set();
    }
    server->stopAll(true);
    pool.joinAll();
}

std::string WebsocketTestServer::url(const std::string& pathEtc) const
{
    return "http://127.0.0.1:" + std::to_string(port) + pathEtc;
}

WebsocketTestServer::PeerHandle WebsocketTestServer::accept()
{
    std::unique_lock<std::mutex> guard(lock);
    if (!arrived.wait_for(guard, std::chrono::seconds(10), [this] { return !waiting.empty(); }))
        return {};
    auto peer = waiting.front();
    waiting.pop_front();
    return PeerHandle(std::move(peer));
}

void WebsocketTestServer::handleUpgrade(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    if (request.getURI().rfind("/refuse", 0) == 0)
    {
        response.setStatus(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        response.send();
        return;
    }
    // "/status/901": an answer with that code, which may be one Poco does not name.
    if (request.getURI().rfind("/status/", 0) == 0)
    {
        // "/status/" is 8 characters long, so the code is what follows it.
        response.setStatus(request.getURI().substr(8));
        response.setReason("Odd");
        response.send();
        return;
    }
    auto peer = std::make_shared<Peer>();
    peer->target = request.getURI();
    peer->hasCookie = request.has("Cookie");
    peer->cookie = request.get("Cookie", "");
    try
    {
        peer->webSocket = std::make_unique<Poco::Net::WebSocket>(request, response);
    }
    catch (...)
    {
        // A request that is no valid upgrade never becomes a peer, so accept() does not see it.
        return;
    }
    peer->webSocket->setMaxPayloadSize(INT_MAX);
    peer->webSocket->setReceiveTimeout(Poco::Timespan(10, 0));
    {
        std::lock_guard<std::mutex> guard(lock);
        waiting.push_back(peer);
        all.push_back(peer);
    }
    arrived.notify_all();
    peer->finished.wait();
    try
    {
        // The test may already have reset or closed the socket, so a failure here is ignored.
        peer->webSocket->close();
    }
    catch (...)
    {
    }
}

// The deadline only ends a wait that fails: a sanitizer build on a loaded machine can take many
// seconds to frame and start writing the large texts that stall a send.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so it is checked at least once and again after
    // the last sleep.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace tavesk::test
