/*
 * Keeps what the peer's requests share behind one mutex, m_lock, with one condition variable for
 * replies that wait. Requests append to a bounded journal, read sections of the current scenario
 * and put bodies into a store bounded by size. The reset counter ties these together: a caller
 * takes resetCount() before long work and passes it back, so work begun before a reset neither
 * writes into the new journal nor goes on waiting. reset() changes the shared state under the
 * lock, then deals with relays, sleepers and connections outside it.
 */
#include "PeerState.h"

#include "SyncRelay.h"
#include "MarkupRelay.h"
#include "NoteRelay.h"
#include "VqConnection.h"

#include <chrono>

namespace tavesk::peer
{

namespace
{
constexpr size_t maxJournalEntries = 20000;
// 256 << 20 is 268435456 bytes, counted over the stored values together; the keys are not counted.
constexpr size_t maxStoreBytes = 256u << 20;
} // namespace

// The relays get a reference to this object before its constructor has ended. They are declared
// last in the class, so the members they could reach through it are already initialised.
PeerState::PeerState(bool relayByDefault)
    : m_relayByDefault(relayByDefault),
      m_scenario(new Poco::JSON::Object),
      m_syncRelay(std::make_unique<SyncRelay>(*this)),
      m_markupRelay(std::make_unique<MarkupRelay>(*this)),
      m_noteRelay(std::make_unique<NoteRelay>(*this))
{
}

// Defined here because unique_ptr needs the complete relay types to delete them, and the header
// only declares them.
PeerState::~PeerState() = default;

void PeerState::record(Poco::JSON::Object::Ptr entry)
{
    std::lock_guard lock(m_lock);
    append(std::move(entry));
}

void PeerState::recordUnlessResetSince(Poco::JSON::Object::Ptr entry, uint64_t count)
{
    std::lock_guard lock(m_lock);
    // The comparison and the append share one lock, so a reset cannot fall between them.
    if (m_resets == count)
        append(std::move(entry));
}

// The caller must hold m_lock; it is not recursive, so locking here would deadlock.
void PeerState::append(Poco::JSON::Object::Ptr entry)
{
    // reset() leaves m_nextSeq alone, so a reader's last seen number stays valid across resets.
    entry->set("seq", m_nextSeq++);
    // The steady clock is CLOCK_MONOTONIC, which every process of the machine reads alike: a
    // benchmark lines the peer's entries up with what it saw on the screens.
    entry->set("time",
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count());
    m_journal.push_back(entry);
    if (m_journal.size() > maxJournalEntries)
        m_journal.pop_front();
}

Poco::JSON::Array::Ptr PeerState::journal(int64_t since) const
{
    Poco::JSON::Array::Ptr entries = new Poco::JSON::Array;
    std::lock_guard lock(m_lock);
    for (const auto& entry : m_journal)
        if (entry->getValue<int64_t>("seq") > since)
            entries->add(entry);
    return entries;
}

void PeerState::loadScenario(Poco::JSON::Object::Ptr scenario)
{
    std::lock_guard lock(m_lock);
    m_scenario = std::move(scenario);
}

Poco::JSON::Object::Ptr PeerState::section(const std::string& name) const
{
    Poco::JSON::Object::Ptr scenario;
    {
        std::lock_guard lock(m_lock);
        // Copying the pointer is enough: loadScenario() and reset() replace the object and never
        // edit it, so the lookup can run unlocked.
        scenario = m_scenario;
    }
    return scenario->getObject(name);
}

bool PeerState::store(const std::string& key, const std::string& bytes)
{
    std::lock_guard lock(m_lock);
    auto old = m_store.find(key);
    size_t oldSize = old == m_store.end() ? 0 : old->second.size();
    // A replaced body counts only by its difference: with 100 bytes held, 30 of them under this
    // key, a new body of 50 gives 100 - 30 + 50 = 120. When refused, the old body stays.
    if (m_storeBytes - oldSize + bytes.size() > maxStoreBytes)
        return false;
    m_storeBytes = m_storeBytes - oldSize + bytes.size();
    m_store[key] = bytes;
    return true;
}

std::optional<std::string> PeerState::stored(const std::string& key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_store.find(key);
    if (found == m_store.end())
        return std::nullopt;
    return found->second;
}

Poco::JSON::Array::Ptr PeerState::storedKeys() const
{
    Poco::JSON::Array::Ptr keys = new Poco::JSON::Array;
    std::lock_guard lock(m_lock);
    for (const auto& [key, bytes] : m_store)
    {
        Poco::JSON::Object::Ptr item = new Poco::JSON::Object;
        item->set("key", key);
        item->set("size", static_cast<Poco::UInt64>(bytes.size()));
        keys->add(item);
    }
    return keys;
}

std::string PeerState::newConnectionId()
{
    std::lock_guard lock(m_lock);
    return "c" + std::to_string(m_nextConnection++);
}

void PeerState::addConnection(const std::shared_ptr<VqConnection>& connection)
{
    std::lock_guard lock(m_lock);
    m_connections[connection->id()] = connection;
}

void PeerState::removeConnection(const std::string& id)
{
    std::lock_guard lock(m_lock);
    m_connections.erase(id);
}

std::vector<std::shared_ptr<VqConnection>> PeerState::connections(const std::string& id) const
{
    std::vector<std::shared_ptr<VqConnection>> found;
    std::lock_guard lock(m_lock);
    for (const auto& [key, connection] : m_connections)
        if (id == "all" || id == key)
            found.push_back(connection);
    return found;
}

void PeerState::reset()
{
    std::map<std::string, std::shared_ptr<VqConnection>> open;
    {
        std::lock_guard lock(m_lock);
        m_journal.clear();
        m_scenario = new Poco::JSON::Object;
        m_store.clear();
        m_storeBytes = 0;
        m_windows.clear();
        // Taken out under the lock but closed after it, since a connection that calls back into
        // this object would need m_lock.
        open.swap(m_connections);
        ++m_resets;
    }
    m_syncRelay->reset();
    m_markupRelay->reset();
    m_noteRelay->reset();
    m_wake.notify_all();
    for (auto& [id, connection] : open)
        connection->fault(VqConnection::Fault::Discard);
}

void PeerState::storeWindowBounds(const std::string& member, const std::string& window, Poco::JSON::Object::Ptr payload)
{
    std::lock_guard lock(m_lock);
    m_windows[{ member, window }] = std::move(payload);
}

Poco::JSON::Object::Ptr PeerState::windowBounds(const std::string& member, const std::string& window) const
{
    std::lock_guard lock(m_lock);
    auto found = m_windows.find({ member, window });
    return found != m_windows.end() ? found->second : nullptr;
}

uint64_t PeerState::resetCount() const
{
    std::lock_guard lock(m_lock);
    return m_resets;
}

bool PeerState::pauseUnlessResetSince(uint64_t count, int ms)
{
    std::unique_lock lock(m_lock);
    // The result is the condition's value, so a reset that came before the call returns true at
    // once, and ms = 0 makes this a plain check.
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_resets != count; });
}

void PeerState::pause(int ms)
{
    std::unique_lock lock(m_lock);
    // Counted from this call on, so an earlier reset does not shorten the wait.
    uint64_t resets = m_resets;
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_resets != resets; });
}

} // namespace tavesk::peer
