// The sharing side's link between the controller and the sharing engine: what is shared, the
// first capture, and on every tick where a frame is due the check of the shared window (moves,
// resizes, pause and resume, the window gone) and the capture of the next frame.
#include "session/BrowserController.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/Monitors.h"
#include "markup/CursorImageComponent.h"
#include "markup/StickyNote.h"
#include "media/CameraView.h"
#include "platform/HookLibrary.h"
#include "platform/OverlayWindows.h"
#include "platform/WindowManager.h"
#include "platform/WindowSystem.h"
#include "ui/MainComponent.h"

#include <unistd.h>

namespace tavesk
{
namespace
{
constexpr int drawButton = 4;
constexpr int sharingStatusBit = 0x80;
constexpr int retryDelayMs = 100;
constexpr int offScreenHintDelayMs = 200;

const char* const syncErrorText = "The window of the selected application is not visible within the current "
                                  "display.\nPlease make sure the application's window is visible and retry sync.";
// Told once to the viewers of a share whose desktop lets nobody control it from afar.
const char* const viewOnlyText = "This desktop allows no remote control: the sync is view-only.";

void* windowOf(const Component* component)
{
    auto* peer = component != nullptr ? component->getPeer() : nullptr;
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}

Rectangle<int> userAreaAt(Point<int> point)
{
    const auto* monitor = framework::findMonitor(framework::getMonitors(), point);
    return monitor != nullptr ? monitor->userArea : Rectangle<int>();
}

Rectangle<int> totalAreaAt(Point<int> point)
{
    const auto* monitor = framework::findMonitor(framework::getMonitors(), point);
    return monitor != nullptr ? monitor->totalArea : Rectangle<int>();
}

String rectText(Rectangle<int> r)
{
    return String(r.getX()) + " " + String(r.getY()) + " " + String(r.getWidth()) + " " + String(r.getHeight());
}
// The other visible windows of the shared window's application that overlap it: its dialogs and
// tool windows belong to the picture. X has no threads of windows: the process stands for one.
void enumThreadWindows(Array<void*>& windows)
{
    if (windows.isEmpty())
        return;
    auto* shared = windows.getFirst();
    const int pid = platform::windowPid(shared);
    const auto area = platform::windowRect(shared);
    for (auto* window : platform::managedWindows())
    {
        if (windows.contains(window) || !platform::isWindowViewable(window))
            continue;
        const bool sameClient =
            (pid != 0 && platform::windowPid(window) == pid) || platform::rootOwner(window) == shared;
        if (sameClient && platform::windowRect(window).intersects(area))
            windows.add(window);
    }
}

// Menus place themselves (override-redirect): those over the shared area belong to the picture.
void enumPopupMenus(Array<void*>& windows, Rectangle<int> area)
{
    for (auto* window : platform::topLevelWindows())
        if (!windows.contains(window) && platform::isOverrideRedirect(window) && platform::isWindowViewable(window)
            && platform::windowRect(window).intersects(area))
            windows.add(window);
}
// One of the program's own windows that sit beside a share without being part of what is shared:
// a camera window (with its "Buffering" box), a sticky note or a pointer window. The user looking
// at a camera or writing a note has not left the shared window.
bool isOwnSideWindow(void* window)
{
    if (window == nullptr)
        return false;
    if (CursorImageComponent::getWindowHandles().contains(window))
        return true;
    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
    {
        auto& component = ComponentPeer::getPeer(i)->getComponent();
        auto* camera = dynamic_cast<CameraWindow*>(&component);
        if (camera != nullptr && windowOf(camera->getProgressWindow()) == window)
            return true;
        // The box has a peer of its own, which may come before its camera window's in the list.
        if (windowOf(&component) == window && (camera != nullptr || dynamic_cast<StickyNote*>(&component) != nullptr))
            return true;
    }
    return false;
}

// Whether one of the framework's popup menus of the program is open.
bool isOwnPopupMenuShown()
{
    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
        if (auto& component = ComponentPeer::getPeer(i)->getComponent();
            component.getName() == "menu" && component.isVisible())
            return true;
    return false;
}
} // namespace

bool isWindowHiddenOrMinimized(void* window)
{
    const auto state = platform::windowShowState(window);
    return state == platform::WindowShowState::hidden || state == platform::WindowShowState::minimised;
}

Rectangle<int> getVisibleWindowRect(void* window)
{
    if (isWindowHiddenOrMinimized(window))
        return {};
    const auto rect = platform::windowRect(window);
    if (rect.isEmpty())
        return {};
    const auto area = userAreaAt(rect.getCentre());
    return area.isEmpty() ? rect : rect.getIntersection(area);
}

Array<void*> BrowserController::enumShareableWindows()
{
    Array<void*> result;
    const int ownPid = (int) getpid();
    const auto windows = platform::managedWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    {
        auto* window = *it;
        const auto state = platform::windowShowState(window);
        if (state == platform::WindowShowState::hidden || platform::rootOwner(window) != window
            || platform::windowTitle(window).isEmpty() || platform::isDesktopWindow(window)
            || platform::windowPid(window) == ownPid || platform::windowRect(window).isEmpty())
            continue;
        result.add(window);
    }
    return result;
}

Array<void*> BrowserController::excludedWindows() const
{
    Array<void*> exclude(CursorImageComponent::getWindowHandles());
    for (int i = 0; i < m_notes->getNotes().size(); ++i)
        if (auto* note = m_notes->getNotes().getNote(i); note != nullptr && note->isPrivate())
            if (auto* handle = windowOf(note))
                exclude.addIfNotAlreadyThere(handle);
    return exclude;
}

std::unique_ptr<CaptureImage> BrowserController::captureSharedArea(Rectangle<int> area, Rectangle<int>& viewport)
{
    const float scale = jmax(0.01f, framework::getDisplayScaleAt(area.getCentre()));
    viewport = { 0, 0, (int) ((float) area.getWidth() / scale), (int) ((float) area.getHeight() / scale) };
    if (viewport.isEmpty())
        return nullptr;
    auto* cast = m_sync.syncType == SYNC_DESKTOP ? m_share.screenCast.get() : nullptr;
    auto capture = std::make_unique<CaptureImage>(viewport.getWidth(), viewport.getHeight(), cast);
    Array<void*> share;
    if (m_sync.syncType == 0 && m_share.sharedWindow != nullptr)
    {
        share.add(m_share.sharedWindow);
        enumThreadWindows(share);
    }
    if (capture->captureScreen(area, share, excludedWindows(), false))
        capture->copyMagnifierImage();
    return capture;
}

void BrowserController::stopStarting()
{
    m_share.startRetries = 0;
    m_share.sharedWindow = nullptr;
    if (auto* sync = m_mainComponent->getToolbarButton(SYNC))
        sync->setToggleState(false, dontSendNotification);
    if (auto* draw = m_mainComponent->getToolbarButton(drawButton))
        draw->setVisible(true);
    setStatusBits(0, sharingStatusBit);
    Component* parent = m_mainComponent;
    m_services.showMessageBoxAsync(MessageBoxIconType::WarningIcon, "Sync Error", syncErrorText, {}, parent, nullptr);
}

void BrowserController::startSending(int choice)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // A start that waits comes back here; one that never gets its window in front ends.
    const auto retry = [this, choice]
    {
        if (++m_share.startRetries > maxStartRetries)
        {
            debugLog("startSending: the shared window did not come to the front");
            stopStarting();
            return;
        }
        new PostDelay(this, STARTSYNCSEND, retryDelayMs, choice, 0);
    };

    syncTick().captureRequested = false;
    // What the clipboard holds now stays here: only text copied from now on goes to the viewers,
    // and the user's clipboard is left as it is.
    syncTick().clipboardText = SystemClipboard::getTextFromClipboard();

    m_sync.syncType = choice;
    if (auto* sync = m_mainComponent->getToolbarButton(SYNC))
        sync->setToggleState(true, dontSendNotification);
    if (auto* draw = m_mainComponent->getToolbarButton(drawButton))
        draw->setVisible(false);
    setStatusBits(sharingStatusBit, 0);

    auto* mainWindow = windowOf(m_mainComponent);
    const auto mainBounds = m_mainComponent->getScreenBounds();
    const auto offScreen = [&]
    {
        auto* top = m_mainComponent->getTopLevelComponent();
        const auto area = userAreaAt(mainBounds.getCentre());
        if (top != nullptr && !area.isEmpty())
            top->setBounds(
                top->getBounds()
                    .withSize(jmin(top->getWidth(), area.getWidth()), jmin(top->getHeight(), area.getHeight()))
                    .constrainedWithin(area));
        retry();
        new PostDelay(this, WINDOWOFFSCREEN, offScreenHintDelayMs, 0, 0);
    };

    switch (choice)
    {
        case SYNC_DOCUMENT:
        {
            auto* page = m_mainComponent->getBrowserComponent();
            const auto pageBounds = page != nullptr ? page->getScreenBounds() : Rectangle<int>();
            const auto area = userAreaAt(mainBounds.getCentre());
            if (pageBounds.isEmpty() || !area.contains(pageBounds))
                return offScreen();
            m_sync.captureRect = area.getIntersection(pageBounds);
            // The page is drawn in the main window itself.
            m_share.sharedWindow = mainWindow;
            debugLog("netsync m_captureRect: " + m_sync.captureRect.toString());
            m_mainComponent->toFront(true);
            page->grabKeyboardFocus();
            m_mainComponent->startMouseTracker(m_share.sharedWindow);
            break;
        }
        case SYNC_BROWSER:
        {
            const auto area = userAreaAt(mainBounds.getCentre());
            if (mainBounds.isEmpty() || !area.contains(mainBounds))
                return offScreen();
            m_mainComponent->grabKeyboardFocus();
            m_share.sharedWindow = mainWindow;
            m_sync.captureRect = mainBounds;
            m_mainComponent->startMouseTracker(m_share.sharedWindow);
            break;
        }
        case SYNC_DESKTOP:
            m_sync.captureRect = totalAreaAt(mainBounds.getCentre());
            m_share.sharedWindow = platform::rootWindow();
            // On a Wayland desktop the X server sees only its own windows: the desktop's screen
            // cast shows the screen or window the user picks in its dialog. Until its first frame
            // the share shows black at the display's size; the frame's size then comes as a resize.
            endScreenCast();
            m_share.viewOnlyNoticeSent = false;
            if (platform::isWaylandSession())
            {
                m_share.screenCast = platform::makePortalScreenCast(true);
                if (m_share.screenCast == nullptr)
                    debugLog("startSending: no screen-cast portal, capturing through X11");
            }
            injectThroughScreenCast(m_share.screenCast.get());
            m_mainComponent->startMouseTracker(m_share.sharedWindow);
            break;
        default:
        {
            m_sync.syncType = 0;
            const int index = choice - 4;
            if (index < 0 || index >= m_share.shareableWindows.size())
            {
                // The list is filled right before the menu shows, so only a stale choice lands here.
                debugLog("startSending: no shareable window for choice " + String(choice));
                m_share.startRetries = maxStartRetries;
                return retry();
            }
            m_share.sharedWindow = m_share.shareableWindows[index];
            m_sync.captureRect = getVisibleWindowRect(m_share.sharedWindow);
            auto* front = platform::foregroundWindow();
            if (isWindowHiddenOrMinimized(m_share.sharedWindow))
            {
                platform::restoreWindow(m_share.sharedWindow);
                return retry();
            }
            if (front != m_share.sharedWindow)
            {
                platform::restoreWindow(m_share.sharedWindow);
                return retry();
            }
            if (m_sync.captureRect.isEmpty())
            {
                stopStarting();
                return;
            }
            break;
        }
    }
    m_share.startRetries = 0;

    // The first capture. The sync thread reads the capture image: it must not run while the image
    // is replaced (a start while a share runs already).
    if (m_screenSync->isThreadRunning())
        m_screenSync->stopThread(Sync::stopWaitMs);
    Rectangle<int> viewport;
    m_share.capture = captureSharedArea(m_sync.captureRect, viewport);
    if (m_share.capture == nullptr)
    {
        // Not a pixel of it at its display's scale: there is nothing to share.
        debugLog("startSending: nothing to capture in " + rectText(m_sync.captureRect));
        stopStarting();
        return;
    }
    sender().startSync(m_sync.syncType, m_share.capture->getImage(), viewport,
                       MainComponent::getToolbarHeight(&m_services));
    if (m_sync.syncType == 0)
        m_mainComponent->startMouseTracker(m_share.sharedWindow);

    startRemoteInput(mainWindow);
    m_share.sendPaused = false;
    m_screenSync->startTimer(syncTimerIntervalMs);
}

bool BrowserController::resizeShare(Rectangle<int> newRect, bool logRects)
{
    m_share.sendPaused = true;
    // The sending loop ends when it next wakes; the controller's rebuild starts it again.
    m_screenSync->signalThreadShouldExit();
    debugLog(logRects ? "postMessage - RESIZESYNC: old rect: " + rectText(m_sync.captureRect)
                            + ", new rect: " + rectText(newRect)
                      : String("postMessage - RESIZESYNC"));
    m_sync.captureRect = newRect;
    postMessage(new VQMessage(RESIZESYNC, 0, 0, nullptr, nullptr));
    return true;
}

void BrowserController::pauseSending(bool onlyWhenRequested)
{
    if (m_share.sendPaused)
        return;
    m_share.sendPaused = true;
    if (m_sync.pauseLocked || (onlyWhenRequested && !syncTick().captureRequested))
        return;
    JsonObject payload;
    payload["state"] = std::string("enabled");
    sendMessage("Pause", payload, channel);
}

bool BrowserController::postMessage()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    Array<void*> windowsToShare;
    switch (m_sync.syncType)
    {
        case 0:
        {
            if (!platform::isWindow(m_share.sharedWindow))
            {
                debugLog("postMessage - STOPSYNCSEND: the shared window is gone");
                postMessage(new VQMessage(STOPSYNCSEND, 0, 0, nullptr, nullptr));
                return true;
            }
            // Minimised, hidden, or with nothing of it on the screen (a window manager that restores
            // a window may map it off the screen first and move it in after): the share waits
            // rather than resize to nothing.
            const auto r = getVisibleWindowRect(m_share.sharedWindow);
            if (r.isEmpty())
            {
                pauseSending(true);
                return true;
            }
            if (r.getWidth() != m_sync.captureRect.getWidth() || r.getHeight() != m_sync.captureRect.getHeight())
                return resizeShare(r, false);
            m_sync.captureRect = r;
            windowsToShare.add(m_share.sharedWindow);
            enumThreadWindows(windowsToShare);
            break;
        }
        case SYNC_DOCUMENT:
        case SYNC_BROWSER:
        {
            auto* page = m_mainComponent->getBrowserComponent();
            const bool document = m_sync.syncType == SYNC_DOCUMENT;
            const auto shown =
                document ? getVisibleWindowRect(m_share.sharedWindow) : m_mainComponent->getScreenBounds();
            // A window partly off the screen keeps its place in the picture (the part off the screen
            // is black), so the blocks keep their grid positions.
            if (shown.isEmpty() || !m_mainComponent->isShowing())
            {
                pauseSending(false);
            }
            else
            {
                const auto r = document && page != nullptr ? page->getScreenBounds() : shown;
                if (r.getWidth() != m_sync.captureRect.getWidth() || r.getHeight() != m_sync.captureRect.getHeight())
                    return resizeShare(r, true);
                m_sync.captureRect = r;
            }
            // The program's own menus are no part of the shared page: no frame while one is open,
            // so the viewers never see one.
            if (document && isOwnPopupMenuShown())
                return m_share.sendPaused;
            if (!document)
            {
                const auto exclude = CursorImageComponent::getWindowHandles();
                windowsToShare.add(m_share.sharedWindow);
                for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
                    if (auto* own = ComponentPeer::getPeer(i)->getNativeHandle(); !exclude.contains(own))
                        windowsToShare.addIfNotAlreadyThere(own);
            }
            break;
        }
        default:
            if (bool result = false; m_share.screenCast != nullptr && checkScreenCast(result))
                return result;
            break;
    }
    const auto alwaysExclude = excludedWindows();
    for (auto* excluded : alwaysExclude)
        windowsToShare.removeAllInstancesOf(excluded);

    if (m_sync.syncType != SYNC_DESKTOP)
    {
        if (isInjectionAllowed())
        {
            if (m_share.sendPaused)
            {
                m_share.sendPaused = false;
                if (!m_sync.pauseLocked)
                {
                    debugLog("unpause");
                    JsonObject payload;
                    payload["state"] = std::string("disabled");
                    sendMessage("Pause", payload, channel);
                }
            }
        }
        else if (!m_share.sendPaused && !isOwnSideWindow(platform::foregroundWindow()))
        {
            debugLog("pause");
            pauseSending(true);
        }
    }
    if (!m_share.sendPaused && m_share.capture != nullptr)
    {
        if (m_sync.syncType != SYNC_DESKTOP && !windowsToShare.isEmpty())
            enumPopupMenus(windowsToShare, m_sync.captureRect);
        // A capture that fails (the shared window went away meanwhile) brings no new frame.
        if (!m_share.capture->captureScreen(m_sync.captureRect, windowsToShare, alwaysExclude, false))
            return true;
    }
    return m_share.sendPaused;
}

bool BrowserController::checkScreenCast(bool& result)
{
    auto& cast = *m_share.screenCast;
    if (cast.getState() == platform::ScreenCast::State::ended)
    {
        // The user cancelled the dialog, or the desktop ended the cast.
        debugLog("postMessage - STOPSYNCSEND: the screen cast ended");
        postMessage(new VQMessage(STOPSYNCSEND, 0, 0, nullptr, nullptr));
        result = true;
        return true;
    }
    const auto area = cast.getFrameArea();
    if (area.isEmpty())
        return false;
    if (area.getWidth() != m_sync.captureRect.getWidth() || area.getHeight() != m_sync.captureRect.getHeight())
    {
        result = resizeShare(area, true);
        return true;
    }
    // The pause of a resize ends once the share has the frame's size.
    m_share.sendPaused = false;
    if (cast.getState() == platform::ScreenCast::State::running && !cast.canControl() && !m_share.viewOnlyNoticeSent)
    {
        m_share.viewOnlyNoticeSent = true;
        JsonObject payload;
        payload["id"] = std::string("Popup");
        payload["message"] = std::string(viewOnlyText);
        sendMessage("Alert", payload, channel);
    }
    return false;
}

void BrowserController::endScreenCast()
{
    if (m_share.capture != nullptr)
        m_share.capture->setScreenCast(nullptr);
    injectThroughScreenCast(nullptr);
    m_share.screenCast.reset();
}

bool BrowserController::isInjectionAllowed()
{
    if (m_sync.syncType == SYNC_DESKTOP)
        return true;
    auto* front = platform::foregroundWindow();
    if (front == nullptr || m_share.sharedWindow == nullptr || platform::isDialogWindow(front))
        return false;
    if (front == m_share.sharedWindow)
        return true;
    const int pid = platform::windowPid(m_share.sharedWindow);
    return pid != 0 && platform::windowPid(front) == pid;
}

bool BrowserController::isWindowOfShare(void* window)
{
    if (m_sync.syncType == SYNC_DESKTOP)
        return true;
    return m_share.sharedWindow != nullptr && platform::isWindowOf(window, m_share.sharedWindow);
}
} // namespace tavesk
