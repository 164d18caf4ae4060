#pragma once

#include <Poco/Buffer.h>
#include <Poco/Net/HTTPSession.h>
#include <Poco/Net/StreamSocketImpl.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** The socket under a client's WebSocket, between Poco's frame reader and the connection (plain
    or TLS): it passes every byte on unchanged and follows the frame headers in them, because
    Poco unmasks a masked frame and keeps no trace of its mask bit, while a server must never
    mask what it sends. Bytes the HTTP session read ahead of the upgrade's end come first.

    Owned through Poco's reference count by the WebSocketImpl above it; shares the connection's
    descriptor without closing it (the connection's own socket does). Used by the receive thread
    alone, apart from the flag, which any thread may read. */
class ServerFrameCheck : public Poco::Net::StreamSocketImpl
{
public:
    // Takes the session's read-ahead bytes; the session must be done with the connection.
    ServerFrameCheck(Poco::Net::StreamSocketImpl* connection, Poco::Net::HTTPSession& session);

    // Set once a frame with its mask bit has come; stays set.
    std::shared_ptr<std::atomic<bool>> maskedFrameSeen() const { return masked; }

    int receiveBytes(void* buffer, int length, int flags = 0) override;
    int sendBytes(const void* buffer, int length, int flags = 0) override;
    int available() override;
    bool secure() const override;
    void close() override;
    void shutdownReceive() override;
    void shutdownSend() override;
    void shutdown() override;
    void setSendTimeout(const Poco::Timespan& timeout) override;
    Poco::Timespan getSendTimeout() override;
    void setReceiveTimeout(const Poco::Timespan& timeout) override;
    Poco::Timespan getReceiveTimeout() override;

protected:
    ~ServerFrameCheck() override;

private:
    // Follows the frames through bytes that have just been read.
    void follow(const unsigned char* bytes, int count);

    Poco::Net::StreamSocketImpl* connection;
    Poco::Buffer<char> readAhead { 0 };
    std::size_t readAheadOffset = 0;
    std::shared_ptr<std::atomic<bool>> masked = std::make_shared<std::atomic<bool>>(false);

    // Where the byte stream stands: inside a header (header holds its first bytes) or inside a
    // payload with payloadLeft bytes to go.
    unsigned char header[14] {};
    int headerHave = 0;
    std::uint64_t payloadLeft = 0;
};
