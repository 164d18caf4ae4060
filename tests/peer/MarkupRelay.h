#pragma once

// Markup's side of the relay: each page's stroke segments (by session and address) with their
// drawers, the replay of a page's segments on "Update" draw and to a member who comes to the page
// ("Url"), undo of one member's stroke, and the markup states forwarded to the session's other
// members. One per peer, behind its own lock;
// every connection's thread calls it for the events of its member.

#include <Poco/JSON/Object.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavesk::peer
{

class PeerState;
class VqConnection;

class MarkupRelay
{
public:
    // At most this many segments are kept for a page; later ones are dropped.
    static constexpr size_t maxSegmentsPerPage = 100000;

    explicit MarkupRelay(PeerState& state) : m_state(state) {}

    // True when the event is markup's (and so handled here).
    bool handle(VqConnection& from, const std::string& event, const std::string& data);
    void reset();

    // The stored segments of a page, for tests of the peer itself.
    size_t segmentCount(const std::string& session, const std::string& url);

private:
    using Page = std::pair<std::string, std::string>; // session, address

    // A member came to the page: its stored strokes, after a start of markup there.
    void arrived(VqConnection& from, const std::string& url);
    void toOthers(const VqConnection& from, const std::string& event, const Poco::JSON::Object::Ptr& payload);

    PeerState& m_state;
    std::mutex m_lock;
    std::map<Page, std::vector<Poco::JSON::Object::Ptr>> m_pages;
};

} // namespace tavesk::peer
