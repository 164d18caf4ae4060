// What the Bookmark button's menus ask of the session: showing them, adding the page on view,
// and the session events their choices send.
#include "session/BrowserController.h"
#include "session/SessionMenus.h"

#include "core/AppServices.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
// The same index goes to getToolbarButton and to buttonMenuTarget, so it has to mean the same
// button in both.
constexpr int bookmarkButton = 6;
} // namespace

// Has to run before a bookmark menu is asked for or a choice arrives, since both paths use
// m_bookmarkMenus without a null check. The callbacks hold a plain pointer to this controller,
// which owns the object that calls them.
void BrowserController::wireBookmarks()
{
    m_bookmarkMenus = std::make_unique<SessionBookmarks>(m_members.bookmarks, m_members.participantPages);
    auto& bookmarks = *m_bookmarkMenus;
    bookmarks.onShowMenu = [this](PopupMenu menu, bool atButton) { showBookmarkMenu(std::move(menu), atButton); };
    bookmarks.onAddBookmark = [this] { addBookmark(); };
    bookmarks.onFollow = [this](const String& address) { goToRemoteUrl(address); };
    bookmarks.onSend = [this](JsonObject& payload) { sendMessage("Bookmarks", payload, channel); };
    // Joining is a request: the "sync" message goes out first, then joinRequested records that it
    // was made.
    bookmarks.onJoinShare = [this]
    {
        JsonObject payload;
        payload["type"] = "sync";
        sendMessage("Update", payload, channel);
        m_connection.joinRequested = true;
    };
    bookmarks.onAction = [this](const String& text) { m_page.lastActionText = text; };
}

void BrowserController::showBookmarkMenu(PopupMenu menu, bool atButton)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto options = PopupMenu::Options();
    if (atButton)
    {
        const float s = getWindowScaling(nullptr, m_mainComponent->getMainWindow());
        auto* button = m_mainComponent->getToolbarButton(bookmarkButton);
        // The order of the tests matters: isShowing is reached only once the button is known to
        // exist. With "showmenu" unset the default 0 already sends the menu to the mouse, as an
        // empty rectangle whose two corners are the same point.
        const bool shownAtButton =
            m_services.getIntSetting("showmenu", 0) != 0 && button != nullptr && button->isShowing();
        const auto target = shownAtButton ? m_menus->buttonMenuTarget(bookmarkButton)
                                          : Rectangle<int>(Desktop::getMousePosition(), Desktop::getMousePosition());
        options = options.withTargetScreenArea(target).withStandardItemHeight((int) s);
    }
    else
    {
        const float scale = getWindowScale(m_mainComponent->getPeer());
        const auto at = Desktop::getMousePosition();
        options = options.withTargetScreenArea({ at.x, at.y, 0, 0 })
                      .withStandardItemHeight((int) (getSquareScaling() * scale));
    }
    // Returns at once; the choice arrives later through the callback.
    menu.showMenuAsync(options, bookmarkCallback());
}

// The menu can outlast the controller, so the callback holds a weak reference; once the controller
// is gone the cast yields null.
ModalComponentManager::Callback* BrowserController::bookmarkCallback()
{
    WeakReference<MessageListener> weak(this);
    return ModalCallbackFunction::create(
        [weak](int result) { bookmarkItemChosenCallback(result, dynamic_cast<BrowserController*>(weak.get())); });
}

void BrowserController::bookmarkItemChosenCallback(int result, BrowserController* controller)
{
    // A result of 0 means the menu was dismissed without a choice.
    if (result != 0 && controller != nullptr)
        controller->m_bookmarkMenus->bookmarkItemChosen(result);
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

        // Sent for a new bookmark and a renamed one alike, with the address as the page spells it
        // now.
        JsonObject payload;
        payload["add"] = url.toStdString();
        payload["title"] = m_page.pageTitle.toStdString();
        sendMessage("Bookmarks", payload, channel);

        m_bubble->setArrowSize(5.0f);
        showBubble(m_mainComponent->getToolbarButton(bookmarkButton), "Added current location to Bookmarks",
                   BubbleComponent::above, 5000);
    }
    // Set even when the page was already bookmarked. openHelp turns this text into the help page's
    // anchor, here "#Add_bookmark".
    m_page.lastActionText = "Add bookmark";
}
} // namespace tavesk
