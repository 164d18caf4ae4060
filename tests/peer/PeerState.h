#pragma once

// What the test peer remembers between requests: the journal, the scenario, stored bodies and the
// open "/vq" connections. Every listener and the control interface share one instance.

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavesk::peer
{

class SyncRelay;
class MarkupRelay;
class NoteRelay;
class VqConnection;

struct Listener
{
    std::string name; // "https", "http", "untrusted", "wrongname"
    bool secure = false;
    int port = 0;

    std::string base() const { return (secure ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port); }
};

class PeerState
{
public:
    explicit PeerState(bool relayByDefault);
    ~PeerState();

    // Gives the entry the next sequence number (from 1) and keeps it. The oldest entries go when
    // the journal is full; numbers are never reused.
    void record(Poco::JSON::Object::Ptr entry);
    // The same, unless a reset came after count: a connection that a reset closes may still be
    // reading when the journal is emptied, and what it read belongs to the test before.
    void recordUnlessResetSince(Poco::JSON::Object::Ptr entry, uint64_t count);
    // Entries with a sequence number above since, oldest first.
    Poco::JSON::Array::Ptr journal(int64_t since) const;

    // The scenario is replaced whole; readers keep the one they fetched.
    void loadScenario(Poco::JSON::Object::Ptr scenario);
    // A member of the scenario that is an object, or null.
    Poco::JSON::Object::Ptr section(const std::string& name) const;
    bool relayByDefault() const { return m_relayByDefault; }

    // False when the store would exceed its bound.
    bool store(const std::string& key, const std::string& bytes);
    std::optional<std::string> stored(const std::string& key) const;
    Poco::JSON::Array::Ptr storedKeys() const;

    std::string newConnectionId();
    void addConnection(const std::shared_ptr<VqConnection>& connection);
    void removeConnection(const std::string& id);
    // "all" gives every open connection; otherwise the one with that id (none when unknown).
    std::vector<std::shared_ptr<VqConnection>> connections(const std::string& id) const;

    // The window bounds a member sent last under a window name, as a "Window" payload; null when
    // none were sent. Kept until reset.
    void storeWindowBounds(const std::string& member, const std::string& window, Poco::JSON::Object::Ptr payload);
    Poco::JSON::Object::Ptr windowBounds(const std::string& member, const std::string& window) const;

    // Held while members join, leave and relay, so every member sees the others in one order.
    std::mutex& relayLock() { return m_relayLock; }
    // The screen sync's share and block store.
    SyncRelay& syncRelay() { return *m_syncRelay; }
    // The markup store: each page's strokes.
    MarkupRelay& markupRelay() { return *m_markupRelay; }
    // The session's notes and bookmarks.
    NoteRelay& noteRelay() { return *m_noteRelay; }

    // Back to the state at start: journal, scenario and store emptied, connections closed, and
    // every delayed reply released.
    void reset();
    // Waits for ms milliseconds, or less when reset() is called meanwhile.
    void pause(int ms);
    // The number of resets so far, and a pause that ends (true) once a reset came after that count:
    // answers that run on and on stop at the next test's reset.
    uint64_t resetCount() const;
    bool pauseUnlessResetSince(uint64_t count, int ms);

private:
    void append(Poco::JSON::Object::Ptr entry);

    const bool m_relayByDefault;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    uint64_t m_resets = 0;
    std::deque<Poco::JSON::Object::Ptr> m_journal;
    int64_t m_nextSeq = 1;
    Poco::JSON::Object::Ptr m_scenario;
    std::map<std::string, std::string> m_store;
    size_t m_storeBytes = 0;
    std::map<std::string, std::shared_ptr<VqConnection>> m_connections;
    std::map<std::pair<std::string, std::string>, Poco::JSON::Object::Ptr> m_windows;
    int m_nextConnection = 1;
    std::mutex m_relayLock;
    std::unique_ptr<SyncRelay> m_syncRelay;
    std::unique_ptr<MarkupRelay> m_markupRelay;
    std::unique_ptr<NoteRelay> m_noteRelay;
};

} // namespace tavesk::peer
