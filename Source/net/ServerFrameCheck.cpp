/*
 * Relays a connection's bytes while a small parser walks the WebSocket frame headers in them.
 * receiveBytes serves the read-ahead bytes first, then the connection, and passes what it got to
 * follow, which keeps its place in members so that a frame may be split anywhere. Each byte must
 * reach follow once and in order, or later headers are read from the wrong place.
 */
#include "net/ServerFrameCheck.h"

#include <algorithm>
#include <cstring>

ServerFrameCheck::ServerFrameCheck(Poco::Net::StreamSocketImpl* under, Poco::Net::HTTPSession& session)
    : Poco::Net::StreamSocketImpl(under->sockfd()), connection(under)
{
    // Takes a reference of its own, given back in the destructor, so the connection outlives this
    // object.
    connection->duplicate();
    session.drainBuffer(readAhead);
}

ServerFrameCheck::~ServerFrameCheck()
{
    connection->release();
    // The descriptor is the connection's to close.
    reset();
}

int ServerFrameCheck::receiveBytes(void* buffer, int length, int flags)
{
    int count = 0;
    if (readAheadOffset < readAhead.size())
    {
        // One call never mixes the two sources: with 10 bytes read ahead and a length of 4, three
        // calls return 4, 4 and 2.
        count = static_cast<int>(std::min(readAhead.size() - readAheadOffset, static_cast<std::size_t>(length)));
        std::memcpy(buffer, readAhead.begin() + readAheadOffset, static_cast<std::size_t>(count));
        readAheadOffset += static_cast<std::size_t>(count);
    }
    else
    {
        count = connection->receiveBytes(buffer, length, flags);
    }
    if (count > 0)
        follow(static_cast<const unsigned char*>(buffer), count);
    return count;
}

void ServerFrameCheck::follow(const unsigned char* bytes, int count)
{
    int at = 0;
    while (at < count)
    {
        if (payloadLeft > 0)
        {
            const auto skip = std::min<std::uint64_t>(payloadLeft, static_cast<std::uint64_t>(count - at));
            payloadLeft -= skip;
            at += static_cast<int>(skip);
            continue;
        }
        header[headerHave++] = bytes[at++];
        if (headerHave < 2)
            continue;
        const bool hasMask = (header[1] & 0x80) != 0;
        const int lengthByte = header[1] & 0x7f;
        const int lengthBytes = lengthByte == 127 ? 8 : lengthByte == 126 ? 2 : 0;
        // Waits for the whole header, mask key included. A second byte of 0xFE means masked with a
        // 2-byte length, so 2 + 2 + 4 = 8 bytes; the longest is 2 + 8 + 4 = 14, the size of the
        // array.
        if (headerHave < 2 + lengthBytes + (hasMask ? 4 : 0))
            continue;
        if (hasMask)
            *masked = true;
        std::uint64_t length = static_cast<std::uint64_t>(lengthByte);
        if (lengthBytes > 0)
        {
            length = 0;
            // The length comes high byte first: 0x01 0x00 gives 256.
            for (int i = 0; i < lengthBytes; ++i)
                length = length << 8 | header[2 + i];
        }
        // With a length of 0 the next byte already starts a new header.
        payloadLeft = length;
        headerHave = 0;
    }
}

int ServerFrameCheck::sendBytes(const void* buffer, int length, int flags)
{
    return connection->sendBytes(buffer, length, flags);
}

int ServerFrameCheck::available()
{
    // The connection knows nothing of the bytes read ahead, so they are added here.
    return static_cast<int>(readAhead.size() - readAheadOffset) + connection->available();
}

bool ServerFrameCheck::secure() const
{
    return connection->secure();
}

void ServerFrameCheck::close()
{
    connection->close();
    // Forgets the descriptor just closed, whose number the system may give to another socket.
    reset();
}

void ServerFrameCheck::shutdownReceive()
{
    connection->shutdownReceive();
}

void ServerFrameCheck::shutdownSend()
{
    connection->shutdownSend();
}

void ServerFrameCheck::shutdown()
{
    connection->shutdown();
}

void ServerFrameCheck::setSendTimeout(const Poco::Timespan& timeout)
{
    connection->setSendTimeout(timeout);
}

Poco::Timespan ServerFrameCheck::getSendTimeout()
{
    return connection->getSendTimeout();
}

void ServerFrameCheck::setReceiveTimeout(const Poco::Timespan& timeout)
{
    connection->setReceiveTimeout(timeout);
}

Poco::Timespan ServerFrameCheck::getReceiveTimeout()
{
    return connection->getReceiveTimeout();
}
