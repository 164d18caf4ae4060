#include "net/WebsocketHandler.h"

#include "net/TransportLog.h"

#include "core/JsonReader.h"
#include "core/JsonValue.h"
#include "core/OutsideText.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string_view>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

using Poco::Net::WebSocket;

namespace
{
constexpr int opcodeOf(int flags)
{
    return flags & WebSocket::FRAME_OP_BITMASK;
}
constexpr int closeFrame = WebSocket::FRAME_FLAG_FIN | static_cast<int>(WebSocket::FRAME_OP_CLOSE);
constexpr int pongFrame = WebSocket::FRAME_FLAG_FIN | static_cast<int>(WebSocket::FRAME_OP_PONG);

// A fresh mask for each frame, from a generator of each thread's own seeded by the system: the
// masks must not be predictable to whoever supplies the payloads.
uint32_t nextMask()
{
    thread_local std::mt19937 generator { std::random_device {}() };
    return static_cast<uint32_t>(generator());
}

// XORs n bytes of from into to with the mask, where the bytes begin at offset in the payload;
// eight bytes a step. to and from may be the same.
void maskInto(char* to, const char* from, std::size_t n, uint32_t mask, std::size_t offset)
{
    unsigned char key[4];
    std::memcpy(key, &mask, 4);
    std::size_t i = 0;
    for (; i < n && (offset + i) % 4 != 0; ++i)
        to[i] = static_cast<char>(from[i] ^ key[(offset + i) % 4]);
    uint64_t wide = static_cast<uint64_t>(mask) << 32 | mask;
    for (; i + 8 <= n; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, from + i, 8);
        word ^= wide;
        std::memcpy(to + i, &word, 8);
    }
    for (; i < n; ++i)
        to[i] = static_cast<char>(from[i] ^ key[(offset + i) % 4]);
}

// The header of a masked FIN text frame of the length, with its mask.
std::string frameHeader(uint64_t length, uint32_t mask)
{
    std::string head;
    head.reserve(14);
    head.push_back(static_cast<char>(0x81));
    if (length < 126)
        head.push_back(static_cast<char>(0x80 | length));
    else if (length <= 0xffff)
    {
        head.push_back(static_cast<char>(0x80 | 126));
        head.push_back(static_cast<char>(length >> 8));
        head.push_back(static_cast<char>(length));
    }
    else
    {
        head.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            head.push_back(static_cast<char>(length >> shift));
    }
    head.append(reinterpret_cast<const char*>(&mask), 4);
    return head;
}

// What a frame's opcode and size break of the framing rules for the kinds of frame, or null: no
// opcode but the six defined may come without an extension, and a control frame comes whole
// and holds at most 125 bytes.
const char* controlRuleBroken(int opcode, int flags, int payloadSize)
{
    if ((opcode > WebSocket::FRAME_OP_BINARY && opcode < WebSocket::FRAME_OP_CLOSE)
        || opcode > WebSocket::FRAME_OP_PONG)
        return "Frame with a reserved opcode";
    if (opcode < WebSocket::FRAME_OP_CLOSE)
        return nullptr;
    if ((flags & WebSocket::FRAME_FLAG_FIN) == 0)
        return "Fragmented control frame";
    if (payloadSize > 125)
        return "Control frame longer than 125 bytes";
    return nullptr;
}

// What a CLOSE's body breaks, or null: it is empty, or a status code an endpoint may send followed
// by a reason in UTF-8. Codes below 1000, those that only stand for a missing or broken close
// (1005, 1006, 1015), the unassigned rest of the protocol's range and codes above 4999 must never
// be sent, so they are not echoed either.
const char* closeBodyBroken(std::string_view body)
{
    if (body.empty())
        return nullptr;
    if (body.size() == 1)
        return "Close frame with a one-byte body";
    const int code = static_cast<unsigned char>(body[0]) << 8 | static_cast<unsigned char>(body[1]);
    const bool sendable =
        (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
    if (!sendable)
        return "Close frame with a status code that must not be sent";
    if (!tavesk::isValidUtf8(body.substr(2)))
        return "Close frame with a reason that is not UTF-8";
    return nullptr;
}

} // namespace

WebsocketHandler::WakeFlag& WebsocketHandler::WakeFlag::operator=(bool value)
{
    flag.store(value);
    if (value)
        owner.wakeSender();
    return *this;
}

WebsocketHandler::WebsocketHandler(std::shared_ptr<WebSocket> socket, const Poco::Net::StreamSocket& under,
                                   const std::string& name, std::shared_ptr<std::atomic<bool>> masked)
    : Poco::Task(name), webSocket(std::move(socket)), maskedFrameSeen(std::move(masked)), stream(under)
{
    if (webSocket == nullptr || !isOpen())
        throw std::invalid_argument("Websocket not initialized");
    sendTasks.start(new WebsocketSend(*this));
}

WebsocketHandler::~WebsocketHandler()
{
    sendTasks.cancelAll();
    // A write blocked on a peer that stopped reading would hold up the join for ever.
    if (!sendFinished.tryWait(closeGraceMs))
        shutdownSocket(SHUT_RDWR);
    sendPool.joinAll();
    try
    {
        webSocket->close();
    }
    catch (...)
    {
        // The connection is going away; how its socket closes changes nothing.
    }
}

bool WebsocketHandler::isOpen() const
{
    const auto* impl = webSocket->impl();
    if (impl->sockfd() == POCO_INVALID_SOCKET)
        return false;
    try
    {
        return const_cast<Poco::Net::SocketImpl*>(impl)->socketError() != EINVAL;
    }
    catch (...)
    {
        return false;
    }
}

void WebsocketHandler::shutdownSocket(int how)
{
    const auto fd = webSocket->impl()->sockfd();
    if (fd != POCO_INVALID_SOCKET)
        ::shutdown(fd, how);
}

std::unique_lock<std::timed_mutex> WebsocketHandler::tlsTurn(int timeoutMs)
{
    std::unique_lock<std::timed_mutex> turn(tlsLock, std::defer_lock);
    if (!webSocket->secure())
        return turn;
    // A deadline on the system clock, not the steady one: libstdc++ waits for the steady clock with
    // pthread_mutex_clocklock, which ThreadSanitizer does not follow, so the lock would be hidden
    // from its checks. A clock step changes nothing but the length of this short wait.
    if (timeoutMs < 0)
        turn.lock();
    else
        (void) turn.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs));
    return turn;
}

void WebsocketHandler::cancel()
{
    // Poco's own cancel posts a notification that holds a reference to this task; dropped on the
    // send thread, that reference could be the last and run this destructor where it cannot join.
    ownerStopped = true;
    stopRequested = true;
}

void WebsocketHandler::stopReceiving()
{
    cancel();
    shutdownSocket(SHUT_RD);
}

void WebsocketHandler::addEventHandler(const std::string& event, int code, void* userData, callBack::Function function)
{
    auto handler = std::make_shared<callBack>(callBack { event, code, userData, function });
    std::lock_guard<std::mutex> lock(handlerLock);
    eventHandlers.push_back(std::move(handler));
}

std::vector<std::pair<std::string, int>> WebsocketHandler::registeredEvents()
{
    std::lock_guard<std::mutex> lock(handlerLock);
    std::vector<std::pair<std::string, int>> events;
    for (const auto& handler : eventHandlers)
        events.emplace_back(handler->event, handler->code);
    return events;
}

void WebsocketHandler::dispatch(const std::string& event, const std::string& payload)
{
    std::lock_guard<std::mutex> lock(handlerLock);
    const auto found = std::find_if(eventHandlers.begin(), eventHandlers.end(),
                                    [&](const auto& handler) { return handler->event == event; });
    if (found == eventHandlers.end() || (*found)->function == nullptr)
        return;
    try
    {
        (*found)->function(this, (*found)->code, payload.c_str(), (*found)->userData);
    }
    catch (...)
    {
        // A handler's failure is its own business; the connection carries on.
    }
}

void WebsocketHandler::dispatchOwn(const std::string& event, const std::string& text)
{
    std::string payload;
    tavesk::JsonValue::appendString(payload, text);
    dispatch(event, payload);
}

void WebsocketHandler::enqueue(const std::string& event, const std::string& payload, const std::string& separator)
{
    if (webSocket == nullptr)
        return;
    const auto mask = nextMask();
    const auto opening = event.size() + separator.size();
    Frame frame;
    frame.head = frameHeader(opening + payload.size(), mask);
    const auto start = frame.head.size();
    frame.head.resize(start + opening);
    maskInto(frame.head.data() + start, event.data(), event.size(), mask, 0);
    maskInto(frame.head.data() + start + event.size(), separator.data(), separator.size(), mask, event.size());
    frame.body.resize(payload.size());
    maskInto(frame.body.data(), payload.data(), payload.size(), mask, opening);
    push(std::move(frame));
}

void WebsocketHandler::enqueue(const std::string& event, std::string&& payload)
{
    if (webSocket == nullptr)
        return;
    const auto mask = nextMask();
    const auto opening = event.size() + 1;
    Frame frame;
    frame.head = frameHeader(opening + payload.size(), mask);
    const auto start = frame.head.size();
    frame.head.append(event).append("|");
    maskInto(frame.head.data() + start, frame.head.data() + start, opening, mask, 0);
    frame.body = std::move(payload);
    maskInto(frame.body.data(), frame.body.data(), frame.body.size(), mask, opening);
    push(std::move(frame));
}

void WebsocketHandler::push(Frame frame)
{
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    const bool mayWait = messages == nullptr || !messages->isThisTheMessageThread();
    {
        std::unique_lock<std::mutex> lock(sendLock);
        if (mayWait && queuedBytes >= maxQueuedBytes)
            sendTaken.wait_for(lock, std::chrono::milliseconds(maxQueueWaitMs),
                               [this] { return queuedBytes < maxQueuedBytes || sendEnded || stopped(); });
        queuedBytes += frame.head.size() + frame.body.size();
        sendQueue.push_back(std::move(frame));
    }
    sendWake.notify_one();
}

bool WebsocketHandler::waitUntilQueueTaken(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(sendLock);
    sendTaken.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return sendQueue.empty() || sendEnded; });
    return sendQueue.empty();
}

void WebsocketHandler::wakeSender()
{
    // Taking the lock orders the wake after the sender's check of its work, so it is never lost.
    {
        std::lock_guard<std::mutex> lock(sendLock);
    }
    sendWake.notify_one();
}

void WebsocketHandler::fail(const std::string& text)
{
    if (failed.exchange(true))
        return;
    // A failure after this connection was told to stop is the stop itself, not news.
    const bool stopping = stopped();
    stopRequested = true;
    sendTasks.cancelAll();
    if (!stopping)
        dispatchOwn("Exception", text);
}

void WebsocketHandler::failProtocol(const std::string& text)
{
    transportLog(juce::String("WebsocketHandler: ") + name() + ": " + text);
    {
        std::lock_guard<std::mutex> lock(sendLock);
        closeReply = std::string("\x03\xea", 2);
    }
    protocolFailure = text;
    protocolFailed = true;
    pendingMessage.resize(0);
    closeRequested = true;
}

void WebsocketHandler::reportEnd(const std::string& text)
{
    if (ownerStopped || closedByClient || failed.exchange(true))
        return;
    dispatchOwn("Exception", text);
}

bool WebsocketHandler::failSlowMessage()
{
    if (!messageStarted || std::chrono::steady_clock::now() - messageStart <= std::chrono::milliseconds(maxMessageMs))
        return false;
    pendingMessage.resize(0);
    fail("Message took too long");
    return true;
}

void WebsocketHandler::runTask()
{
    while (!stopped() && !serverClosed && !protocolFailed && isOpen())
        receiveFrame();

    if (!serverClosed && !protocolFailed)
        return;
    // The answering CLOSE (or ours, 1002) goes out before the connection is let go, and then the
    // owner hears of the end as of any other.
    sendPool.joinAll();
    reportEnd(protocolFailure.empty() ? std::string("Connection closed by the server") : protocolFailure);
}

int WebsocketHandler::receiveFrame()
{
    int flags = 0;
    int received = 0;
    const std::size_t before = pendingMessage.size();
    try
    {
        // The wait for data holds no turn at the socket, and the wait for the turn is no longer
        // than the wait for data, so that a stop is noticed while a long write has the turn.
        const bool secure = webSocket->secure();
        auto turn = tlsTurn(receiveWaitMs);
        if (secure && !turn.owns_lock())
            return 0;
        if (webSocket->available() <= 0)
        {
            if (turn.owns_lock())
                turn.unlock();
            // poll() itself, not the socket's: Poco's makes, fills and closes an epoll set on every
            // call, four system calls more before each message.
            pollfd readable { webSocket->impl()->sockfd(), POLLIN, 0 };
            const int ready = ::poll(&readable, 1, receiveWaitMs);
            if (ready < 0 && errno != EINTR)
                throw std::runtime_error(std::strerror(errno));
            if (ready <= 0)
            {
                failSlowMessage();
                return 0;
            }
            turn = tlsTurn(receiveWaitMs);
            if (secure && !turn.owns_lock())
                return 0;
        }

        // Control frames carry at most 125 bytes, so one may still arrive between the fragments
        // of a message that is close to the limit.
        webSocket->setMaxPayloadSize(std::max(125, maxMessageSize - static_cast<int>(before)));
        // The buffer grows by doubling, not by each fragment: many small fragments then cost
        // linear time, where growing by each would copy the message once per fragment.
        constexpr std::size_t headroom = 65536;
        const auto largest = static_cast<std::size_t>(maxMessageSize) + 125;
        if (pendingMessage.capacity() < std::min(before + headroom, largest))
            pendingMessage.setCapacity(std::min(std::max(2 * pendingMessage.capacity(), before + headroom), largest),
                                       true);
        received = webSocket->receiveFrame(pendingMessage, flags);
    }
    catch (const std::exception& e)
    {
        fail(e.what());
        return 0;
    }

    if (received == 0 && flags == 0)
    {
        fail("Connection closed by peer");
        return 0;
    }

    if (maskedFrameSeen != nullptr && *maskedFrameSeen)
    {
        failProtocol("Masked frame from the server");
        return 0;
    }
    // No extension was negotiated, so no reserved bit may be set.
    if ((flags & (WebSocket::FRAME_FLAG_RSV1 | WebSocket::FRAME_FLAG_RSV2 | WebSocket::FRAME_FLAG_RSV3)) != 0)
    {
        failProtocol("Reserved bits set without an extension");
        return 0;
    }
    const int opcode = opcodeOf(flags);
    if (const auto broken = controlRuleBroken(opcode, flags, received))
    {
        failProtocol(broken);
        return 0;
    }
    const bool isData = opcode == WebSocket::FRAME_OP_TEXT || opcode == WebSocket::FRAME_OP_BINARY;
    if (opcode == WebSocket::FRAME_OP_CONT && !messageStarted)
    {
        failProtocol("Continuation frame without a message started");
        return 0;
    }
    if (isData && messageStarted)
    {
        failProtocol("New message before the last one ended");
        return 0;
    }
    if (isData || opcode == WebSocket::FRAME_OP_CONT)
    {
        if (isData)
            messageStart = std::chrono::steady_clock::now();
        messageStarted = (flags & WebSocket::FRAME_FLAG_FIN) == 0;
        if (failSlowMessage())
            return 0;
    }

    const char* payload = pendingMessage.begin() + before;
    switch (opcode)
    {
        case WebSocket::FRAME_OP_PING:
        {
            {
                std::lock_guard<std::mutex> lock(sendLock);
                pongPayload.assign(payload, static_cast<std::size_t>(received));
            }
            pendingMessage.resize(before);
            pongRequested = true;
            break;
        }
        case WebSocket::FRAME_OP_PONG:
            pendingMessage.resize(before);
            break;
        case WebSocket::FRAME_OP_CLOSE:
        {
            if (const auto broken = closeBodyBroken(std::string_view(payload, static_cast<std::size_t>(received))))
            {
                failProtocol(broken);
                return 0;
            }
            {
                std::lock_guard<std::mutex> lock(sendLock);
                // Only the status code is echoed; an empty body gets none back.
                closeReply.assign(payload, received >= 2 ? 2u : 0u);
            }
            pendingMessage.resize(0);
            serverClosed = true;
            closeRequested = true;
            break;
        }
        case WebSocket::FRAME_OP_TEXT:
        case WebSocket::FRAME_OP_CONT:
            if (pendingMessage.size() > static_cast<std::size_t>(maxMessageSize))
            {
                pendingMessage.resize(0);
                fail("Message too big");
                return 0;
            }
            // An empty final fragment still completes the message before it.
            if ((flags & WebSocket::FRAME_FLAG_FIN) != 0 && pendingMessage.size() > 0)
            {
                // The one copy of the message: the parser reads this text in place.
                const std::string text(pendingMessage.begin(), pendingMessage.size());
                pendingMessage.resize(0);
                // A large message's buffer is not kept for the small ones that follow.
                if (pendingMessage.capacity() > 1024 * 1024)
                    pendingMessage.setCapacity(0, false);
                handleMessage(text);
            }
            break;
        default:
            // A binary message: the protocol has none, so it is dropped.
            pendingMessage.resize(0);
            break;
    }
    return flags;
}

bool WebsocketHandler::forEachEvent(const std::string& text, const EventVisitor& each, std::string& error)
{
    const auto result = tavesk::JsonReader::forEachMember(
        text, [&each](const std::string& event, std::string_view payload) { each(event, std::string(payload)); },
        maxJsonDepth);
    if (result.wasOk())
        return true;
    error = std::string("unreadable message skipped (") + result.getErrorMessage().toStdString() + ")";
    return false;
}

void WebsocketHandler::handleMessage(const std::string& text)
{
    std::string error;
    if (!forEachEvent(
            text, [this](const std::string& event, const std::string& payload) { dispatch(event, payload); }, error))
        transportLog(juce::String("WebsocketHandler::handleMessage: ") + name() + ": " + error);
}

WebsocketHandler::WebsocketSend::WebsocketSend(WebsocketHandler& connection)
    : Poco::Task(connection.name() + ":send"), connection(connection)
{
}

void WebsocketHandler::WebsocketSend::cancel()
{
    stopRequested = true;
    connection.wakeSender();
}

void WebsocketHandler::WebsocketSend::runTask()
{
    while (!stopped() && connection.isOpen())
    {
        {
            std::unique_lock<std::mutex> lock(connection.sendLock);
            connection.sendWake.wait(lock,
                                     [this] {
                                         return stopped() || connection.closeRequested || connection.pongRequested
                                                || !connection.sendQueue.empty();
                                     });
        }
        if (!stopped())
            sendNext();
    }
    {
        // Whoever waits for the queue to be taken stops waiting on a connection that has ended.
        std::lock_guard<std::mutex> lock(connection.sendLock);
        connection.sendEnded = true;
    }
    connection.sendTaken.notify_all();
    connection.sendFinished.set();
}

void WebsocketHandler::WebsocketSend::sendNext()
{
    auto& socket = *connection.webSocket;

    if (connection.closeRequested.exchange(false))
    {
        std::string reply;
        {
            std::lock_guard<std::mutex> lock(connection.sendLock);
            reply.swap(connection.closeReply);
        }
        if (!connection.serverClosed && !connection.protocolFailed)
            connection.closedByClient = true;
        try
        {
            const auto turn = connection.tlsTurn();
            socket.sendFrame(reply.data(), static_cast<int>(reply.size()), closeFrame);
        }
        catch (...)
        {
            // The connection ends either way.
        }
        cancel();
        connection.stopRequested = true;
        return;
    }

    if (connection.pongRequested.exchange(false))
    {
        std::string payload;
        {
            std::lock_guard<std::mutex> lock(connection.sendLock);
            payload = connection.pongPayload;
        }
        try
        {
            const auto turn = connection.tlsTurn();
            socket.sendFrame(payload.data(), static_cast<int>(payload.size()), pongFrame);
        }
        catch (...)
        {
            // A lost answer is not retried; the server asks again.
        }
        return;
    }

    // The frames are taken out of the queue for the write, so queuing never waits on the network.
    std::vector<Frame> frames;
    {
        std::lock_guard<std::mutex> lock(connection.sendLock);
        std::size_t bytes = 0;
        while (!connection.sendQueue.empty() && (frames.empty() || bytes < maxBatchBytes))
        {
            bytes += connection.sendQueue.front().head.size() + connection.sendQueue.front().body.size();
            connection.queuedBytes -=
                connection.sendQueue.front().head.size() + connection.sendQueue.front().body.size();
            frames.push_back(std::move(connection.sendQueue.front()));
            connection.sendQueue.pop_front();
        }
    }
    if (frames.empty())
        return;
    connection.sendTaken.notify_all();
    std::size_t written = 0;
    try
    {
        const auto turn = connection.tlsTurn();
        connection.writeFrames(frames, written);
    }
    catch (const std::exception& e)
    {
        {
            // What did not go out whole stays queued, in its order: the connection is failed, and
            // a caller waiting for the queue to be taken learns that it was not.
            std::lock_guard<std::mutex> lock(connection.sendLock);
            for (auto frame = frames.rbegin(); frame != frames.rend() - static_cast<std::ptrdiff_t>(written); ++frame)
            {
                connection.queuedBytes += frame->head.size() + frame->body.size();
                connection.sendQueue.push_front(std::move(*frame));
            }
        }
        connection.fail(e.what());
    }
}

void WebsocketHandler::writeFrames(std::vector<Frame>& frames, std::size_t& written)
{
    written = 0;
    if (stream.secure())
    {
        // TLS writes a record per call: small frames are gathered into one write, large ones go
        // as they are. Sent bytes cannot be taken back, so a short write fails the connection.
        constexpr std::size_t gather = 16384;
        std::string batch;
        const auto send = [&](const char* data, std::size_t size)
        {
            while (size > 0)
            {
                const int piece = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
                const int sent = stream.sendBytes(data, piece);
                if (sent <= 0)
                    throw std::runtime_error("Short write on the WebSocket");
                data += sent;
                size -= static_cast<std::size_t>(sent);
            }
        };
        std::size_t pending = 0;
        const auto flush = [&]
        {
            send(batch.data(), batch.size());
            batch.clear();
            written += std::exchange(pending, 0);
        };
        for (const auto& frame : frames)
        {
            const auto size = frame.head.size() + frame.body.size();
            if (batch.size() + size > gather)
                flush();
            if (size <= gather)
            {
                batch.append(frame.head).append(frame.body);
                ++pending;
                continue;
            }
            send(frame.head.data(), frame.head.size());
            send(frame.body.data(), frame.body.size());
            ++written;
        }
        flush();
        return;
    }

    // A plain socket takes them all in one gathered write, as far as it will.
    std::vector<iovec> pieces;
    pieces.reserve(frames.size() * 2);
    for (auto& frame : frames)
        for (auto* part : { &frame.head, &frame.body })
            if (!part->empty())
                pieces.push_back({ part->data(), part->size() });
    const int fd = stream.impl()->sockfd();
    std::size_t next = 0;
    while (next < pieces.size())
    {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
        const ssize_t sent = ::writev(fd, pieces.data() + next, count);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw std::runtime_error(sent == 0 || errno == EAGAIN ? "Write on the WebSocket timed out"
                                                                  : std::strerror(errno));
        auto left = static_cast<std::size_t>(sent);
        while (next < pieces.size() && left >= pieces[next].iov_len)
            left -= pieces[next++].iov_len;
        if (left > 0)
        {
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + left;
            pieces[next].iov_len -= left;
        }
    }
    written = frames.size();
}
