/*
 * Keeps one screen share at a time and passes its events between the members of a session. handle
 * works under m_lock: a start makes its sender the sharer, the sharer's blocks go into the store,
 * and viewers fetch them by key and held version. m_sharer and m_startSync are set and cleared
 * together, and the store is emptied with them, so no block outlives its share. toOthers takes the
 * relay lock while m_lock is already held.
 */
#include "SyncRelay.h"

#include "PeerState.h"
#include "VqConnection.h"
#include "Wire.h"

#include <algorithm>

namespace tavesk::peer
{

namespace
{
// The digit limit keeps value from overflowing: 7 digits fit the int of a position, 18 fit an
// int64_t. Empty text, a lone "-" or a longer number gives none.
std::optional<int64_t> decimal(const std::string& text, size_t maxDigits, bool negative)
{
    size_t start = negative && !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == start || text.size() - start > maxDigits)
        return std::nullopt;
    int64_t value = 0;
    for (size_t i = start; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return start ? -value : value;
}

Poco::JSON::Object::Ptr object(std::initializer_list<std::pair<const char*, Poco::Dynamic::Var>> members)
{
    Poco::JSON::Object::Ptr result = new Poco::JSON::Object;
    for (const auto& [key, value] : members)
        result->set(key, value);
    return result;
}
} // namespace

// Splits the head from the right, so the session may itself hold colons. "ab:block:-3:12#7" is cut
// at the first '#', then at the colons before 12 and -3, which leaves session "ab", x -3, y 12 and
// rest "7".
std::optional<SyncRelay::Key> SyncRelay::parseKey(const std::string& text)
{
    const auto hash = text.find('#');
    if (hash == std::string::npos)
        return std::nullopt;
    const std::string head = text.substr(0, hash);
    const auto yColon = head.rfind(':');
    if (yColon == std::string::npos || yColon == 0)
        return std::nullopt;
    // yColon is above 0 here, so yColon - 1 cannot wrap round and search the whole head again.
    const auto xColon = head.rfind(':', yColon - 1);
    const std::string mark = ":block";
    if (xColon == std::string::npos || xColon < mark.size()
        || head.compare(xColon - mark.size(), mark.size(), mark) != 0)
        return std::nullopt;
    const auto x = decimal(head.substr(xColon + 1, yColon - xColon - 1), 7, true);
    const auto y = decimal(head.substr(yColon + 1), 7, true);
    if (!x || !y)
        return std::nullopt;
    return Key { head.substr(0, xColon - mark.size()), static_cast<int>(*x), static_cast<int>(*y),
                 text.substr(hash + 1) };
}

void SyncRelay::toOthers(const VqConnection& from, const std::string& event, const Poco::Dynamic::Var& payload)
{
    std::lock_guard relay(m_state.relayLock());
    for (auto& other : m_state.connections("all"))
        if (other.get() != &from && other->joined() && other->memberSession() == from.memberSession())
            other->sendEvent(event, payload);
}

void SyncRelay::clearStore()
{
    m_store.clear();
    m_storeBytes = 0;
}

bool SyncRelay::handle(VqConnection& from, const std::string& event, const std::string& data)
{
    static const char* const events[] = { "StartSync", "Resize",    "StopSync",      "SyncStopped", "StoreBlock",
                                          "GetBlock",  "NextFrame", "FrameComplete", "Update" };
    // True means only that the name is listed: a "Resize" from anyone but the sharer is dropped,
    // yet counts as handled.
    if (std::find(std::begin(events), std::end(events), event) == std::end(events))
        return false;
    std::lock_guard lock(m_lock);
    if (event == "StoreBlock")
    {
        storeBlock(from, data);
        return true;
    }
    if (event == "GetBlock")
    {
        getBlock(from, data);
        return true;
    }
    // Every other sync event carries a JSON object; anything else is dropped.
    auto payload = parseObject(data);
    if (!payload)
        return true;
    const bool fromSharer = !m_sharer.empty() && m_sharer == from.id();
    if (event == "StartSync")
    {
        m_sharer = from.id();
        clearStore();
        // The id goes in before the object is kept and sent, so a viewer asking later gets the
        // same id as the others.
        payload->set("id", m_nextSyncId++);
        m_startSync = payload;
        toOthers(from, event, payload);
    }
    else if (event == "Resize" && fromSharer)
    {
        // Viewers start every version again at 0, and the old keys name the old grid.
        clearStore();
        // m_startSync is set whenever there is a sharer; merging here gives later viewers the
        // resized values.
        for (const auto& [key, value] : *payload)
            m_startSync->set(key, value);
        toOthers(from, event, payload);
    }
    else if (event == "StopSync" && fromSharer)
    {
        m_sharer.clear();
        m_startSync = nullptr;
        clearStore();
        toOthers(from, event, payload);
    }
    else if (event == "FrameComplete" && fromSharer)
    {
        toOthers(from, "NextFrame", object({}));
        from.sendEvent("NextFrame", object({ { "capture", true } }));
    }
    else if (event == "Update" && !m_sharer.empty())
    {
        const auto type = payload->optValue<std::string>("type", "");
        if (type == "block")
        {
            from.sendEvent("NextFrame", object({}));
            // Only an empty store needs the sharer to start over: a start drops every viewer's
            // refined blocks back to the lowest quality.
            if (m_store.empty())
                for (auto& sharer : m_state.connections(m_sharer))
                    sharer->sendEvent("NextFrame", object({ { "start", true }, { "capture", true } }));
        }
        else if (type == "sync" && m_startSync)
        {
            from.sendEvent("StartSync", m_startSync);
        }
    }
    return true;
}

void SyncRelay::storeBlock(const VqConnection& from, const std::string& data)
{
    const auto key = parseKey(data);
    if (!key || m_sharer != from.id() || key->session != from.memberSession() || key->rest.empty())
        return;
    const BlockId id { key->session, key->x, key->y };
    auto& slot = m_store[id];
    // m_storeBytes includes the slot's old data, so the subtraction cannot go below zero: 1000
    // held with 300 replaced by 200 gives 900. The slot made above already counts in
    // m_store.size(), so exactly maxBlocks fit.
    const size_t bytes = m_storeBytes - slot.data.size() + key->rest.size();
    if (bytes > maxBytes || m_store.size() > maxBlocks)
    {
        // Stored data is never empty, so an empty slot is the one just made. A refused replacement
        // leaves the older block in place.
        if (slot.data.empty())
            m_store.erase(id);
        return;
    }
    m_storeBytes = bytes;
    // One counter serves all blocks and is not reset with the store; starting at 1, it beats a
    // viewer's 0.
    slot.version = m_nextVersion++;
    slot.data = key->rest;
}

void SyncRelay::getBlock(VqConnection& from, const std::string& data)
{
    const auto key = parseKey(data);
    if (!key || key->session != from.memberSession())
        return;
    const auto held = decimal(key->rest, 18, false);
    if (!held)
        return;
    const auto found = m_store.find({ key->session, key->x, key->y });
    // A viewer holding 4 is sent stored version 7; one holding 7 gets no answer, just as for a
    // block not stored.
    if (found == m_store.end() || found->second.version <= *held)
        return;
    from.sendEvent("BlockReady", key->session + ":block:" + std::to_string(key->x) + ":" + std::to_string(key->y) + ":"
                                     + std::to_string(found->second.version) + ":" + found->second.data);
}

void SyncRelay::left(VqConnection& member)
{
    // The member must still report its session here, since toOthers picks the receivers by it.
    std::lock_guard lock(m_lock);
    if (m_sharer.empty() || m_sharer != member.id())
        return;
    m_sharer.clear();
    m_startSync = nullptr;
    clearStore();
    toOthers(member, "StopSync", object({}));
}

void SyncRelay::reset()
{
    std::lock_guard lock(m_lock);
    m_sharer.clear();
    m_startSync = nullptr;
    clearStore();
}

} // namespace tavesk::peer
