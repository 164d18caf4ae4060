/*
 * Serves one upgraded WebSocket connection until it ends, journaling what arrives and, in relay
 * mode, passing members' events to one another. run() loops on one thread: it drains the action
 * queue, waits for the socket or the wake-up descriptor, then reads a frame. Complete text
 * messages go from readFrame() to onMessage(), which answers them or hands them to the other
 * joined connections. Output for another connection goes into that connection's queue, so its
 * socket stays with its own thread. join(), leave() and the broadcast in onMessage() share the
 * state's relay lock, which guards m_joined.
 */
#include "VqConnection.h"

#include "SyncRelay.h"
#include "MarkupRelay.h"
#include "NoteRelay.h"
#include "Wire.h"

#include <Poco/Net/NetException.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace tavesk::peer
{

namespace
{
// The member's name is what follows "sid-" in the session cookie the sign-in page hands out.
std::string memberName(const std::string& cookie, const std::string& number)
{
    const std::string mark = "tavesk.sid=sid-";
    auto at = cookie.find(mark);
    if (at == std::string::npos)
        return "member" + number;
    auto end = cookie.find(';', at);
    // The mark is 15 characters long: in "tavesk.sid=sid-ann; a=1" it starts at 0 and the
    // semicolon is at 18, so 18 - 0 - 15 leaves the 3 characters of "ann".
    auto value = cookie.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
    return safeName(value);
}

// Kept apart from other I/O errors so that run() can report a plain "eof". It derives from
// Poco::IOException, so its handler must stand before the one for Poco::Exception.
struct EndOfStream : Poco::IOException
{
    EndOfStream() : Poco::IOException("end of stream") {}
};
} // namespace

// Members are initialised in the order the class declares them, so m_id is filled before m_number
// is cut from it: "c7" gives "7". An empty id makes substr(1) throw, and join() needs digits here
// for std::stol.
VqConnection::VqConnection(PeerState& state, const Listener& listener, const Poco::Net::StreamSocket& socket,
                           std::string id, std::string cookie)
    : m_state(state),
      m_listener(listener),
      m_socket(socket),
      m_id(std::move(id)),
      m_cookie(std::move(cookie)),
      m_number(m_id.substr(1)),
      m_resetCount(state.resetCount())
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    auto vq = m_state.section("vq");
    m_relay = vq ? vq->optValue<bool>("relay", m_state.relayByDefault()) : m_state.relayByDefault();
    m_name = memberName(m_cookie, m_number);
}

VqConnection::~VqConnection()
{
    // The descriptor outlives run(), because another thread that still holds this object may call
    // push() after the loop has ended.
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// Fault::Discard has no name here, so asking for it gives nullopt, as an unknown name does.
std::optional<VqConnection::Fault> VqConnection::faultNamed(const std::string& name)
{
    if (name == "reset")
        return Fault::Reset;
    if (name == "close")
        return Fault::Close;
    if (name == "halfclose")
        return Fault::HalfClose;
    if (name == "stopread")
        return Fault::StopRead;
    return std::nullopt;
}

// The actions are queued before the wake-up is written, so the thread it wakes finds them. The
// descriptor keeps a count, so a write made before run() reaches poll() is not lost: poll() then
// returns at once. Holding the lock for the whole batch keeps another thread's actions from
// getting in between.
void VqConnection::push(std::vector<Action> actions)
{
    {
        std::lock_guard lock(m_queueLock);
        for (auto& action : actions)
            m_queue.push_back(std::move(action));
    }
    uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

// The payload is turned into text here, on the caller's thread, so one object can be sent to
// several connections in turn. A "Pong" with time 1000 becomes {"Pong":{"time":1000}}.
void VqConnection::sendEvent(const std::string& event, const Poco::Dynamic::Var& payload)
{
    Poco::JSON::Object frame;
    frame.set(event, payload);
    push({ Action { encodeFrame(1, true, toJson(frame)), std::nullopt } });
}

Poco::JSON::Object::Ptr VqConnection::describe() const
{
    Poco::JSON::Object::Ptr info = new Poco::JSON::Object;
    info->set("conn", m_id);
    info->set("listener", m_listener.name);
    info->set("cookie", m_cookie);
    info->set("relay", m_relay);
    info->set("name", m_name);
    return info;
}

// Passes on the reset count taken when the connection opened, not the current one, so the state
// can tell that a reset came in between.
void VqConnection::journal(Poco::JSON::Object::Ptr entry)
{
    if (m_discarded)
        return;
    entry->set("conn", m_id);
    m_state.recordUnlessResetSince(entry, m_resetCount);
}

void VqConnection::run()
{
    Poco::JSON::Object::Ptr opened = new Poco::JSON::Object;
    opened->set("type", "open");
    opened->set("listener", m_listener.name);
    opened->set("cookie", m_cookie);
    journal(opened);

    std::string reason = "eof";
    try
    {
        // These limits apply to a read or send under way: a frame that stalls for 10 seconds ends
        // the connection with the timeout as its reason. The wait between frames is in poll() and
        // has no limit.
        m_socket.setReceiveTimeout(Poco::Timespan(10, 0));
        m_socket.setSendTimeout(Poco::Timespan(10, 0));
        m_socket.setNoDelay(true);
        auto vq = m_state.section("vq");
        if (m_relay)
            join();
        else if (vq && vq->optValue<bool>("greet", false))
            sendEvent("Connected", connected());

        for (;;)
        {
            if (!serveQueue())
            {
                reason = "closed by the peer";
                break;
            }
            // TLS may already hold decrypted bytes that no longer show on the descriptor, so
            // poll() alone could sleep on a frame that has arrived.
            bool readable = !m_stopRead && m_socket.available() > 0;
            if (!readable)
            {
                // poll() skips a negative descriptor, so after StopRead just the wake-up
                // descriptor can end the wait.
                pollfd fds[2] = { { m_stopRead ? -1 : m_socket.impl()->sockfd(), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    break;
                uint64_t count;
                // Reading sets the count back to zero; otherwise poll() would keep returning at
                // once. Three pushes need one read, since serveQueue() then empties the whole
                // queue.
                if (fds[1].revents & POLLIN) [[maybe_unused]]
                    auto n = ::read(m_wakeFd, &count, sizeof count);
                // Hang-up and error flags count as readable too, so that the next read meets the
                // end or the error and leaves the loop.
                readable = fds[0].revents != 0;
            }
            if (readable && !readFrame())
            {
                reason = "close";
                break;
            }
        }
    }
    catch (const EndOfStream&)
    {
        reason = "eof";
    }
    catch (const Poco::Exception& e)
    {
        reason = e.displayText();
    }
    catch (const std::exception& e)
    {
        reason = e.what();
    }
    // join() sets m_joined as its last step, so a connection that failed before that announces no
    // exit.
    if (m_joined && !m_discarded)
        leave();
    Poco::JSON::Object::Ptr closed = new Poco::JSON::Object;
    closed->set("type", "closed");
    closed->set("reason", reason);
    journal(closed);
    m_state.removeConnection(m_id);
    try
    {
        m_socket.close();
    }
    catch (const Poco::Exception&)
    {
    }
}

// Returns true once the queue is empty and false when a fault has ended the connection, leaving
// later actions unsent.
bool VqConnection::serveQueue()
{
    for (;;)
    {
        Action action;
        {
            // The lock covers taking one action, not sending it, so a slow socket does not hold up
            // push().
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty())
                return true;
            action = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!action.fault)
        {
            // The low four bits of the first byte are the opcode, and 8 is a close frame: 0x88 &
            // 0x0f is 8. Noting it keeps readFrame() from sending a second close in reply to the
            // client's.
            if (!action.bytes.empty() && (action.bytes[0] & 0x0f) == 0x8)
                m_closeSent = true;
            sendAll(m_socket, action.bytes);
            continue;
        }
        switch (*action.fault)
        {
            case Fault::Reset:
                resetConnection(m_socket);
                return false;
            case Fault::Discard:
                // run() checks this flag before leave(), and journal() checks it too, so neither
                // an exit notice nor a "closed" entry follows.
                m_discarded = true;
                resetConnection(m_socket);
                return false;
            case Fault::Close:
                m_socket.close();
                return false;
            case Fault::HalfClose:
                // Below TLS on purpose: the client sees the stream end without a close alert.
                ::shutdown(m_socket.impl()->sockfd(), SHUT_WR);
                break;
            case Fault::StopRead:
                m_stopRead = true;
                break;
        }
    }
}

// receiveBytes() may return fewer bytes than asked for, so the loop goes on until the count is
// reached.
void VqConnection::readExactly(char* into, size_t count)
{
    size_t got = 0;
    while (got < count)
    {
        int n = m_socket.receiveBytes(into + got, static_cast<int>(count - got));
        if (n <= 0)
            throw EndOfStream();
        got += static_cast<size_t>(n);
    }
}

bool VqConnection::readFrame()
{
    unsigned char head[2];
    readExactly(reinterpret_cast<char*>(head), 2);
    bool fin = (head[0] & 0x80) != 0;
    int opcode = head[0] & 0x0f;
    bool masked = (head[1] & 0x80) != 0;
    uint64_t length = head[1] & 0x7f;
    // Values 126 and 127 announce a longer length in the next 2 or 8 bytes, high byte first: 0x01
    // 0x2c gives 1 * 256 + 44 = 300.
    if (length >= 126)
    {
        unsigned char ext[8];
        size_t size = length == 126 ? 2 : 8;
        readExactly(reinterpret_cast<char*>(ext), size);
        length = 0;
        for (size_t i = 0; i < size; ++i)
            length = (length << 8) | ext[i];
    }
    Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
    entry->set("type", "frame");
    entry->set("opcode", opcode);
    entry->set("fin", fin);
    entry->set("masked", masked);
    // Checked before the payload is allocated. Fragments count together with what m_message
    // already holds, and testing the length alone first keeps the sum from overflowing.
    if (length > maxClientBytes || (opcode <= 1 && m_message.size() + length > maxClientBytes))
    {
        entry->set("error", "frame of " + std::to_string(length) + " bytes refused");
        journal(entry);
        return false;
    }
    unsigned char mask[4] = { 0, 0, 0, 0 };
    if (masked)
        readExactly(reinterpret_cast<char*>(mask), 4);
    std::string payload(length, '\0');
    if (length > 0)
        readExactly(payload.data(), length);
    if (masked)
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    putBytes(*entry, "payload", payload);

    std::optional<std::string> message;
    bool keepGoing = true;
    switch (opcode)
    {
        case 0x1:
            m_message = payload;
            m_inMessage = !fin;
            break;
        case 0x0:
            if (m_inMessage)
            {
                m_message += payload;
                m_inMessage = !fin;
            }
            break;
        case 0x8:
            // The reply repeats the status code, the first two bytes of the payload; an empty
            // payload gives an empty reply.
            if (!m_closeSent)
                sendAll(m_socket, encodeFrame(8, true, payload.substr(0, 2)));
            keepGoing = false;
            break;
        case 0x9:
            // Sent directly, as this is the socket's own thread, so the pong goes ahead of frames
            // still queued.
            sendAll(m_socket, encodeFrame(10, true, payload));
            break;
        default:
            break;
    }
    // The event is what precedes the first bar: "Ping|{}" gives "Ping" with data "{}". Without a
    // bar the whole text is the event and the data is empty.
    if ((opcode == 0x1 || opcode == 0x0) && fin && !m_inMessage)
    {
        message = std::move(m_message);
        m_message.clear();
        auto bar = message->find('|');
        entry->set("event", message->substr(0, bar));
        putBytes(*entry, "data", bar == std::string::npos ? std::string() : message->substr(bar + 1));
    }
    // Journaled before it is handled, so the frame's entry precedes those its handling leads to on
    // this thread.
    journal(entry);
    if (message)
        onMessage(*message);
    return keepGoing;
}

std::string VqConnection::session() const
{
    auto vq = m_state.section("vq");
    return vq ? vq->optValue<std::string>("session", "sess1") : "sess1";
}

Poco::JSON::Object::Ptr VqConnection::connected() const
{
    Poco::JSON::Object::Ptr payload = new Poco::JSON::Object;
    payload->set("id", m_id);
    payload->set("socket", "s" + m_number);
    payload->set("currentsession", session());
    payload->set("homepage", m_listener.base() + "/welcome");
    auto vq = m_state.section("vq");
    payload->set("debugging", vq ? vq->optValue<int>("debugging", 0) : 0);
    return payload;
}

// Holds the relay lock throughout, so of two connections joining together the second finds the
// first joined, and the two are announced to each other once.
void VqConnection::join()
{
    std::string session = this->session();
    std::lock_guard lock(m_state.relayLock());
    sendEvent("Connected", connected());

    // The session's author is its earliest member still there.
    std::string author = "u" + m_number;
    // Starting from its own number makes a member who joins alone the author. Numbers are compared
    // as integers, since "10" sorts before "9" as text: with 9 and 10 joined, 12 gets "u9".
    long earliest = std::stol(m_number);
    for (auto& other : m_state.connections("all"))
        if (other.get() != this && other->m_joined && std::stol(other->m_number) < earliest)
        {
            earliest = std::stol(other->m_number);
            author = "u" + other->m_number;
        }

    // Who this member is, then its pointer index and colour.
    Poco::JSON::Object::Ptr self = new Poco::JSON::Object;
    self->set("userid", "u" + m_number);
    self->set("name", m_name);
    self->set("storageid", "st" + m_number);
    self->set("join", session);
    self->set("author", author);
    sendEvent("User", self);
    static const char* const colours[] = { "#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#42d4f4" };
    const auto index = std::stoi(m_number);
    Poco::JSON::Object::Ptr colour = new Poco::JSON::Object;
    colour->set("index", index);
    // The six colours repeat: member 7 keeps index 7 but takes 7 % 6 = 1, the second colour.
    colour->set("color", std::string(colours[index % 6]));
    sendEvent("Color", colour);
    // The session id serves as the window name here, so a "Window" event stored under that name
    // comes back on the next join.
    if (auto stored = m_state.windowBounds(m_name, session))
        sendEvent("Window", stored);

    auto announce = [&](const VqConnection& member)
    {
        Poco::JSON::Object::Ptr user = new Poco::JSON::Object;
        user->set("userid", "u" + member.m_number);
        user->set("name", member.m_name);
        user->set("join", session);
        return user;
    };
    for (auto& other : m_state.connections("all"))
    {
        if (other.get() == this || !other->m_joined)
            continue;
        sendEvent("User", announce(*other));
        other->sendEvent("User", announce(*this));
    }
    m_state.noteRelay().joined(*this);
    // Set last, so that broadcasts reach this member after its own opening events have been
    // queued.
    m_joined = true;
}

void VqConnection::leave()
{
    Poco::JSON::Object::Ptr user = new Poco::JSON::Object;
    user->set("userid", "u" + m_number);
    user->set("name", m_name);
    user->set("exit", session());
    Poco::JSON::Object::Ptr notice = new Poco::JSON::Object;
    notice->set("id", "Popup");
    notice->set("message", "User " + m_name + " has left the session");
    // Called before the relay lock is taken and while m_joined is still true.
    m_state.syncRelay().left(*this);
    std::lock_guard lock(m_state.relayLock());
    m_joined = false;
    for (auto& other : m_state.connections("all"))
        if (other.get() != this && other->m_joined)
        {
            other->sendEvent("User", user);
            other->sendEvent("Alert", notice);
        }
}

// Outside relay mode messages end up in the journal alone. The relays are asked in a fixed order,
// and the first to return true ends the handling.
void VqConnection::onMessage(const std::string& text)
{
    if (!m_relay)
        return;
    auto bar = text.find('|');
    std::string event = text.substr(0, bar);
    if (m_state.markupRelay().handle(*this, event, bar == std::string::npos ? std::string() : text.substr(bar + 1)))
        return;
    if (m_state.syncRelay().handle(*this, event, bar == std::string::npos ? std::string() : text.substr(bar + 1)))
        return;
    if (m_state.noteRelay().handle(*this, event, bar == std::string::npos ? std::string() : text.substr(bar + 1)))
        return;
    auto payload = parseObject(bar == std::string::npos ? std::string() : text.substr(bar + 1));
    // Answered before the payload is checked, so a "Ping" without a JSON object still gets its
    // "Pong".
    if (event == "Ping")
    {
        auto vq = m_state.section("vq");
        Poco::JSON::Object::Ptr pong = new Poco::JSON::Object;
        pong->set("time", vq ? vq->optValue<int>("pongtime", 1000) : 1000);
        sendEvent("Pong", pong);
        return;
    }
    if (!payload)
        return;
    if (event == "Window")
    {
        // Bounds are kept per member and window name; a request with the name alone is answered
        // with what is kept.
        const auto name = payload->optValue<std::string>("name", "");
        if (payload->has("bounds"))
        {
            Poco::JSON::Object::Ptr window = new Poco::JSON::Object;
            window->set("name", name);
            window->set("bounds", payload->optValue<std::string>("bounds", ""));
            window->set("flags", payload->optValue<int>("flags", 1000));
            m_state.storeWindowBounds(m_name, name, window);
        }
        else if (auto stored = m_state.windowBounds(m_name, name))
        {
            sendEvent("Window", stored);
        }
        return;
    }
    const bool media = event == "Camera" || event == "Stream" || event == "Audio" || event == "Microphone";
    static const std::set<std::string> relayedEvents { "Url",   "Mouse", "Presenter", "Chat",
                                                       "Alert", "Pause", "Keyboard",  "Clipboard" };
    if (relayedEvents.count(event) == 0 && !media)
        return;
    Poco::JSON::Object::Ptr relayed = new Poco::JSON::Object;
    if (event == "Url")
    {
        // Built afresh, so other fields of the sender's payload are not passed on; "force" becomes
        // true whatever value it came with.
        relayed->set("href", payload->optValue<std::string>("href", ""));
        relayed->set("user", m_name);
        if (payload->has("force"))
            relayed->set("force", true);
    }
    else if (media)
    {
        // The member is the one who sent it, whatever name the event gives.
        *relayed = *payload;
        relayed->set("username", m_name);
    }
    else
    {
        *relayed = *payload;
        // Unlike the media events, "Mouse" keeps a name given by the sender and gets the member's
        // name when it has none.
        if (event == "Mouse" && !relayed->has("name"))
            relayed->set("name", m_name);
    }
    std::lock_guard lock(m_state.relayLock());
    for (auto& other : m_state.connections("all"))
        if (other.get() != this && other->m_joined)
            other->sendEvent(event, relayed);
}

} // namespace tavesk::peer
