#pragma once

#include "core/JsonValue.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavesk
{
/** The other members' current pages. */
struct ParticipantPage
{
    String name;
    String url;
    int syncing = 0;
};

/** The session's bookmarks: titles by address, in the order the addresses came. An address is
    compared exactly, and looked up at once however many there are. Message thread only. */
class Bookmarks
{
public:
    /** Gives the address this title; a known address keeps its place. */
    void set(const String& url, const String& title);
    void remove(const String& url);
    void clear();

    int size() const noexcept { return (int) m_entries.size(); }
    bool isEmpty() const noexcept { return m_entries.empty(); }
    /** The title of the address; empty when it is none of the bookmarks. */
    String titleOf(const String& url) const;
    StringArray getAllKeys() const;
    // Entry i, in the order the addresses came.
    const String& urlAt(int index) const { return m_entries[(size_t) index].first; }
    const String& titleAt(int index) const { return m_entries[(size_t) index].second; }
    bool contains(const String& url) const { return m_index.count(url) != 0; }
    /** The first entry whose address equals this one ignoring letter case; -1 when none does. */
    int indexIgnoringCase(const String& url) const;
    void setTitleAt(int index, const String& title) { m_entries[(size_t) index].second = title; }

private:
    std::vector<std::pair<String, String>> m_entries;
    std::unordered_map<String, size_t> m_index;
};

/** The Bookmark button's menus, for the controller that owns them: adding and removing the
    session's bookmarks, browsing to one, and joining another member's page (their layer). A
    choice is read against the lists as the menu showed them, so a bookmark or member that came or
    went while the menu was open never turns a choice into another.

    The lists are the session's, which outlive this object; what the choices do in the session
    leaves through the on... callbacks. Message thread only. */
class SessionBookmarks
{
public:
    SessionBookmarks(Bookmarks& bookmarks, const OwnedArray<ParticipantPage>& participantPages);

    /** The menus' own ids. */
    static constexpr int addBookmarkChoice = -2;
    static constexpr int removeBookmarkChoice = -1;
    static constexpr int firstLayerChoice = 0x8000;
    // Bookmarks listed in a menu at most: their ids, and the removal menu's after them, stay below
    // the layer ids.
    static constexpr int maxMenuBookmarks = 16383;

    /** The items of the bookmarks menu as they were last built, for tests and for reading its
        choices back. */
    struct BookmarkMenu
    {
        PopupMenu menu;
        StringArray urls;
        StringArray members;
    };
    /** The Bookmark button's menu: add and remove a bookmark, each other member's page (their
        layer), and the session's bookmarks. */
    BookmarkMenu buildBookmarksMenu() const;
    PopupMenu buildBookmarkRemovalMenu() const;

    /** Shows the bookmarks menu through onShowMenu. */
    void showBookmarksMenu();
    /** A choice of the bookmarks menu or of its removal menu, decoded against the lists as the
        menu showed them; 0 does nothing. */
    void bookmarkItemChosen(int result);

    /** Shows a menu: at the Bookmark button (the bookmarks menu) or at the pointer (the removal
        menu); its answer comes back to bookmarkItemChosen. */
    std::function<void(PopupMenu menu, bool atButton)> onShowMenu;
    /** The page on view becomes a bookmark. */
    std::function<void()> onAddBookmark;
    /** Follows a bookmark's or a member's address. */
    std::function<void(const String& address)> onFollow;
    /** A "Bookmarks" event's payload for the session to send. */
    std::function<void(JsonObject& payload)> onSend;
    /** The chosen member shares: the session asks to join the share. */
    std::function<void()> onJoinShare;
    /** The action a choice took, by the text the help page is opened at. */
    std::function<void(const String& actionText)> onAction;

private:
    void showBookmarkRemovalMenu();
    void takeMenu(const BookmarkMenu& built);

    Bookmarks& m_bookmarks;
    const OwnedArray<ParticipantPage>& m_participantPages;
    StringArray m_menuUrls;
    StringArray m_menuMembers;
    bool m_menuShown = false;

    JUCE_DECLARE_NON_COPYABLE(SessionBookmarks)
};
} // namespace tavesk
