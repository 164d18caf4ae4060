#pragma once

#include <Poco/Buffer.h>
#include <Poco/Event.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/ThreadPool.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavesk::test
{
/** A plain WebSocket server on 127.0.0.1 inside the test process. Each accepted connection is
    handed to the test, which writes and reads its frames directly, byte for byte where needed. */
class WebsocketTestServer
{
public:
    struct Frame
    {
        int flags = 0;
        std::string payload;
        int opcode() const { return flags & Poco::Net::WebSocket::FRAME_OP_BITMASK; }
    };

    // One accepted connection as the server sees it.
    struct Peer
    {
        std::string target;
        bool hasCookie = false;
        std::string cookie;
        std::unique_ptr<Poco::Net::WebSocket> webSocket;
        Poco::Event finished;

        void send(const std::string& payload, int flags = Poco::Net::WebSocket::FRAME_TEXT);
        // The next frame from the client; throws when none comes within 10 s.
        Frame receive();
        // Bytes straight onto the TCP stream, bypassing the framing.
        void sendRaw(const std::string& bytes);
        // Bytes that have arrived and not yet been read.
        int unread();
        // Ends the TCP connection with a reset.
        void reset();
        // Ends the server's side of the stream without a CLOSE frame.
        void endStream();
    };

    // Hands one accepted connection to a test; the connection ends when the handle goes.
    class PeerHandle
    {
    public:
        PeerHandle() = default;
        explicit PeerHandle(std::shared_ptr<Peer> peer) : peer(std::move(peer)) {}
        PeerHandle(PeerHandle&&) = default;
        PeerHandle& operator=(PeerHandle&&) = default;
        ~PeerHandle();
        Peer* operator->() const { return peer.get(); }
        Peer& operator*() const { return *peer; }
        explicit operator bool() const { return peer != nullptr; }

    private:
        std::shared_ptr<Peer> peer;
    };

    WebsocketTestServer();
    ~WebsocketTestServer();

    // "http://127.0.0.1:<port>" followed by pathEtc.
    std::string url(const std::string& pathEtc) const;

    // The next connection the server accepted; none when none arrives within 10 s.
    PeerHandle accept();

    // Called by the request handler.
    void handleUpgrade(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
    Poco::ThreadPool pool { 2, 64 };
    std::unique_ptr<Poco::Net::HTTPServer> server;
    unsigned short port = 0;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::shared_ptr<Peer>> waiting;
    std::vector<std::shared_ptr<Peer>> all;
};

// Waits until the condition holds or 10 s have passed; returns whether it holds.
bool waitUntil(const std::function<bool()>& condition);
} // namespace tavesk::test
