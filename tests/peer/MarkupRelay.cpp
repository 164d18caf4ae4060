/*
 * Stores drawn segments by session and page address, and plays them back to members who ask for a
 * page or come to it. Segments without a "state" are only stored, while events with a state are
 * forwarded at once to the session's other joined members. The page map has its own lock, which is
 * released before anything is sent. Stored segments are not changed after they are added, so
 * replays can share them.
 */
#include "MarkupRelay.h"

#include "PeerState.h"
#include "VqConnection.h"
#include "Wire.h"

#include <Poco/JSON/Array.h>

#include <algorithm>

namespace tavesk::peer
{

void MarkupRelay::toOthers(const VqConnection& from, const std::string& event, const Poco::JSON::Object::Ptr& payload)
{
    // Callers have let go of m_lock by now, so this class never holds both locks together.
    std::lock_guard relay(m_state.relayLock());
    for (auto& other : m_state.connections("all"))
        if (other.get() != &from && other->joined() && other->memberSession() == from.memberSession())
            other->sendEvent(event, payload);
}

void MarkupRelay::arrived(VqConnection& from, const std::string& url)
{
    Poco::JSON::Array::Ptr lines = new Poco::JSON::Array;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_pages.find({ from.memberSession(), url });
        // An entry can exist without segments, after an undo or an "Update" for an untouched page,
        // so both cases mean there is nothing to replay.
        if (found == m_pages.end() || found->second.empty())
            return;
        for (const auto& segment : found->second)
            lines->add(segment);
    }
    // The start goes out before the lines, so the member has markup enabled on this page when they
    // arrive.
    Poco::JSON::Object::Ptr start = new Poco::JSON::Object;
    start->set("state", "enabled");
    start->set("currenturl", url);
    from.sendEvent("Draw", start);
    Poco::JSON::Object::Ptr replay = new Poco::JSON::Object;
    replay->set("state", "lines");
    replay->set("lines", lines);
    replay->set("currenturl", url);
    from.sendEvent("Draw", replay);
}

bool MarkupRelay::handle(VqConnection& from, const std::string& event, const std::string& data)
{
    if (event == "Url")
    {
        // A member who comes to a page with markup on it draws over it too, from what is stored.
        if (auto payload = parseObject(data))
            arrived(from, payload->optValue<std::string>("currenturl", ""));
        // Returning false leaves the event to the caller, since markup only reacts to it.
        return false;
    }
    if (event != "Draw" && event != "Update")
        return false;
    auto payload = parseObject(data);
    // "Update" belongs to markup only with type "draw"; others, and unreadable ones, are left to
    // the caller. An unreadable "Draw" is still markup's and is dropped below.
    if (event == "Update" && (!payload || payload->optValue<std::string>("type", "") != "draw"))
        return false;
    if (!payload)
        return true;

    const Page page { from.memberSession(), payload->optValue<std::string>("currenturl", "") };
    if (event == "Update")
    {
        // Unlike on arrival, the answer is sent even when the page has no segments, with an empty
        // list.
        Poco::JSON::Array::Ptr lines = new Poco::JSON::Array;
        {
            std::lock_guard lock(m_lock);
            for (const auto& segment : m_pages[page])
                lines->add(segment);
        }
        Poco::JSON::Object::Ptr replay = new Poco::JSON::Object;
        replay->set("state", "lines");
        replay->set("lines", lines);
        replay->set("currenturl", page.second);
        from.sendEvent("Draw", replay);
        return true;
    }

    // The drawer is the member who sent it, whatever name the event gives.
    payload->set("username", from.name());
    if (!payload->has("state"))
    {
        Poco::JSON::Object::Ptr segment = new Poco::JSON::Object;
        // Only these keys are kept. The address is left out because the page key already holds it,
        // and replays add it once for the whole list.
        for (const char* key : { "fromx", "fromy", "tox", "toy", "color", "width", "type", "timestamp" })
            if (payload->has(key))
                segment->set(key, payload->get(key));
        segment->set("username", from.name());
        std::lock_guard lock(m_lock);
        auto& segments = m_pages[page];
        if (segments.size() < maxSegmentsPerPage)
            segments.push_back(segment);
        return true;
    }

    if (payload->optValue<std::string>("state", "") == "undodraw")
    {
        const auto timestamp = payload->optValue<int64_t>("timestamp", 0);
        std::lock_guard lock(m_lock);
        auto& segments = m_pages[page];
        // A stroke's segments are matched by timestamp and drawer. If members A and B both have
        // segments with timestamp 500, an undo of 500 from A leaves B's in place. A missing
        // timestamp counts as 0 on both sides.
        segments.erase(std::remove_if(segments.begin(), segments.end(),
                                      [&](const Poco::JSON::Object::Ptr& segment)
                                      {
                                          return segment->optValue<int64_t>("timestamp", 0) == timestamp
                                                 && segment->optValue<std::string>("username", "") == from.name();
                                      }),
                       segments.end());
    }
    toOthers(from, "Draw", payload);
    return true;
}

size_t MarkupRelay::segmentCount(const std::string& session, const std::string& url)
{
    std::lock_guard lock(m_lock);
    // Uses find rather than the index operator, so that asking does not create an entry.
    const auto found = m_pages.find({ session, url });
    return found != m_pages.end() ? found->second.size() : 0;
}

void MarkupRelay::reset()
{
    std::lock_guard lock(m_lock);
    m_pages.clear();
}

} // namespace tavesk::peer
