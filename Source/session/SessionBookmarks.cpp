/*
 * Builds the Bookmark button's menus and turns a chosen item id back into an address to follow, a
 * bookmark to remove or a member's page to join. Showing a menu stores the addresses and names it
 * lists, and bookmarkItemChosen decodes the id against those stored lists, not the live ones. The
 * ids therefore carry the meaning: builder and decoder must keep the same ranges and the same
 * order. Effects on the session leave through callbacks, each tested before it is called.
 */
#include "session/SessionBookmarks.h"
#include "ui/MenuTables.h"

#include "core/AppServices.h"
#include "core/Configuration.h"
#include "core/ThreadCheck.h"
#include "framework/MenuItemTooltips.h"

namespace tavesk
{
namespace
{
// The bookmarks menu's rows of the menu item table.
constexpr int syncingRow = -5, addRow = -2, removeRow = -1, layerRow = 25;

String rowText(int row)
{
    return menu::text(*currentConfiguration(), row);
}

String rowTooltip(int row)
{
    return menu::tooltip(*currentConfiguration(), row);
}

String itemTextOf(const String& url, const String& title)
{
    return title.isNotEmpty() ? title : url;
}
} // namespace

// A plain scan, since the index behind contains matches letter case exactly and cannot answer
// this.
int Bookmarks::indexIgnoringCase(const String& url) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].first.equalsIgnoreCase(url))
            return (int) i;
    return -1;
}

SessionBookmarks::SessionBookmarks(Bookmarks& bookmarks, const OwnedArray<ParticipantPage>& participantPages)
    : m_bookmarks(bookmarks), m_participantPages(participantPages)
{
}

// Bookmarks take the ids from 1 and members' pages those from firstLayerChoice: with three
// bookmarks these are 1 to 3, and the second member's page is 0x8001.
SessionBookmarks::BookmarkMenu SessionBookmarks::buildBookmarksMenu() const
{
    BookmarkMenu built;
    auto& menu = built.menu;
    framework::addItem(menu, addBookmarkChoice, rowText(addRow), true, false, {}, rowTooltip(addRow));
    menu.addSeparator();
    framework::addItem(menu, removeBookmarkChoice, rowText(removeRow), true, false, {}, rowTooltip(removeRow));
    menu.addSeparator();

    const auto& pages = m_participantPages;
    for (int i = 0; i < pages.size(); ++i)
    {
        const auto& page = *pages[i];
        PopupMenu layer;
        layer.addItem(firstLayerChoice + i, page.syncing > 0 ? rowText(syncingRow) : page.url);
        menu.addSubMenu(page.name + rowText(layerRow), layer);
        // Added in step with the submenus, so that id firstLayerChoice + i leads back to
        // members[i].
        built.members.add(page.name);
    }
    if (!pages.isEmpty())
        menu.addSeparator();

    // The cap keeps both menus below the layer ids: the removal menu's highest id is 2 * 16383 =
    // 32766, and the layers start at 32768.
    const int listed = jmin(m_bookmarks.size(), maxMenuBookmarks);
    for (int i = 0; i < listed; ++i)
    {
        menu.addItem(i + 1, itemTextOf(m_bookmarks.urlAt(i), m_bookmarks.titleAt(i)));
        built.urls.add(m_bookmarks.urlAt(i));
    }
    return built;
}

PopupMenu SessionBookmarks::buildBookmarkRemovalMenu() const
{
    PopupMenu menu;
    const int listed = jmin(m_bookmarks.size(), maxMenuBookmarks);
    // Ids go on after those of the bookmarks menu, so the id alone tells following from removing:
    // with three bookmarks, removal uses 4 to 6.
    for (int i = 0; i < listed; ++i)
        menu.addItem(listed + 1 + i, itemTextOf(m_bookmarks.urlAt(i), m_bookmarks.titleAt(i)));
    return menu;
}

void SessionBookmarks::takeMenu(const BookmarkMenu& built)
{
    m_menuUrls = built.urls;
    m_menuMembers = built.members;
}

void SessionBookmarks::showBookmarksMenu()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto built = buildBookmarksMenu();
    // Stored before the menu is shown, so an answer that comes back during the callback already
    // finds its lists.
    takeMenu(built);
    m_menuShown = true;
    if (onShowMenu)
        onShowMenu(built.menu, true);
}

void SessionBookmarks::bookmarkItemChosen(int result)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (result == 0)
        return;
    if (result == addBookmarkChoice)
    {
        if (onAddBookmark)
            onAddBookmark();
        return;
    }
    if (result == removeBookmarkChoice)
    {
        showBookmarkRemovalMenu();
        return;
    }
    if (!m_menuShown)
        // A choice with no menu shown before is read against the lists as they are.
        takeMenu(buildBookmarksMenu());

    if (result >= 1 && result < firstLayerChoice)
    {
        const int n = m_menuUrls.size();
        if (result - 1 < n)
        {
            if (onFollow)
                onFollow(m_menuUrls[result - 1]);
            return;
        }
        // With three stored addresses, a result of 5 gives 5 - 3 - 1 = 1, the second address; 7
        // gives 3, which is past the end and ignored.
        const int i = result - n - 1;
        if (i >= n)
            return;
        const auto url = m_menuUrls[i];
        // Gone since the menu was built: another member removed it already.
        if (!m_bookmarks.contains(url))
            return;
        JsonObject payload;
        payload["remove"] = url.toStdString();
        if (onSend)
            onSend(payload);
        m_bookmarks.remove(url);
        return;
    }

    // Catches negative results other than the two menu commands, which would give a negative index
    // below.
    if (result < firstLayerChoice)
        return;
    const int i = result - firstLayerChoice;
    if (i >= m_menuMembers.size())
        return;
    // The member as they are now: their page may have changed since the menu opened.
    const ParticipantPage* member = nullptr;
    // Only the name comes from the stored list; address and sharing state are read from the live
    // page, and a member who has left is not found.
    for (const auto* page : m_participantPages)
        if (page->name == m_menuMembers[i])
            member = page;
    if (member == nullptr)
        return;
    if (onFollow)
        onFollow(member->url);
    if (member->syncing != 0 && onJoinShare)
        onJoinShare();
    if (onAction)
        onAction(" layer");
}

void SessionBookmarks::showBookmarkRemovalMenu()
{
    m_menuUrls.clear();
    // The bookmarks may have changed since the first menu, so the list is taken anew. It uses the
    // same cap as buildBookmarkRemovalMenu, because decoding a removal id depends on both having
    // the same length.
    for (int i = 0, listed = jmin(m_bookmarks.size(), maxMenuBookmarks); i < listed; ++i)
        m_menuUrls.add(m_bookmarks.urlAt(i));
    m_menuShown = true;
    if (onShowMenu)
        onShowMenu(buildBookmarkRemovalMenu(), false);
    if (onAction)
        onAction("Remove bookmark");
}
} // namespace tavesk
