#pragma once

// The session's sticky notes and bookmarks on the relay's side: what a member sends is kept per
// session and passed to the others, and a member who joins is given what is kept. A note made
// "private" is its author's alone: kept like the others but passed to no one, changed or removed
// only by its author, and given back only to a member of the author's name when it joins, marked
// "author" (which gives it the private look there). Every call is made under the state's relay
// lock, which orders it with joining and leaving.

#include <Poco/JSON/Object.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavesk::peer
{

class PeerState;
class VqConnection;

class NoteRelay
{
public:
    static constexpr size_t maxNotes = 1000;
    static constexpr size_t maxBookmarks = 10000;

    explicit NoteRelay(PeerState& state) : m_state(state) {}

    // True when the event is a note's or the bookmarks' (and so handled here).
    bool handle(VqConnection& from, const std::string& event, const std::string& data);
    // A member joined: it gets the session's notes and bookmarks.
    void joined(VqConnection& member);
    void reset();

private:
    void note(VqConnection& from, Poco::JSON::Object::Ptr payload);
    void bookmarks(VqConnection& from, Poco::JSON::Object::Ptr payload);
    void toOthers(const VqConnection& from, const std::string& event, Poco::JSON::Object::Ptr payload);

    PeerState& m_state;
    // By session: the notes' latest states by uuid, in the order they came, and the bookmarks.
    std::map<std::string, std::vector<std::pair<std::string, Poco::JSON::Object::Ptr>>> m_notes;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_bookmarks;
    // The private notes' uuids, with their authors' names; kept after a removal, so that nothing
    // later about the uuid is passed on.
    std::map<std::string, std::string> m_privateNotes;
};

} // namespace tavesk::peer
