// The page hooks wired to the session, and standby: the client follows a document window of the
// session's edit page until an ordinary page or the end of the session gives the main window its
// bounds back.
#include "session/BrowserController.h"
#include "session/SessionMenus.h"

#include "core/AppServices.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
// Milliseconds between leaving the lobby and the UPDATESYNC message.
constexpr int updateSyncDelayMs = 2000;
} // namespace

// The lambdas read the controller's members when called, not when wired, so each answer reflects
// the state at that moment. They hold a bare this, so the controller must outlive any call to
// them, and m_pageHooks must exist before this runs.
void BrowserController::wirePageHooks()
{
    auto& hooks = *m_pageHooks;
    hooks.onIsConnected = [this] { return isConnected(); };
    hooks.onCurrentUrl = [this] { return m_page.currentUrl; };
    hooks.onIsFollowing = [this] { return m_page.following; };
    hooks.onCurrentSession = [this] { return getCurrentSession(); };
    hooks.onIsDrawing = [this] { return m_drawController->isDrawing(); };
    // The last value is true when either the controller's own sync type or the sender's is 1.
    hooks.onShareRuns = [this]
    {
        return SessionPageHooks::ShareRuns { isSending(), receiveStarted(),
                                             m_sync.syncType == 1 || sender().getSyncType() == 1 };
    };
    hooks.onArePromptsEnabled = [this] { return m_menus->preferences().promptsEnabled != 0; };
    hooks.onAreSessionButtonsOn = [this] { return m_connection.inSession && !m_connection.sessionCookiesSet; };
    hooks.onGoToUrl = [this](const String& address) { goToUrl(address); };
    hooks.onCookiesDropped = [this] { setSessionString(m_cookies, {}); };
    // The flag is tested and then cleared, so a repeated call does nothing until the session
    // cookies are set again.
    hooks.onLobbyLeft = [this]
    {
        if (!m_connection.sessionCookiesSet)
            return;
        m_connection.sessionCookiesSet = false;
        sendMouse(0, 0, "enabled", false, 0, 0, 0);
        // Under the presenter's management they stay hidden.
        m_cursors->showAllCursors(!m_members.presenterManaged);
        m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
        if (!isSending())
            new PostDelay(this, UPDATESYNC, updateSyncDelayMs);
    };
    hooks.onStatusBits = [this](int set, int clear) { setStatusBits(set, clear); };
    hooks.onEditPage = [this](const String& windowName) { enterStandby(windowName); };
    // The address is recorded even outside standby, where applyWindowBounds returns at once.
    hooks.onOrdinaryPage = [this](const String& url)
    {
        m_page.lastDocumentUrl = url;
        applyWindowBounds();
    };
    hooks.onEndStandby = [this] { applyWindowBounds(); };
    hooks.onPageShown = [this](const String& url, const String& title, bool connected)
    {
        m_page.currentUrl = url;
        m_page.pageTitle = title;
        m_page.following = false;
        // A page shown without a connection leaves the flag as it was.
        if (connected)
            m_connection.connectionErrorShown = false;
    };
}

bool BrowserController::pageAboutToLoad(const String& url, const String& headers, bool isNewWindowRequest)
{
    return m_pageHooks->pageAboutToLoad(url, headers, isNewWindowRequest);
}

void BrowserController::pageStartedLoading(const String& url)
{
    m_pageHooks->pageStartedLoading(url);
}

void BrowserController::pageFinishedLoading(const String& url, const String& title)
{
    m_pageHooks->pageFinishedLoading(url, title);
}

bool BrowserController::isPointerShared()
{
    return !isSending() && isInSession() && !m_drawController->isDrawing() && !receiveStarted();
}

// A second call during standby is ignored, so the first window name stays until applyWindowBounds
// ends the standby.
void BrowserController::enterStandby(const String& windowName)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_windows.standby)
        return;
    m_windows.standby = true;
    if (auto* office = m_mainComponent->getToolbarButton(OFFICE))
        office->setToggleState(true, dontSendNotification);
    setStatusBits(standbyShown, 0);
    m_windows.standbyWindowName = windowName;

    auto& app = m_services;
    if (auto* window = app.getMainWindow())
    {
        const auto bounds = window->getBounds();
        // Saved before the window can be resized; applyWindowBounds reads it back under the same
        // component ID.
        app.setSetting(window->getComponentID(), bounds.toString());
        window->setResizable(app.getIntSetting("positions", 0) != 0, false);
    }

    JsonObject payload;
    // Only the part before the first "&" is sent: "Plan&mode=2" gives "Plan", and a name without
    // "&" goes whole. The member keeps the full text.
    payload["name"] = m_windows.standbyWindowName.upToFirstOccurrenceOf("&", false, false).toStdString();
    sendMessage("Window", payload, channel);
}

// Undoes enterStandby and does nothing outside standby, so callers need not check first.
void BrowserController::applyWindowBounds()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (!m_windows.standby)
        return;
    m_windows.standby = false;

    if (auto* office = m_mainComponent->getToolbarButton(OFFICE))
        office->setToggleState(false, dontSendNotification);
    setStatusBits(0, standbyShown);

    auto& app = m_services;
    auto* window = app.getMainWindow();
    // Read before the window is moved below, so the message carries the bounds it had in standby;
    // without a main window the text is empty.
    const String bounds = window != nullptr ? window->getBounds().toString() : String();
    postMessage(
        new VQMessage(SENDWINDOW, 0, 0,
                      std::make_unique<String>(m_windows.standbyWindowName.upToFirstOccurrenceOf("&", false, false)),
                      std::make_unique<String>(bounds)));

    if (window == nullptr)
        return;
    if (currentConfiguration()->getInt("RESIZABLE") != 0)
    {
        // Without usable saved bounds the window stays where it is.
        if (const auto saved = BaseWindow::boundsFromSetting(app.getSetting(window->getComponentID())))
            window->setBounds(*saved);
        return;
    }
    // The main window's own size and place, kept inside the displays.
    window->setResizable(false, false);
    const auto* base = dynamic_cast<BaseWindow*>(window);
    const auto scale = base != nullptr ? base->getWindowScale() : 1.0f;
    // A scale of 1.5 gives 1536 by 1152; a window that is no BaseWindow counts as 1.0.
    const int width = (int) (scale * 1024.0f), height = (int) (scale * 768.0f);
    const int x = app.getIntSetting("x", 0), y = app.getIntSetting("y", 0);
    // Zero is also the default for a missing setting, so 0, 0 means no stored place and the window
    // is centred. With only one of them zero, the stored place is used.
    if (x == 0 && y == 0)
    {
        window->centreWithSize(width, height);
        return;
    }
    // Grows to the smallest rectangle around every display's user area: two of 1920 by 1040 side
    // by side give 3840 by 1040.
    Rectangle<int> area;
    for (const auto& display : Desktop::getInstance().getDisplays().displays)
        area = area.getUnion(display.userArea);
    // With an area 1920 wide starting at 0, a stored x of 1500 and a width of 1024 become x = 896.
    window->setBounds(Rectangle<int>(x, y, width, height).constrainedWithin(area));
}

} // namespace tavesk
