#pragma once

// One "/vq" WebSocket connection on the peer's side, after the upgrade. It runs on the server
// thread that accepted it: that thread alone reads and writes the socket (TLS allows no other way),
// and other threads hand it frames and faults through a queue and a wake-up descriptor.

#include "PeerState.h"

#include <Poco/JSON/Object.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavesk::peer
{

class VqConnection
{
public:
    enum class Fault
    {
        Reset,     // TCP reset, no WebSocket or TLS close
        Close,     // plain close of the socket, no WebSocket CLOSE
        HalfClose, // the sending side is shut; the peer still reads
        StopRead,  // the peer stops reading, so the client's sends back up
        Discard    // closed quietly by a reset of the peer: nothing more is journaled
    };

    struct Action
    {
        std::string bytes;          // written as they are
        std::optional<Fault> fault; // or this fault
    };

    VqConnection(PeerState& state, const Listener& listener, const Poco::Net::StreamSocket& socket, std::string id,
                 std::string cookie);
    ~VqConnection();
    VqConnection(const VqConnection&) = delete;
    VqConnection& operator=(const VqConnection&) = delete;

    const std::string& id() const { return m_id; }
    // Serves the connection until it ends; it has been added to the state's connections.
    void run();

    // From any thread: the actions go out in this order, after anything queued before.
    void push(std::vector<Action> actions);
    void fault(Fault fault) { push({ Action { {}, fault } }); }
    // An outgoing frame holding the JSON object {event: payload}.
    void sendEvent(const std::string& event, const Poco::Dynamic::Var& payload);

    Poco::JSON::Object::Ptr describe() const;

    // Whether the member has joined (read under the state's relay lock), and its session id.
    bool joined() const { return m_joined; }
    std::string memberSession() const { return session(); }
    const std::string& name() const { return m_name; }

    static std::optional<Fault> faultNamed(const std::string& name);

private:
    bool serveQueue();
    bool readFrame();
    void readExactly(char* into, size_t count);
    void onMessage(const std::string& text);
    std::string session() const;
    Poco::JSON::Object::Ptr connected() const;
    void join();
    void leave();
    void journal(Poco::JSON::Object::Ptr entry);

    PeerState& m_state;
    const Listener m_listener;
    Poco::Net::StreamSocket m_socket;
    const std::string m_id;
    const std::string m_cookie;
    const std::string m_number;  // the id's digits, which also number the member's socket and user
    const uint64_t m_resetCount; // the peer's resets when the connection opened
    int m_wakeFd = -1;
    mutable std::mutex m_queueLock;
    std::deque<Action> m_queue;
    std::atomic<bool> m_discarded { false };
    bool m_stopRead = false;
    bool m_closeSent = false;
    bool m_joined = false;
    std::string m_message; // text message being assembled from fragments
    bool m_inMessage = false;
    bool m_relay = false;
    std::string m_name; // the member's name in relay mode: from the session cookie
};

} // namespace tavesk::peer
