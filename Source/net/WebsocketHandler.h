#pragma once

#include "core/JsonReader.h"

#include <Poco/Buffer.h>
#include <Poco/Event.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Task.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class WebsocketHandler;

/** One registered event handler of a connection. */
struct callBack
{
    using Function = void (*)(WebsocketHandler* connection, int code, const char* payload, void* userData);

    std::string event;
    int code = 0;
    void* userData = nullptr;
    Function function = nullptr;
};

/** One open WebSocket connection: its task receives frames and dispatches every top-level key of
    each incoming JSON object to the handler registered under that name, with the key's value as it
    stands in the message (a JSON text: the connection checks the message's form, not what its
    events carry); its send task (WebsocketSend) is the only writer on the socket.

    Failures of the connection reach the handlers once, as the event "Exception" with the failure's
    text as a JSON string: a broken connection, a frame that breaks the protocol (the connection is then failed with
    CLOSE 1002), a message too large or too slow to arrive, and a CLOSE the client did not ask for.
    Only the owner's own stop or close goes unreported. A registered function runs on the receive thread (or, for "Exception", on the send thread)
    with handlerLock held: it must not register handlers or queue text on this connection.
*/
class WebsocketHandler : public Poco::Task
{
public:
    /** A flag that another thread sets to give the send task work; setting it wakes that task. */
    class WakeFlag
    {
    public:
        explicit WakeFlag(WebsocketHandler& owner) : owner(owner) {}
        WakeFlag& operator=(bool value);
        operator bool() const noexcept { return flag.load(); }
        bool exchange(bool value) noexcept { return flag.exchange(value); }

    private:
        WebsocketHandler& owner;
        std::atomic<bool> flag { false };
    };

    /** Writes everything the client sends on the connection: a CLOSE when asked for, then the
        answer to the last PING, then the queued texts, as many frames per write as are queued (up
        to a bound, so the receive task gets its turn at a TLS socket). */
    class WebsocketSend : public Poco::Task
    {
    public:
        explicit WebsocketSend(WebsocketHandler& connection);

        void cancel() override;
        void runTask() override;
        void sendNext();

    private:
        bool stopped() const { return stopRequested; }

        WebsocketHandler& connection;
        std::atomic<bool> stopRequested { false };
    };

    // The largest message accepted, fragments included; a larger one ends the connection.
    static constexpr int maxMessageSize = 64 * 1024 * 1024;
    // How long the receive loop waits on the socket before it looks at its cancel flag again.
    static constexpr int receiveWaitMs = 100;
    // How long the fragments of one message may take to arrive.
    static constexpr int maxMessageMs = 30000;
    // Deepest JSON nesting accepted in an incoming message: the object of events, and in it payloads
    // as deep as the reader takes them.
    static constexpr int maxJsonDepth = tavesk::JsonReader::defaultMaxDepth + 1;
    // How long a closing connection lets a write under way finish before it cuts the socket.
    static constexpr int closeGraceMs = 1000;

    // Throws std::invalid_argument("Websocket not initialized") unless webSocket is open. stream is
    // the connection under the WebSocket (TLS or plain), which the send task writes whole frames on.
    // maskedFrameSeen, when given, is set under the WebSocket when a frame from the server came
    // masked, which Poco's reader does not tell.
    WebsocketHandler(std::shared_ptr<Poco::Net::WebSocket> webSocket, const Poco::Net::StreamSocket& stream,
                     const std::string& name, std::shared_ptr<std::atomic<bool>> maskedFrameSeen = nullptr);
    ~WebsocketHandler() override;

    /** Reads one incoming message: each top-level key of its JSON object, with its value's JSON text
        as it arrived, in the order of dispatch (ascending byte order of the keys; a repeated key once,
        with its later value). False, with the reason, when the text is not a JSON object within
        maxJsonDepth; never throws. */
    using EventVisitor = std::function<void(const std::string& event, const std::string& payload)>;
    static bool forEachEvent(const std::string& text, const EventVisitor& each, std::string& error);

    void addEventHandler(const std::string& event, int code, void* userData, callBack::Function function);
    void dispatch(const std::string& event, const std::string& payload);
    // The registered event names with their codes, in registration order.
    std::vector<std::pair<std::string, int>> registeredEvents();

    // Queues event + separator + payload as one text frame; callable from any thread. The frame is
    // built here, on the caller's thread, once: the send task only writes it.
    void enqueue(const std::string& event, const std::string& payload, const std::string& separator);
    // The same with "|", taking the payload's text over: it is masked where it lies, not copied.
    void enqueue(const std::string& event, std::string&& payload);

    // The most bytes one write of the send task takes from the queue.
    static constexpr std::size_t maxBatchBytes = 1024 * 1024;
    // Beyond this many queued bytes a sender other than the message thread waits until the send
    // task has taken some: a worker that produces faster than the network carries (the blocks of
    // a share) is held back, and the memory of what went out is used again. The message thread
    // never waits, nor does anyone once the connection has ended; and no wait is longer than
    // maxQueueWaitMs, so a stalled peer never holds a worker past the engines' stop times.
    static constexpr std::size_t maxQueuedBytes = 8 * 1024 * 1024;
    static constexpr int maxQueueWaitMs = 100;

    // Unlike Poco's, remembered also when it comes before the task has started running.
    void cancel() override;
    void runTask() override;
    int receiveFrame();

    // True while the WebSocket's socket is open and has not reported error EINVAL.
    bool isOpen() const;

    // Stops the receive loop, also when it is blocked inside a frame from a peer that stalled.
    void stopReceiving();

    // Waits until the send task has taken every queued text, the connection has ended or timeoutMs
    // have passed; true when nothing is left in the queue. A close requested afterwards goes out
    // after those texts.
    bool waitUntilQueueTaken(int timeoutMs);

    // Set by the owner to have the send task close the connection. It goes out before any text
    // still queued.
    WakeFlag closeRequested { *this };

private:
    bool stopped() const { return stopRequested; }
    void handleMessage(const std::string& text);
    void fail(const std::string& text);
    // Dispatches one of the connection's own events, its text as a JSON string.
    void dispatchOwn(const std::string& event, const std::string& text);
    // Fails the connection as the protocol demands: a CLOSE with status 1002, then the report.
    void failProtocol(const std::string& text);
    // The report of an end the owner did not ask for, once.
    void reportEnd(const std::string& text);
    // Fails a fragmented message that has taken longer than maxMessageMs; true when it did.
    bool failSlowMessage();
    void wakeSender();
    void shutdownSocket(int how);
    // On a secure connection, the turn of one task at the socket (empty when none was had within
    // timeoutMs); on a plain one, an empty lock at once.
    std::unique_lock<std::timed_mutex> tlsTurn(int timeoutMs = -1);

    std::shared_ptr<Poco::Net::WebSocket> webSocket;
    std::shared_ptr<std::atomic<bool>> maskedFrameSeen;
    // OpenSSL lets only one thread at a time use a TLS connection, reading or writing: on a secure
    // socket the receive and send tasks take turns through this lock. A plain socket reads and
    // writes independently, so a write blocked on a peer that does not read never holds up
    // receiving there.
    std::timed_mutex tlsLock;
    std::vector<std::shared_ptr<callBack>> eventHandlers;
    std::mutex handlerLock;
    std::mutex sendLock;
    std::condition_variable sendWake;
    std::condition_variable sendTaken;
    // A client's text frame as it goes on the wire: the header with the frame's opening, then the
    // rest of its payload, both masked.
    struct Frame
    {
        std::string head;
        std::string body;
    };
    void push(Frame frame);
    // Writes the frames on the stream; throws on a failure, with written set to the whole frames
    // that went out.
    void writeFrames(std::vector<Frame>& frames, std::size_t& written);

    Poco::Net::StreamSocket stream;
    std::deque<Frame> sendQueue;
    std::size_t queuedBytes = 0;
    Poco::Buffer<char> pendingMessage { 0 };
    std::string pongPayload;
    WakeFlag pongRequested { *this };
    // The status code of a server's CLOSE, echoed in the CLOSE that answers it.
    std::string closeReply;
    std::atomic<bool> failed { false };
    std::atomic<bool> stopRequested { false };
    // Set only by the owner's cancel(): an end the owner asked for is no news to it.
    std::atomic<bool> ownerStopped { false };
    // The CLOSE that went out first was ours (the owner's close), not an answer to the server's.
    std::atomic<bool> closedByClient { false };
    std::atomic<bool> serverClosed { false };
    // Set on the receive thread when a frame broke the protocol; the text of the report is that
    // thread's alone.
    std::atomic<bool> protocolFailed { false };
    std::string protocolFailure;
    // Whether a fragmented message is under way, and since when (milliseconds, steady clock).
    bool messageStarted = false;
    std::chrono::steady_clock::time_point messageStart;
    Poco::Event sendFinished;
    // Set under sendLock when the send task has ended.
    bool sendEnded = false;

    // A pool of its own, so waiting for the send task never waits on anybody else's threads.
    Poco::ThreadPool sendPool { 1, 1 };
    Poco::TaskManager sendTasks { sendPool };
};
