/*
 * Keeps each session's notes and bookmarks, passes changes on to the other joined members and
 * gives newcomers what is kept. The relay lock is held from before a change is stored until it has
 * been sent, so a joining member cannot fall between the two. The private helpers and joined take
 * no lock themselves and rely on their caller holding it.
 */
#include "NoteRelay.h"

#include "PeerState.h"
#include "VqConnection.h"
#include "Wire.h"

#include <algorithm>

namespace tavesk::peer
{

bool NoteRelay::handle(VqConnection& from, const std::string& event, const std::string& data)
{
    if (event != "Note" && event != "Bookmarks")
        return false;
    auto payload = parseObject(data);
    // An unreadable payload still counts as handled, so it is dropped here.
    if (!payload)
        return true;
    std::lock_guard lock(m_state.relayLock());
    if (event == "Note")
        note(from, payload);
    else
        bookmarks(from, payload);
    return true;
}

void NoteRelay::note(VqConnection& from, Poco::JSON::Object::Ptr payload)
{
    if (!payload->has("uuid") || !payload->get("uuid").isString())
        return;
    const auto uuid = payload->getValue<std::string>("uuid");
    auto& notes = m_notes[from.memberSession()];
    auto known = std::find_if(notes.begin(), notes.end(), [&](const auto& entry) { return entry.first == uuid; });

    // Only a note's first event makes it private: a later one cannot take a public note away.
    auto privately = m_privateNotes.find(uuid);
    if (privately == m_privateNotes.end() && known == notes.end() && payload->optValue<bool>("private", false))
        privately = m_privateNotes.emplace(uuid, from.name()).first;
    const bool isPrivate = privately != m_privateNotes.end();
    // With uuid "n1" first sent as private by A, the map holds n1 and A, and an event for n1 from
    // B stops here without changing or forwarding anything.
    if (isPrivate && privately->second != from.name())
        return;

    if (payload->has("remove"))
    {
        if (known != notes.end())
            notes.erase(known);
        if (isPrivate)
            return;
        // Built afresh, so the others get only the uuid and the removal, whatever else the sender
        // put in. It is sent even if the uuid was not kept.
        Poco::JSON::Object::Ptr removal = new Poco::JSON::Object;
        removal->set("uuid", uuid);
        removal->set("remove", true);
        toOthers(from, "Note", removal);
        return;
    }
    // The new payload replaces the old one whole and keeps its place in the order. At the limit,
    // known notes can still change, but new ones are neither kept nor forwarded.
    if (known != notes.end())
        known->second = payload;
    else if (notes.size() < maxNotes)
        notes.emplace_back(uuid, payload);
    else
        return;
    if (!isPrivate)
        toOthers(from, "Note", payload);
}

void NoteRelay::bookmarks(VqConnection& from, Poco::JSON::Object::Ptr payload)
{
    auto& list = m_bookmarks[from.memberSession()];
    if (payload->has("add"))
    {
        const auto url = payload->optValue<std::string>("add", "");
        // A bookmark without a title shows its address instead.
        const auto title = payload->optValue<std::string>("title", url);
        // An address appears once per session: adding it again only changes the title, even when
        // the list is full.
        auto known = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == url; });
        if (known != list.end())
            known->second = title;
        else if (list.size() < maxBookmarks)
            list.emplace_back(url, title);
        else
            return;
    }
    else if (payload->has("remove"))
    {
        const auto url = payload->optValue<std::string>("remove", "");
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == url; }),
                   list.end());
    }
    else
    {
        return;
    }
    toOthers(from, "Bookmarks", payload);
}

void NoteRelay::toOthers(const VqConnection& from, const std::string& event, Poco::JSON::Object::Ptr payload)
{
    // Only the sending connection is left out; another connection under the same name still gets
    // the event.
    for (auto& other : m_state.connections("all"))
        if (other.get() != &from && other->joined() && other->memberSession() == from.memberSession())
            other->sendEvent(event, payload);
}

void NoteRelay::joined(VqConnection& member)
{
    const auto session = member.memberSession();
    for (const auto& [uuid, payload] : m_notes[session])
    {
        const auto privately = m_privateNotes.find(uuid);
        if (privately == m_privateNotes.end())
        {
            member.sendEvent("Note", payload);
        }
        else if (privately->second == member.name())
        {
            // Copied first, because the kept payload is shared and setting "author" on it would
            // alter the stored note.
            Poco::JSON::Object::Ptr own = new Poco::JSON::Object(*payload);
            own->set("author", true);
            member.sendEvent("Note", own);
        }
    }
    for (const auto& [url, title] : m_bookmarks[session])
    {
        // Kept bookmarks are replayed as ordinary "add" events, in the order they were first
        // added.
        Poco::JSON::Object::Ptr add = new Poco::JSON::Object;
        add->set("add", url);
        add->set("title", title);
        member.sendEvent("Bookmarks", add);
    }
}

void NoteRelay::reset()
{
    // Takes the lock itself, so the three maps are emptied as one step for handle.
    std::lock_guard lock(m_state.relayLock());
    m_notes.clear();
    m_bookmarks.clear();
    m_privateNotes.clear();
}

} // namespace tavesk::peer
