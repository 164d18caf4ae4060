// The Bookmark button's menu: adding and removing the session's bookmarks, browsing to one, and
// joining another member's page (their layer). A choice is read against the lists as the menu
// showed them, so a bookmark or member that came or went while the menu was open never turns a
// choice into another.
#include "session/BrowserController.h"
#include "session/SessionMenus.h"
#include "ui/MenuTables.h"

#include "core/AppServices.h"
#include "core/Configuration.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/MenuItemTooltips.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
constexpr int bookmarkButton = 6;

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

int Bookmarks::indexIgnoringCase(const String& url) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].first.equalsIgnoreCase(url))
            return (int) i;
    return -1;
}

BrowserController::BookmarkMenu BrowserController::buildBookmarksMenu() const
{
    BookmarkMenu built;
    auto& menu = built.menu;
    framework::addItem(menu, addBookmarkChoice, rowText(addRow), true, false, {}, rowTooltip(addRow));
    menu.addSeparator();
    framework::addItem(menu, removeBookmarkChoice, rowText(removeRow), true, false, {}, rowTooltip(removeRow));
    menu.addSeparator();

    const auto& pages = m_members.participantPages;
    for (int i = 0; i < pages.size(); ++i)
    {
        const auto& page = *pages[i];
        PopupMenu layer;
        layer.addItem(firstLayerChoice + i, page.syncing > 0 ? rowText(syncingRow) : page.url);
        menu.addSubMenu(page.name + rowText(layerRow), layer);
        built.members.add(page.name);
    }
    if (!pages.isEmpty())
        menu.addSeparator();

    const auto& bookmarks = m_members.bookmarks;
    const int listed = jmin(bookmarks.size(), maxMenuBookmarks);
    for (int i = 0; i < listed; ++i)
    {
        menu.addItem(i + 1, itemTextOf(bookmarks.urlAt(i), bookmarks.titleAt(i)));
        built.urls.add(bookmarks.urlAt(i));
    }
    return built;
}

PopupMenu BrowserController::buildBookmarkRemovalMenu() const
{
    PopupMenu menu;
    const auto& bookmarks = m_members.bookmarks;
    const int listed = jmin(bookmarks.size(), maxMenuBookmarks);
    for (int i = 0; i < listed; ++i)
        menu.addItem(listed + 1 + i, itemTextOf(bookmarks.urlAt(i), bookmarks.titleAt(i)));
    return menu;
}

void BrowserController::showBookmarksMenu()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto built = buildBookmarksMenu();
    m_bookmarkMenuUrls = built.urls;
    m_bookmarkMenuMembers = built.members;
    m_bookmarkMenuShown = true;
    showMenuAtButton(built.menu, bookmarkButton);
}

void BrowserController::showMenuAtButton(PopupMenu menu, int buttonIndex)
{
    const float s = getWindowScaling(nullptr, m_mainComponent->getMainWindow());
    auto* button = m_mainComponent->getToolbarButton(buttonIndex);
    const bool atButton = m_services.getIntSetting("showmenu", 0) != 0 && button != nullptr && button->isShowing();
    const auto target = atButton ? m_menus->buttonMenuTarget(buttonIndex)
                                 : Rectangle<int>(Desktop::getMousePosition(), Desktop::getMousePosition());
    menu.showMenuAsync(PopupMenu::Options().withTargetScreenArea(target).withStandardItemHeight((int) s),
                       bookmarkCallback());
}

ModalComponentManager::Callback* BrowserController::bookmarkCallback()
{
    WeakReference<MessageListener> weak(this);
    return ModalCallbackFunction::create(
        [weak](int result) { bookmarkItemChosenCallback(result, dynamic_cast<BrowserController*>(weak.get())); });
}

void BrowserController::bookmarkItemChosenCallback(int result, BrowserController* controller)
{
    if (result != 0 && controller != nullptr)
        controller->bookmarkItemChosen(result);
}

void BrowserController::bookmarkItemChosen(int result)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (result == 0)
        return;
    if (result == addBookmarkChoice)
    {
        addBookmark();
        return;
    }
    if (result == removeBookmarkChoice)
    {
        showBookmarkRemovalMenu();
        return;
    }
    if (!m_bookmarkMenuShown)
    {
        // A choice with no menu shown before is read against the lists as they are.
        const auto built = buildBookmarksMenu();
        m_bookmarkMenuUrls = built.urls;
        m_bookmarkMenuMembers = built.members;
    }

    if (result >= 1 && result < firstLayerChoice)
    {
        const int n = m_bookmarkMenuUrls.size();
        if (result - 1 < n)
        {
            goToRemoteUrl(m_bookmarkMenuUrls[result - 1]);
            return;
        }
        const int i = result - n - 1;
        if (i >= n)
            return;
        const auto url = m_bookmarkMenuUrls[i];
        // Gone since the menu was built: another member removed it already.
        if (!m_members.bookmarks.contains(url))
            return;
        JsonObject payload;
        payload["remove"] = url.toStdString();
        sendMessage("Bookmarks", payload, channel);
        m_members.bookmarks.remove(url);
        return;
    }

    if (result < firstLayerChoice)
        return;
    const int i = result - firstLayerChoice;
    if (i >= m_bookmarkMenuMembers.size())
        return;
    // The member as they are now: their page may have changed since the menu opened.
    const ParticipantPage* member = nullptr;
    for (const auto* page : m_members.participantPages)
        if (page->name == m_bookmarkMenuMembers[i])
            member = page;
    if (member == nullptr)
        return;
    goToRemoteUrl(member->url);
    if (member->syncing != 0)
    {
        JsonObject payload;
        payload["type"] = "sync";
        sendMessage("Update", payload, channel);
        m_connection.joinRequested = true;
    }
    m_page.lastActionText = " layer";
}

void BrowserController::addBookmark()
{
    const auto& url = m_page.currentUrl;
    auto& bookmarks = m_members.bookmarks;
    if (!bookmarks.contains(url))
    {
        // An address that differs from a bookmark only in letter case renames that bookmark.
        if (const int known = bookmarks.indexIgnoringCase(url); known >= 0)
            bookmarks.setTitleAt(known, m_page.pageTitle);
        else
            bookmarks.set(url, m_page.pageTitle);

        JsonObject payload;
        payload["add"] = url.toStdString();
        payload["title"] = m_page.pageTitle.toStdString();
        sendMessage("Bookmarks", payload, channel);

        m_bubble->setArrowSize(5.0f);
        showBubble(m_mainComponent->getToolbarButton(bookmarkButton), "Added current location to Bookmarks",
                   BubbleComponent::above, 5000);
    }
    m_page.lastActionText = "Add bookmark";
}

void BrowserController::showBookmarkRemovalMenu()
{
    m_bookmarkMenuUrls.clear();
    const auto& bookmarks = m_members.bookmarks;
    for (int i = 0, listed = jmin(bookmarks.size(), maxMenuBookmarks); i < listed; ++i)
        m_bookmarkMenuUrls.add(bookmarks.urlAt(i));
    m_bookmarkMenuShown = true;

    const float scale = getWindowScale(m_mainComponent->getPeer());
    const auto at = Desktop::getMousePosition();
    buildBookmarkRemovalMenu().showMenuAsync(PopupMenu::Options()
                                                 .withTargetScreenArea({ at.x, at.y, 0, 0 })
                                                 .withStandardItemHeight((int) (getSquareScaling() * scale)),
                                             bookmarkCallback());
    m_page.lastActionText = "Remove bookmark";
}
} // namespace tavesk
