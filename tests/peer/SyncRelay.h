#pragma once

// The screen sync's side of the relay: who shares, the "StartSync" viewers are told of, and the
// block store that answers "GetBlock" with newer versions only. One per peer, behind its own lock;
// every connection's thread calls it for the events of its member.

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace tavesk::peer
{

class PeerState;
class VqConnection;

class SyncRelay
{
public:
    // At most this many blocks and bytes are kept; a "StoreBlock" beyond is dropped.
    static constexpr size_t maxBlocks = 65536;
    static constexpr size_t maxBytes = 256u << 20;

    explicit SyncRelay(PeerState& state) : m_state(state) {}

    // True when the event is the sync's (and so handled here).
    bool handle(VqConnection& from, const std::string& event, const std::string& data);
    // A member left: a share of theirs ends for the others.
    void left(VqConnection& member);
    void reset();

    // "sid:block:X:Y#rest" from a client; none unless it has that form with decimal positions.
    struct Key
    {
        std::string session;
        int x = 0, y = 0;
        std::string rest;
    };
    static std::optional<Key> parseKey(const std::string& text);

private:
    using BlockId = std::tuple<std::string, int, int>;
    struct Version
    {
        int64_t version = 0;
        std::string data;
    };

    void toOthers(const VqConnection& from, const std::string& event, const Poco::Dynamic::Var& payload);
    void storeBlock(const VqConnection& from, const std::string& data);
    void getBlock(VqConnection& from, const std::string& data);
    void clearStore();

    PeerState& m_state;
    std::mutex m_lock;
    std::string m_sharer; // connection id, empty when nobody shares
    Poco::JSON::Object::Ptr m_startSync;
    int m_nextSyncId = 1;
    int64_t m_nextVersion = 1;
    std::map<BlockId, Version> m_store;
    size_t m_storeBytes = 0;
};

} // namespace tavesk::peer
