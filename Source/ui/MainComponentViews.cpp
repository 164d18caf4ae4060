// The main component's other views (markup and received shares, inline or in windows of their
// own), the named child windows (cameras), the active view and the mouse tracker.
#include "ui/MainComponent.h"
#include "ui/MainComponentMouseTracker.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "framework/Monitors.h"
#include "platform/WindowManager.h"
#include "ui/BaseWindow.h"
#include "ui/ImageComponents.h"
#include "ui/SyncComponent.h"

#include <cmath>

namespace tavesk
{
namespace
{
// Makes, shows and removes the markup, share and camera views, placed inside the main component or
// in windows of their own, and answers which view is active. Windows share one path: they are
// wired to report keys and minimising, shown, compared with the monitor's space, and resized
// briefly to settle their layout. The view host supplies the markup and camera windows and the
// state of the share, from which getActiveView chooses. For a sent share, a tracker can sample the
// pointer on a timer and report it to the host.
constexpr const char* ownCameraName = "My Camera";
constexpr int defaultCameraWidth = 320;
constexpr double defaultCameraRatio = 0.75;
// The windows are named as their saved bounds are.
constexpr const char* drawWindowName = "Draw";
constexpr const char* syncWindowName = "Sync";
constexpr int zoomTopLeftButton = 4;

/** The least a markup or share view shows: its picture at the top-left. The markup and sync
    subsystems give these views their own content. */
class PictureView : public Component
{
public:
    explicit PictureView(const String& name) : Component(name) { addAndMakeVisible(m_picture); }
    BaseImageComponent& getPicture() noexcept { return m_picture; }

private:
    BaseImageComponent m_picture;
};

// W's bounds one pixel larger and back, so that it and its content lay out at their final size.
void nudgeSize(Component& window)
{
    // Setting bounds of the same size would trigger no new layout, so the size has to change for
    // real: 800 x 600 goes to 801 x 601 and back, which lays the content out twice.
    const auto bounds = window.getBounds();
    window.setBounds(bounds.withSize(bounds.getWidth() + 1, bounds.getHeight() + 1));
    window.setBounds(bounds);
}

String fitHintText(const String& windowName)
{
    return "The " + windowName
           + " window cannot fit inside this display.\nUse the Zoom Out button to show the entire window.";
}

// Two settings must agree. The general one, "prompts", counts as off when it is not stored, while
// the one for a single hint counts as on, so hint 7 is silenced by a stored "hint7" of 0.
bool hintsAllowed(AppServices* app, int hintId)
{
    return app != nullptr && app->getIntSetting("prompts", 0) != 0
           && app->getIntSetting("hint" + String(hintId), 1) != 0;
}

// The application's report of a view it could not make; the program goes on without the view.
void reportAllocationFailure(AppServices* app, const String& text)
{
    if (app != nullptr)
        app->reportProblem(text);
    else
        debugLog(text);
}
} // namespace

Component* MainComponent::getDrawComponent() const noexcept
{
    // A separate window takes precedence over the inline view when both exist.
    if (m_drawWindow != nullptr)
        return m_drawWindow->getContentComponent();
    return m_drawView.get();
}

// Tells whether the window is no larger than the usable space of the monitor under the centre of
// the reference, which may be a different component. On a 1920 x 1040 area, a 2000 x 900 window
// fails by its width alone. Position plays no part, and if no monitor is found the answer is true.
bool MainComponent::checkFit(Component& window, const Component& reference, int hintId, const String& windowName)
{
    const auto area = reference.getScreenBounds();
    const Point<int> centre(area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
    const auto* monitor = framework::findMonitor(framework::getMonitors(), centre);
    if (monitor == nullptr)
        return true;
    const auto user = monitor->userArea.isEmpty() ? monitor->totalArea : monitor->userArea;
    if (window.getWidth() <= user.getWidth() && window.getHeight() <= user.getHeight())
        return true;
    // The hint is optional but the answer is not: a window that is too large gives false even when
    // the user has turned hints off. The text travels as a new String with its own deleter.
    if (hintsAllowed(m_services, hintId))
        // The window stays with its owner: no deleter for data2.
        postMessage(new VQMessage(showPromptMessageId, hintId, 2, new String(fitHintText(windowName)), &window,
                                  attachmentDeleterFor<String>(), nullptr));
    return false;
}

//==============================================================================
Component* MainComponent::showDrawComponent(const Image& picture)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (auto* page = dynamic_cast<Component*>(m_browser.get()))
        page->setVisible(false);
    if (m_syncView != nullptr)
        m_syncView->setVisible(false);

    auto view = std::make_unique<PictureView>(drawWindowName);
    // Over a received share the picture is stretched to fill its whole area, whatever its
    // proportions. Without one it keeps the default placement.
    if (m_syncView != nullptr)
        view->getPicture().setImage(picture, RectanglePlacement::fillDestination);
    else
        view->getPicture().setImage(picture);
    // The picture must be set before this move, since the local pointer is empty afterwards.
    // Assigning also destroys an earlier markup view.
    m_drawView = std::move(view);
    addAndMakeVisible(*m_drawView);
    resized();
    return m_drawView.get();
}

BaseWindow* MainComponent::createDrawWindow(const Image& picture)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // The old window goes first, so a null result from this method means that no markup window
    // exists any more.
    m_drawWindow.reset();
    if (m_viewHost == nullptr)
        return nullptr;
    m_drawWindow = m_viewHost->makeDrawWindow(picture, { 0, 0, picture.getWidth(), picture.getHeight() });
    if (m_drawWindow == nullptr)
        return nullptr;
    // Wired before it is shown, so that a key or a minimising reported early already has a
    // receiver.
    wireWindowReports(*m_drawWindow);
    m_drawWindow->setVisible(true);
    m_drawWindow->toFront(true);
    m_drawWindow->setAlwaysOnTop(true);
    checkFit(*m_drawWindow, *m_drawWindow, AppServices::windowDoesNotFitHint, drawWindowName);
    if (m_syncWindow != nullptr)
        m_syncWindow->setVisible(false);
    nudgeSize(*m_drawWindow);
    return m_drawWindow.get();
}

void MainComponent::deleteDrawWindow()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // The member is emptied before the window is destroyed, so anything that calls
    // getDrawHostWindow during the deletion gets the main window and not a half-destroyed one.
    auto window = std::move(m_drawWindow);
    window.reset();
}

Component* MainComponent::getDrawHostWindow() const
{
    if (m_drawWindow != nullptr)
        return m_drawWindow.get();
    return getMainWindow();
}

Component* MainComponent::showSyncComponent(const Image& picture)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* page = dynamic_cast<Component*>(m_browser.get());
    std::unique_ptr<SyncComponent> view;
    try
    {
        // The new view starts at the page's bounds, or at the whole local area when the browser is
        // not a component.
        view = std::make_unique<SyncComponent>(m_owner, page != nullptr ? page->getBounds() : getLocalBounds(), this);
        view->setPicture(picture);
    }
    catch (const std::bad_alloc&)
    {
        reportAllocationFailure(m_services, "Not enough memory to create receive Sync component");
        return nullptr;
    }
    // The page is hidden only once the new view exists. If memory runs out above, the page stays
    // visible and an earlier share view stays in place.
    if (page != nullptr)
        page->setVisible(false);
    m_syncView = std::move(view);
    addAndMakeVisible(*m_syncView);
    resized();
    return m_syncView.get();
}

void MainComponent::removeSyncComponent()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Cleared before it goes, so nothing reached during its deletion finds it.
    auto view = std::move(m_syncView);
    view.reset();
    if (auto* page = dynamic_cast<Component*>(m_browser.get()))
        page->setVisible(true);
    resized();
}

BaseWindow* MainComponent::createSyncWindow(Rectangle<int> viewport, const Image& picture)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_syncWindow.reset();
    try
    {
        m_syncWindow = std::make_unique<SyncWindow>(picture, viewport, this);
        wireWindowReports(*m_syncWindow);
    }
    catch (const std::bad_alloc&)
    {
        reportAllocationFailure(m_services, "Not enough memory to create receive Sync window");
        return nullptr;
    }
    m_syncWindow->setVisible(true);
    m_syncWindow->toFront(true);

    // Scrolling to the top-left corner is for the browser of a Mac sharer, whose picture starts
    // scrolled.
    const bool zoomTopLeft =
        m_viewHost != nullptr && m_viewHost->getSyncType() == 0 && m_viewHost->getSharerPlatform().contains("OSX");
    if (auto* button = m_syncWindow->getTitleButtons()[zoomTopLeftButton])
        button->setEnabled(zoomTopLeft);

    // The monitor is chosen by where the main component is, not by where the new window opened.
    const auto area = getScreenBounds();
    const Point<int> centre(area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
    if (const auto* monitor = framework::findMonitor(framework::getMonitors(), centre))
    {
        const auto user = monitor->userArea.isEmpty() ? monitor->totalArea : monitor->userArea;
        // Only the position changes; the size is kept. The fit check that follows therefore still
        // sees a window that is too large and can post its hint.
        if (m_syncWindow->getWidth() > user.getWidth() || m_syncWindow->getHeight() > user.getHeight())
            m_syncWindow->setBounds(0, 0, m_syncWindow->getWidth(), m_syncWindow->getHeight());
    }
    checkFit(*m_syncWindow, *this, AppServices::syncWindowDoesNotFitHint, syncWindowName);
    nudgeSize(*m_syncWindow);
    return m_syncWindow.get();
}

void MainComponent::deleteSyncWindow()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto window = std::move(m_syncWindow);
    window.reset();
}

Component* MainComponent::getSyncComponent() const
{
    if (m_syncWindow != nullptr)
        return m_syncWindow->getContentComponent();
    return m_syncView.get();
}

//==============================================================================
Rectangle<int> MainComponent::cameraWindowBounds(int maxCameraWidth, const String& cameraRatio)
{
    // A width or ratio that gives no window keeps the camera usable at the built-in size.
    const int width = maxCameraWidth > 0 ? jmin(maxCameraWidth, BaseWindow::maximumSize) : defaultCameraWidth;
    auto ratio = (double) (float) cameraRatio.trim().getDoubleValue();
    // The finite test is needed because a NaN makes both comparisons false and would slip through.
    // The last condition bounds the height, as the width was bounded above.
    if (!std::isfinite(ratio) || ratio <= 0.0 || (double) width * ratio > BaseWindow::maximumSize)
        ratio = defaultCameraRatio;
    // A tiny ratio would round down to no height at all: 320 times 0.001 is 0.32, which becomes 0
    // and is raised to 1.
    const int height = jmax(1, (int) ((float) width * (float) ratio));
    return { 0, 0, width, height };
}

BaseWindow* MainComponent::createCameraWindow(const String& name, int mode, int titleButtons)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_viewHost == nullptr)
        return nullptr;
    const auto configuration = currentConfiguration();
    const auto bounds =
        cameraWindowBounds(configuration->getInt("MAXCAMERAWIDTH"), configuration->getString("CAMERARATIO"));
    auto window = m_viewHost->makeCameraWindow(name, mode, bounds, titleButtons);
    if (window == nullptr)
        return nullptr;
    wireWindowReports(*window);

    window->setVisible(true);
    window->toFront(true);
    window->setAlwaysOnTop(false);
    checkFit(*window, *window, AppServices::windowDoesNotFitHint, "Camera");
    nudgeSize(*window);

    if (name == ownCameraName)
    {
        // Only the position is taken from the saved bounds; the window keeps the size it has.
        const auto saved =
            Rectangle<int>::fromString(m_services != nullptr ? m_services->getSetting(ownCameraName) : String());
        window->setTopLeftPosition(saved.getPosition());
    }
    else if (!m_childWindows.isEmpty())
    {
        const auto* peer = getMainWindow() != nullptr ? getMainWindow()->getPeer() : nullptr;
        const int d = (int) (getSquareScaling() * ::tavesk::getWindowScale(peer));
        // The new window is not in the list yet, so the last entry is the camera made before it.
        // With a step of 30, a predecessor at (200, 100) puts this one at (230, 130). Adding the
        // window earlier would make it follow itself.
        window->setTopLeftPosition(m_childWindows.getLast()->getPosition() + Point<int>(d, d));
    }
    // The list takes over ownership here; the returned pointer is only borrowed and dies with
    // closeWindow or closeAllChildWindows.
    return static_cast<BaseWindow*>(m_childWindows.add(window.release()));
}

void MainComponent::sendKeyboardKey(const String& key)
{
    if (m_controller == nullptr)
        return;
    JsonObject payload;
    payload["key"] = key.toStdString();
    m_controller->sendMessage("Keyboard", payload, "/vq");
}

void MainComponent::wireWindowReports(BaseWindow& window)
{
    // Both callbacks hold a plain pointer to this component, so a wired window must not outlive
    // it. The controller and the view host are looked up at each report, so either may be absent
    // by then.
    window.onKeyboardKey = [this](const String& key) { sendKeyboardKey(key); };
    window.onMinimisationChanged = [this](bool isNowMinimised)
    {
        if (m_viewHost != nullptr)
            m_viewHost->windowMinimisationChanged(isNowMinimised);
    };
}

Component* MainComponent::findWindow(const String& name) const
{
    // The names must match exactly, and of several windows with one name the earliest made is
    // found.
    for (auto* window : m_childWindows)
        if (window->getName() == name)
            return window;
    return nullptr;
}

void MainComponent::closeWindow(const String& name)
{
    // An unknown name does nothing. Pointers to the closed window kept elsewhere are invalid
    // afterwards.
    TAVESK_ASSERT_MESSAGE_THREAD();
    // The list gives back its storage once less than half of it is used.
    if (auto* window = findWindow(name))
        m_childWindows.removeObject(window);
}

void MainComponent::closeAllChildWindows()
{
    // The last made goes first.
    while (!m_childWindows.isEmpty())
        m_childWindows.removeLast();
}

//==============================================================================
Component* MainComponent::getActiveView()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* page = dynamic_cast<Component*>(m_browser.get());
    if (m_viewHost != nullptr)
    {
        // The order of these tests is the order of precedence: markup first, then a received
        // share, then a sent one. A branch returns its view even when that is null, and does not
        // fall back to the page.
        if (m_viewHost->isMarkupActive())
            return m_drawWindow != nullptr ? m_drawWindow->getContentComponent() : m_drawView.get();
        if (m_viewHost->isShareReceived())
        {
            if (m_viewHost->getSyncType() == 1)
                return m_syncView.get();
            return m_syncWindow != nullptr ? m_syncWindow->getContentComponent() : nullptr;
        }
        if (m_viewHost->isShareSent())
        {
            switch (m_viewHost->getSyncType())
            {
                case 1:
                    return page;
                case 2:
                    return this;
                default:
                    // Null until startMouseTracker has been called.
                    return m_mouseTracker.get();
            }
        }
    }
    // Reached when no branch above has returned, so asking for the active view has a side effect:
    // it ends the tracking. A tracker pointer from an earlier call must not be kept.
    m_mouseTracker.reset();
    return page;
}

void MainComponent::startMouseTracker(void* sharedWindow)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Assignment alone would build the new tracker while the old one still existed. This reset
    // ends the old one and its timer first.
    m_mouseTracker.reset();
    m_mouseTracker = std::make_unique<MouseTracker>(*this, sharedWindow);
}

MainComponent::MouseTracker::MouseTracker(MainComponent& owner, void* sharedWindow)
    : Component("MouseTracker"), m_owner(owner), m_sharedWindow(sharedWindow)
{
    startTimer(intervalMs);
}

MainComponent::MouseTracker::~MouseTracker()
{
    stopTimer();
}

void MainComponent::MouseTracker::timerCallback()
{
    // Fetched anew at each tick, since the host may be gone between two samples.
    auto* host = m_owner.getViewHost();
    if (host == nullptr || host->areRemoteButtonsDown() || host->isMarkupActive())
        return;
    const auto area = host->getCaptureRect();
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    const auto pointer = platform::pointerPosition();
    if (!pointer.has_value() || !area.contains(*pointer))
        return;
    const auto offset = *pointer - area.getPosition();
    // The comparison uses the unscaled offset, which is also what getLastOffset returns.
    if (offset == m_lastOffset)
        return;
    m_lastOffset = offset;
    // Scaling comes last and affects only what is sent. With the area at (100, 50), the pointer at
    // (300, 250) and a scale of 2, the offset is (200, 200) and the host receives (100, 100).
    const float scale = ::tavesk::getWindowScale(m_owner.getPeer());
    host->sendPointerMove((float) offset.x / scale, (float) offset.y / scale);
}
} // namespace tavesk
