// The sharing side of the session: what is shared, the first capture, and on every tick where a
// frame is due the check of the shared window (moves, resizes, pause and resume, the window gone)
// and the capture of the next frame.
#include "session/SessionShare.h"
#include "markup/DrawController.h"

#include "session/ControllerMessageIds.h"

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
#include "sync/Sync.h"
#include "sync/SyncWire.h"
#include "ui/MainComponent.h"

#include <unistd.h>

namespace tavesk
{
namespace
{
constexpr int syncButton = 7;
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

// Where a component is on the screen as the X server has its window. The framework moves its
// idea of a window's place on the window manager's notices, and a move by the window manager
// has been seen to leave it at the old place for good: the share would go on capturing there.
Rectangle<int> placeOnScreen(const Component& component)
{
    const auto bounds = component.getScreenBounds();
    auto* peer = component.getPeer();
    const auto placed = peer != nullptr ? platform::windowRect(peer->getNativeHandle()) : Rectangle<int>();
    if (placed.isEmpty())
        return bounds;
    return bounds + (placed.getPosition() - peer->getBounds().getPosition());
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

SessionShare::SessionShare(MainComponent& mainComponent, AppServices& services, Sync& screenSync, Host& host,
                           MessageListener& session)
    : m_mainComponent(mainComponent), m_services(services), m_screenSync(screenSync), m_host(host), m_session(session)
{
}

SessionShare::~SessionShare() = default;

Array<void*> SessionShare::enumShareableWindows()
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

const Array<void*>& SessionShare::refreshShareableWindows()
{
    m_shareableWindows = platform::isWaylandSession() ? Array<void*>() : enumShareableWindows();
    return m_shareableWindows;
}

Array<void*> SessionShare::excludedWindows() const
{
    Array<void*> exclude(CursorImageComponent::getWindowHandles());
    for (auto* window : m_host.getPrivateWindows())
        exclude.addIfNotAlreadyThere(window);
    return exclude;
}

std::unique_ptr<CaptureImage> SessionShare::captureSharedArea(Rectangle<int> area, Rectangle<int>& viewport)
{
    const float scale = jmax(0.01f, framework::getDisplayScaleAt(area.getCentre()));
    viewport = { 0, 0, (int) ((float) area.getWidth() / scale), (int) ((float) area.getHeight() / scale) };
    if (viewport.isEmpty())
        return nullptr;
    auto* cast = m_host.getSyncType() == SYNC_DESKTOP ? m_screenCast.get() : nullptr;
    auto capture = std::make_unique<CaptureImage>(viewport.getWidth(), viewport.getHeight(), cast);
    Array<void*> share;
    if (m_host.getSyncType() == 0 && m_sharedWindow != nullptr)
    {
        share.add(m_sharedWindow);
        enumThreadWindows(share);
    }
    if (capture->captureScreen(area, share, excludedWindows(), false))
        capture->copyMagnifierImage();
    return capture;
}

void SessionShare::stopStarting()
{
    m_startRetries = 0;
    m_sharedWindow = nullptr;
    if (auto* sync = m_mainComponent.getToolbarButton(syncButton))
        sync->setToggleState(false, dontSendNotification);
    if (auto* draw = m_mainComponent.getToolbarButton(DrawController::drawButton))
        draw->setVisible(true);
    m_host.setStatusBits(0, sharingStatusBit);
    Component* parent = &m_mainComponent;
    m_services.showMessageBoxAsync(MessageBoxIconType::WarningIcon, "Sync Error", syncErrorText, {}, parent, nullptr);
}

void SessionShare::startSending(int choice)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // A start that waits comes back here; one that never gets its window in front ends.
    const auto retry = [this, choice]
    {
        if (++m_startRetries > maxStartRetries)
        {
            debugLog("startSending: the shared window did not come to the front");
            stopStarting();
            return;
        }
        m_waitingChoice = choice;
        new PostDelay(&m_session, STARTSYNCSEND, retryDelayMs, choice, startRetry);
    };

    m_screenSync.tickState().captureRequested = false;
    // What the clipboard holds now stays here: only text copied from now on goes to the viewers,
    // and the user's clipboard is left as it is.
    m_screenSync.tickState().clipboardText = SystemClipboard::getTextFromClipboard();

    m_host.setSyncType(choice);
    if (auto* sync = m_mainComponent.getToolbarButton(syncButton))
        sync->setToggleState(true, dontSendNotification);
    if (auto* draw = m_mainComponent.getToolbarButton(DrawController::drawButton))
        draw->setVisible(false);
    m_host.setStatusBits(sharingStatusBit, 0);

    auto* mainWindow = windowOf(&m_mainComponent);
    const auto mainBounds = m_mainComponent.getScreenBounds();
    const auto offScreen = [&]
    {
        auto* top = m_mainComponent.getTopLevelComponent();
        const auto area = userAreaAt(mainBounds.getCentre());
        if (top != nullptr && !area.isEmpty())
            top->setBounds(
                top->getBounds()
                    .withSize(jmin(top->getWidth(), area.getWidth()), jmin(top->getHeight(), area.getHeight()))
                    .constrainedWithin(area));
        retry();
        new PostDelay(&m_session, WINDOWOFFSCREEN, offScreenHintDelayMs, 0, 0);
    };

    switch (choice)
    {
        case SYNC_DOCUMENT:
        {
            auto* page = m_mainComponent.getBrowserComponent();
            const auto pageBounds = page != nullptr ? page->getScreenBounds() : Rectangle<int>();
            const auto area = userAreaAt(mainBounds.getCentre());
            if (pageBounds.isEmpty() || !area.contains(pageBounds))
                return offScreen();
            m_captureRect = area.getIntersection(pageBounds);
            // The page is drawn in the main window itself.
            m_sharedWindow = mainWindow;
            debugLog("netsync m_captureRect: " + m_captureRect.toString());
            m_mainComponent.toFront(true);
            page->grabKeyboardFocus();
            m_mainComponent.startMouseTracker(m_sharedWindow);
            break;
        }
        case SYNC_BROWSER:
        {
            const auto area = userAreaAt(mainBounds.getCentre());
            if (mainBounds.isEmpty() || !area.contains(mainBounds))
                return offScreen();
            m_mainComponent.grabKeyboardFocus();
            m_sharedWindow = mainWindow;
            m_captureRect = mainBounds;
            m_mainComponent.startMouseTracker(m_sharedWindow);
            break;
        }
        case SYNC_DESKTOP:
            m_captureRect = totalAreaAt(mainBounds.getCentre());
            m_sharedWindow = platform::rootWindow();
            // On a Wayland desktop the X server sees only its own windows: the desktop's screen
            // cast shows the screen or window the user picks in its dialog. Until its first frame
            // the share shows black at the display's size; the frame's size then comes as a resize.
            endScreenCast();
            m_viewOnlyNoticeSent = false;
            if (platform::isWaylandSession())
            {
                m_screenCast = platform::makePortalScreenCast(true);
                if (m_screenCast == nullptr)
                    debugLog("startSending: no screen-cast portal, capturing through X11");
            }
            m_host.injectThroughScreenCast(m_screenCast.get());
            m_mainComponent.startMouseTracker(m_sharedWindow);
            break;
        default:
        {
            m_host.setSyncType(0);
            const int index = choice - 4;
            if (index < 0 || index >= m_shareableWindows.size())
            {
                // The list is filled right before the menu shows, so only a stale choice lands here.
                debugLog("startSending: no shareable window for choice " + String(choice));
                m_startRetries = maxStartRetries;
                return retry();
            }
            m_sharedWindow = m_shareableWindows[index];
            m_captureRect = getVisibleWindowRect(m_sharedWindow);
            auto* front = platform::foregroundWindow();
            if (isWindowHiddenOrMinimized(m_sharedWindow))
            {
                platform::restoreWindow(m_sharedWindow);
                return retry();
            }
            if (front != m_sharedWindow)
            {
                platform::restoreWindow(m_sharedWindow);
                return retry();
            }
            if (m_captureRect.isEmpty())
            {
                stopStarting();
                return;
            }
            break;
        }
    }
    m_startRetries = 0;

    // The first capture. The sync thread reads the capture image: it must not run while the image
    // is replaced (a start while a share runs already).
    if (m_screenSync.isThreadRunning())
        m_screenSync.stopThread(Sync::stopWaitMs);
    Rectangle<int> viewport;
    m_capture = captureSharedArea(m_captureRect, viewport);
    if (m_capture == nullptr)
    {
        // Not a pixel of it at its display's scale: there is nothing to share.
        debugLog("startSending: nothing to capture in " + rectText(m_captureRect));
        stopStarting();
        return;
    }
    m_screenSync.sender().startSync(m_host.getSyncType(), m_capture->getImage(), viewport,
                                    MainComponent::getToolbarHeight(&m_services));
    if (m_host.getSyncType() == 0)
        m_mainComponent.startMouseTracker(m_sharedWindow);

    m_host.startRemoteInput(mainWindow);
    m_sendPaused = false;
    m_screenSync.startTimer(Sync::tickIntervalMs);
}

bool SessionShare::resizeShare(Rectangle<int> newRect, bool logRects)
{
    m_sendPaused = true;
    // The sending loop ends when it next wakes; the rebuild (RESIZESYNC) starts it again.
    m_screenSync.signalThreadShouldExit();
    debugLog(logRects
                 ? "postMessage - RESIZESYNC: old rect: " + rectText(m_captureRect) + ", new rect: " + rectText(newRect)
                 : String("postMessage - RESIZESYNC"));
    m_captureRect = newRect;
    m_session.postMessage(new VQMessage(RESIZESYNC, 0, 0, nullptr, nullptr));
    return true;
}

void SessionShare::pauseSending(bool onlyWhenRequested)
{
    if (m_sendPaused)
        return;
    m_sendPaused = true;
    if (m_pauseLocked || (onlyWhenRequested && !m_screenSync.tickState().captureRequested))
        return;
    JsonObject payload;
    payload["state"] = std::string("enabled");
    m_host.sendEvent("Pause", payload);
}

bool SessionShare::postMessage()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    Array<void*> windowsToShare;
    switch (m_host.getSyncType())
    {
        case 0:
        {
            if (!platform::isWindow(m_sharedWindow))
            {
                debugLog("postMessage - STOPSYNCSEND: the shared window is gone");
                m_session.postMessage(new VQMessage(STOPSYNCSEND, 0, 0, nullptr, nullptr));
                return true;
            }
            // Minimised, hidden, or with nothing of it on the screen (a window manager that restores
            // a window may map it off the screen first and move it in after): the share waits
            // rather than resize to nothing.
            const auto r = getVisibleWindowRect(m_sharedWindow);
            if (r.isEmpty())
            {
                pauseSending(true);
                return true;
            }
            if (r.getWidth() != m_captureRect.getWidth() || r.getHeight() != m_captureRect.getHeight())
                return resizeShare(r, false);
            m_captureRect = r;
            windowsToShare.add(m_sharedWindow);
            enumThreadWindows(windowsToShare);
            break;
        }
        case SYNC_DOCUMENT:
        case SYNC_BROWSER:
        {
            auto* page = m_mainComponent.getBrowserComponent();
            const bool document = m_host.getSyncType() == SYNC_DOCUMENT;
            const auto shown = document ? getVisibleWindowRect(m_sharedWindow) : placeOnScreen(m_mainComponent);
            // A window partly off the screen keeps its place in the picture (the part off the screen
            // is black), so the blocks keep their grid positions.
            if (shown.isEmpty() || !m_mainComponent.isShowing())
            {
                pauseSending(false);
            }
            else
            {
                const auto r = document && page != nullptr ? placeOnScreen(*page) : shown;
                if (r.getWidth() != m_captureRect.getWidth() || r.getHeight() != m_captureRect.getHeight())
                    return resizeShare(r, true);
                m_captureRect = r;
            }
            // The program's own menus are no part of the shared page: no frame while one is open,
            // so the viewers never see one.
            if (document && isOwnPopupMenuShown())
                return m_sendPaused;
            if (!document)
            {
                const auto exclude = CursorImageComponent::getWindowHandles();
                windowsToShare.add(m_sharedWindow);
                for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
                    if (auto* own = ComponentPeer::getPeer(i)->getNativeHandle(); !exclude.contains(own))
                        windowsToShare.addIfNotAlreadyThere(own);
            }
            break;
        }
        default:
            if (bool result = false; m_screenCast != nullptr && checkScreenCast(result))
                return result;
            break;
    }
    const auto alwaysExclude = excludedWindows();
    for (auto* excluded : alwaysExclude)
        windowsToShare.removeAllInstancesOf(excluded);

    if (m_host.getSyncType() != SYNC_DESKTOP)
    {
        if (isInjectionAllowed())
        {
            if (m_sendPaused)
            {
                m_sendPaused = false;
                if (!m_pauseLocked)
                {
                    debugLog("unpause");
                    JsonObject payload;
                    payload["state"] = std::string("disabled");
                    m_host.sendEvent("Pause", payload);
                }
            }
        }
        else if (!m_sendPaused && !isOwnSideWindow(platform::foregroundWindow()))
        {
            debugLog("pause");
            pauseSending(true);
        }
    }
    if (!m_sendPaused && m_capture != nullptr)
    {
        if (m_host.getSyncType() != SYNC_DESKTOP && !windowsToShare.isEmpty())
            enumPopupMenus(windowsToShare, m_captureRect);
        // A capture that fails (the shared window went away meanwhile) brings no new frame.
        if (!m_capture->captureScreen(m_captureRect, windowsToShare, alwaysExclude, false))
            return true;
    }
    return m_sendPaused;
}

void SessionShare::rebuildShare()
{
    // A share stopped meanwhile (the window closed, the user ended it) is not started again.
    if (!m_screenSync.sender().isSending())
        return;
    const auto area = m_captureRect;
    // The new picture is made before the share stops: when it cannot be, the share goes on with
    // the picture it has. The sync thread reads the capture image until the share stops.
    Rectangle<int> viewport;
    auto capture = captureSharedArea(area, viewport);
    if (capture == nullptr)
    {
        // An area with no pixels at its display's scale has nothing to capture: the share stays
        // paused, and a tick that finds the area again asks for the next resize.
        debugLog("RESIZESYNC - nothing to capture: " + rectText(area));
    }
    else if (capture->getImage().isValid())
    {
        m_screenSync.sender().closeServer(false);
        debugLog("RESIZESYNC - " + rectText(area));
        m_capture = std::move(capture);
        m_screenSync.sender().resizeSync(m_capture->getImage(), viewport);
    }
    else
    {
        m_services.reportProblem("Not enough memory to capture image");
    }
    m_screenSync.startTimer(Sync::tickIntervalMs);
}

void SessionShare::shareStopped()
{
    m_sharedWindow = nullptr;
    endScreenCast();
}

bool SessionShare::checkScreenCast(bool& result)
{
    auto& cast = *m_screenCast;
    if (cast.getState() == platform::ScreenCast::State::ended)
    {
        // The user cancelled the dialog, or the desktop ended the cast.
        debugLog("postMessage - STOPSYNCSEND: the screen cast ended");
        m_session.postMessage(new VQMessage(STOPSYNCSEND, 0, 0, nullptr, nullptr));
        result = true;
        return true;
    }
    const auto area = cast.getFrameArea();
    if (area.isEmpty())
        return false;
    if (area.getWidth() != m_captureRect.getWidth() || area.getHeight() != m_captureRect.getHeight())
    {
        result = resizeShare(area, true);
        return true;
    }
    // The pause of a resize ends once the share has the frame's size.
    m_sendPaused = false;
    if (cast.getState() == platform::ScreenCast::State::running && !cast.canControl() && !m_viewOnlyNoticeSent)
    {
        m_viewOnlyNoticeSent = true;
        JsonObject payload;
        payload["id"] = std::string("Popup");
        payload["message"] = std::string(viewOnlyText);
        m_host.sendEvent("Alert", payload);
    }
    return false;
}

void SessionShare::endScreenCast()
{
    if (m_capture != nullptr)
        m_capture->setScreenCast(nullptr);
    m_host.injectThroughScreenCast(nullptr);
    m_screenCast.reset();
}

bool SessionShare::isInjectionAllowed() const
{
    if (m_host.getSyncType() == SYNC_DESKTOP)
        return true;
    auto* front = platform::foregroundWindow();
    if (front == nullptr || m_sharedWindow == nullptr || platform::isDialogWindow(front))
        return false;
    if (front == m_sharedWindow)
        return true;
    const int pid = platform::windowPid(m_sharedWindow);
    return pid != 0 && platform::windowPid(front) == pid;
}

bool SessionShare::isWindowOfShare(void* window) const
{
    if (m_host.getSyncType() == SYNC_DESKTOP)
        return true;
    return m_sharedWindow != nullptr && platform::isWindowOf(window, m_sharedWindow);
}
} // namespace tavesk
