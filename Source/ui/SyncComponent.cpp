/*
 * Takes a viewer's mouse and key events on a received picture, turns them into positions and names
 * the sharer can use, and sends them through the session controller. The view around the picture
 * sizes it from the owner window's scale and zoom, and keeps one scroll position that is saved
 * whenever a scroll bar moves and put back after a resize, a zoom or a new picture. When the
 * picture has a window of its own, that window builds the view first, then hands it the picture,
 * then sizes itself and scrolls, since the later steps read sizes set by the earlier ones. Closing
 * the window only posts a request to the main component.
 */
#include "ui/SyncComponent.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/JsonValue.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/ButtonColours.h"
#include "framework/KeyDescription.h"
#include "framework/Monitors.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
// The title-bar toggles the view reads (BaseWindow's button indices).
constexpr int rightClickButton = 1;
constexpr int scrollTopLeftButton = 4;
constexpr int pauseLabelWidth = 200, pauseLabelHeight = 80;

// Both coordinates are cut toward zero: (101, 50) at a factor of 1.5 gives (151, 75).
Point<int> scaled(Point<int> position, float factor)
{
    return { (int) ((float) position.x * factor), (int) ((float) position.y * factor) };
}
} // namespace

//==============================================================================
SyncImageComponent::SyncImageComponent(SyncComponent& owner, MainComponent* mainComponent)
    : m_owner(owner), m_mainComponent(mainComponent)
{
    setName("SyncImageComponent");
    setWantsKeyboardFocus(true);
}

SyncImageComponent::~SyncImageComponent() = default;

// The controller is tested first because the lock is read through it, and the callers use both
// pointers unchecked once this returns true. A missing view host counts as no markup running, so
// it does not hold input back.
bool SyncImageComponent::inputAllowed() const
{
    if (m_mainComponent == nullptr || m_mainComponent->getController() == nullptr)
        return false;
    if (m_mainComponent->getController()->isInputLocked())
        return false;
    auto* host = m_mainComponent->getViewHost();
    return host == nullptr || !host->isMarkupActive();
}

std::optional<Point<int>> SyncImageComponent::pictureOffset(Point<float> position) const
{
    // These tests also keep the divisions below from dividing by zero. The picture's size is cut
    // to whole pixels first, so a picture narrower than one pixel counts as having none.
    const auto width = (float) getWidth(), height = (float) getHeight();
    const int pictureWidth = (int) m_imageWidth, pictureHeight = (int) m_imageHeight;
    if (width <= 0.0f || height <= 0.0f || pictureWidth <= 0 || pictureHeight <= 0)
        return std::nullopt;
    // The far edge is a position of the view but not a pixel of the picture: the sharer would
    // click just outside what it shares.
    const int x = (int) (jlimit(0.0f, width, position.x) / width * m_imageWidth);
    // With a view 400 wide over a picture 800 wide, x = 100 gives 200, while the right edge, x =
    // 400, gives 800 and is brought back to 799 by the jmin below. The height works the same way.
    const int y = (int) (jlimit(0.0f, height, position.y) / height * m_imageHeight);
    return Point<int>(jmin(x, pictureWidth - 1), jmin(y, pictureHeight - 1));
}

// The right button is tested first, so it wins when both are held. A left press also counts as a
// right one while the owner's right-click toggle is on; the toggle is read anew for each event, so
// it applies to the press and the release separately.
String SyncImageComponent::buttonAction(const MouseEvent& event, const char* left, const char* right) const
{
    const auto mods = event.mods;
    if (mods.isRightButtonDown() || (mods.isLeftButtonDown() && m_owner.isTitleButtonOn(rightClickButton)))
        return right;
    if (mods.isLeftButtonDown())
        return left;
    return {};
}

// Presses and releases are not compared with m_lastSent, so a click that starts and ends on one
// pixel still sends both of its events.
void SyncImageComponent::sendAt(const MouseEvent& event, const String& action)
{
    const auto at = pictureOffset(event.position);
    // A press of neither the left nor the right button names no action a sharer could take.
    if (!at.has_value() || action.isEmpty() || !inputAllowed())
        return;
    m_mainComponent->getController()->sendMouse((float) at->x, (float) at->y, action, true, 0, 0, 0);
}

// Several view positions can fall on one picture pixel when the picture is shown enlarged, so a
// move is sent only when the pixel changes. The starting value of (-1, -1) equals no real offset,
// which lets the first move through.
void SyncImageComponent::moveTo(const MouseEvent& event)
{
    const auto at = pictureOffset(event.position);
    if (!at.has_value() || *at == m_lastSent || !inputAllowed())
        return;
    // Stored only after input was allowed: a move held back by a lock or by markup does not count
    // as sent, and the same pixel can still go out once input is allowed again.
    m_lastSent = *at;
    m_mainComponent->getController()->sendMouse((float) at->x, (float) at->y, "move", true, 0, 0, 0);
}

void SyncImageComponent::mouseMove(const MouseEvent& event)
{
    moveTo(event);
}

// The framework reports movement with a button held as a drag instead of a move, so both handlers
// feed the same path and the sharer sees one stream of moves.
void SyncImageComponent::mouseDrag(const MouseEvent& event)
{
    moveTo(event);
}

void SyncImageComponent::mouseDown(const MouseEvent& event)
{
    sendAt(event, buttonAction(event, "down", "rdown"));
}

void SyncImageComponent::mouseUp(const MouseEvent& event)
{
    // The framework's release still carries the buttons of the press it ends.
    sendAt(event, buttonAction(event, "up", "rup"));
}

void SyncImageComponent::mouseWheelMove(const MouseEvent& event, const MouseWheelDetails& wheel)
{
    if (const auto at = pictureOffset(event.position))
        m_lastSent = *at;
    if (!inputAllowed())
        return;
    // For a wheel event the first two arguments carry the scroll amounts instead of a position.
    // They are divided by the zoom alone, not by the window scale: at zoom 2 a delta of 0.5 is
    // sent as 0.25.
    const float perZoom = 1.0f / m_owner.getMagnify();
    m_mainComponent->getController()->sendMouse(wheel.deltaX * perZoom, wheel.deltaY * perZoom, "wheel", true, 0, 0, 0);
}

bool SyncImageComponent::keyPressed(const KeyPress& key)
{
    const auto description = framework::keyDescription(key);
    if (isDebugLogging())
        debugLog("SyncImageComponent::keyPressed:desc: " + description + ", keycode: " + String(key.getKeyCode()));
    // Only the lock is tested here, not markup, because Escape has to get past this point while
    // markup runs. A locked viewer's Escape stops here too and does not end markup.
    if (m_mainComponent == nullptr || m_mainComponent->getController() == nullptr
        || m_mainComponent->getController()->isInputLocked())
        return true;

    const auto mods = key.getModifiers();
    // A plain Escape is kept on this side even when no markup is running. With Shift, Ctrl or Alt
    // held it goes on as an ordinary key.
    if (key.isKeyCode(KeyPress::escapeKey) && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        if (auto* host = m_mainComponent->getViewHost())
            host->endMarkup();
        return true;
    }
    // The full test now adds markup, so other keys typed during markup are swallowed and not sent.
    if (description.isEmpty() || !inputAllowed())
        return true;
    JsonObject payload;
    payload["key"] = MainComponent::keyDescriptionToAction(description).toStdString();
    m_mainComponent->getController()->sendMessage("Keyboard", payload, "/vq");
    return true;
}

//==============================================================================
SyncComponent::SyncComponent(Component* owner, Rectangle<int> area, MainComponent* mainComponent)
    : m_owner(owner), m_area(area)
{
    setName("SyncComponent");
    m_viewport = std::make_unique<Viewport>("viewport");
    // Both bars report to scrollBarMoved, which keeps m_scrollPosition in step with what the user
    // scrolls to.
    m_viewport->getVerticalScrollBar().addListener(this);
    m_viewport->getHorizontalScrollBar().addListener(this);
    addAndMakeVisible(*m_viewport);

    m_imageComponent = std::make_unique<SyncImageComponent>(*this, mainComponent);
    // The false leaves ownership with m_imageComponent; otherwise the viewport would delete the
    // picture as well.
    m_viewport->setViewedComponent(m_imageComponent.get(), false);

    // The view starts where the owner's bounds say the shared viewport lies in the picture.
    if (const auto* window = getOwnerWindow())
    {
        const auto bounds = window->getScaledBounds();
        m_viewport->setViewPosition(bounds.getX(), bounds.getY());
        m_scrollPosition = window->getInitialBounds().getPosition();
    }

    m_pauseLabel = std::make_unique<Label>("Label component");
    m_pauseLabel->setText(pausedText, dontSendNotification);
    m_pauseLabel->setColour(Label::textColourId, currentConfiguration()->getColour("LABELTEXT"));
    m_pauseLabel->setColour(Label::backgroundColourId, Colours::white);
    m_pauseLabel->setSize(pauseLabelWidth, pauseLabelHeight);
    m_pauseLabel->setJustificationType(Justification::centred);
    // Added as a child but left hidden until showPaused turns it on.
    addChildComponent(*m_pauseLabel);

    // This comes last because it can call resized(), which uses the viewport and the picture
    // component without testing them for null.
    setBounds(area);
}

// The listeners go while the scroll bars still exist, and the picture is taken out of the viewport
// before it is deleted, so that the viewport does not keep hold of a deleted component.
SyncComponent::~SyncComponent()
{
    m_pauseLabel.reset();
    m_viewport->getVerticalScrollBar().removeListener(this);
    m_viewport->getHorizontalScrollBar().removeListener(this);
    m_viewport->setViewedComponent(nullptr, false);
    m_imageComponent.reset();
    m_viewport.reset();
}

// The layout is run by hand because a new picture can change the zoomed size while the view's own
// bounds stay the same, in which case the framework would not call resized().
void SyncComponent::setPicture(const Image& picture)
{
    m_imageComponent->setImage(picture, RectanglePlacement::stretchToFit);
    resized();
}

// Gives null for a missing owner as well as for one of another type; the scale, zoom and toggle
// getters build their defaults on that.
BaseWindow* SyncComponent::getOwnerWindow() const
{
    return dynamic_cast<BaseWindow*>(m_owner);
}

float SyncComponent::getWindowScale() const
{
    const auto* window = getOwnerWindow();
    return window != nullptr ? window->getWindowScale() : 1.0f;
}

float SyncComponent::getMagnify() const
{
    const auto* window = getOwnerWindow();
    return window != nullptr ? window->getMagnify() : 1.0f;
}

bool SyncComponent::isTitleButtonOn(int index) const
{
    const auto* window = getOwnerWindow();
    const auto* button = window != nullptr ? window->getTitleButtons()[index] : nullptr;
    return button != nullptr && button->getToggleState();
}

// Follows the picture's own size, not the view's: 800 by 600 at scale 1.5 and zoom 0.5 gives 600
// by 450.
Rectangle<int> SyncComponent::zoomedSize() const
{
    const float s = getWindowScale(), m = getMagnify();
    return { (int) (m * s * m_imageComponent->getImageWidth()), (int) (s * m_imageComponent->getImageHeight() * m) };
}

// A picture without a size would ask for a content area of zero, so each side is kept to at least
// 1. Without a BaseWindow as owner nothing happens, and an inline view keeps the bounds it was
// given.
void SyncComponent::setOwnerContentSize(int width, int height)
{
    if (auto* window = getOwnerWindow())
        window->setContentComponentSize(jmax(1, width), jmax(1, height));
}

// The title-bar toggle wins over the remembered position. Otherwise a remembered (100, 40) at
// scale 2 puts the view at (200, 80).
void SyncComponent::scrollToRemembered()
{
    if (isTitleButtonOn(scrollTopLeftButton))
        m_viewport->setViewPosition(0, 0);
    else
        m_viewport->setViewPosition(scaled(m_scrollPosition, getWindowScale()));
}

void SyncComponent::resized()
{
    m_viewport->setBounds(m_viewport->getX(), m_viewport->getY(), getWidth(), getHeight());
    const auto size = zoomedSize();
    // The picture gets its size before the scroll below, because the viewport limits a scroll
    // position to the size of what it shows.
    m_imageComponent->setBounds(m_imageComponent->getX(), m_imageComponent->getY(), size.getWidth(), size.getHeight());
    scrollToRemembered();
}

void SyncComponent::handleCommandMessage(int commandId)
{
    switch (commandId)
    {
        case BaseWindow::windowResizedCommandId:
        {
            const auto& picture = *m_imageComponent;
            // The picture component's size already includes scale and zoom. Nothing is done when
            // the view fits inside it on both axes, which also ends any further round once the
            // window has been shrunk.
            if (getWidth() <= picture.getWidth() && getHeight() <= picture.getHeight())
                return;
            // Each axis is shrunk separately, so that no empty margin shows beside the picture: a
            // view of 1000 by 500 over a picture of 800 by 600 becomes 800 by 500. The sizes are
            // read again for the second test because the first call may have changed them.
            if (getWidth() > picture.getWidth())
                setOwnerContentSize(picture.getWidth(), getHeight());
            if (getHeight() > picture.getHeight())
                setOwnerContentSize(getWidth(), picture.getHeight());
            return;
        }
        case BaseWindow::zoomInCommandId:
        case BaseWindow::zoomOutCommandId:
        {
            // The zoom is read from the owner, so both directions share these steps and rely on
            // the owner having changed its zoom before sending the command.
            const auto size = zoomedSize();
            setOwnerContentSize(size.getWidth(), size.getHeight());
            m_imageComponent->setBounds(m_imageComponent->getX(), m_imageComponent->getY(), size.getWidth(),
                                        size.getHeight());
            // Scrolling comes last because the window resize above can run resized(), which places
            // the view by the window scale alone. A remembered (100, 40) at scale 1 and zoom 2
            // gives (200, 80).
            m_viewport->setViewPosition(scaled(m_scrollPosition, getWindowScale() * getMagnify()));
            return;
        }
        case BaseWindow::scrollTopLeftCommandId:
            scrollToRemembered();
            return;
        default:
            return;
    }
}

// Both bars end up here, so the arguments are ignored and the two coordinates are read from the
// viewport together. They are stored divided by the window scale: a view at 151 with scale 1.5 is
// remembered as 100.
void SyncComponent::scrollBarMoved(ScrollBar*, double)
{
    const float s = getWindowScale();
    const auto view = m_viewport->getViewPosition();
    m_scrollPosition = { (int) ((float) view.x / s), (int) ((float) view.y / s) };
}

void SyncComponent::showPaused(bool paused)
{
    if (paused)
    {
        m_imageComponent->setAlpha(pausedOpacity);
        // Centred by the view's size at this moment: the label of 200 by 80 in a view of 800 by
        // 600 goes to (300, 260).
        m_pauseLabel->setTopLeftPosition(getWidth() / 2 - m_pauseLabel->getWidth() / 2,
                                         getHeight() / 2 - m_pauseLabel->getHeight() / 2);
        m_pauseLabel->setVisible(true);
        // The false brings the label forward without giving it the keyboard focus.
        m_pauseLabel->toFront(false);
    }
    else
    {
        m_pauseLabel->setVisible(false);
        m_imageComponent->setAlpha(1.0f);
    }
}

void SyncComponent::setPictureWhole(bool whole)
{
    // Until then what lies behind shows through; while paused the framework paints it anyway,
    // since the picture is then translucent.
    m_imageComponent->setOpaque(whole);
}

//==============================================================================
SyncWindow::SyncWindow(const Image& picture, Rectangle<int> viewport, MainComponent* mainComponent)
    : BaseWindow("Sync Window", currentConfiguration()->getColour("WINDOWBACKGROUND"),
                 DocumentWindow::minimiseButton | DocumentWindow::closeButton, viewport,
                 zoomInTitleButton | zoomOutTitleButton | scrollTopLeftTitleButton,
                 mainComponent != nullptr ? mainComponent->getServices() : nullptr),
      m_mainComponent(mainComponent)
{
    const auto bounds = getScaledBounds();
    // The view finds its scale and bounds by casting this window to BaseWindow, which works here
    // because the base part is already built.
    m_syncComponent = std::make_unique<SyncComponent>(this, bounds, mainComponent);
    // The window does not own its content, since m_syncComponent does, and the false keeps it from
    // taking on the content's size; the size is set explicitly below.
    setContentNonOwned(m_syncComponent.get(), false);
    m_syncComponent->setPicture(picture);

    setContentComponentSize(jmax(1, bounds.getWidth()), jmax(1, bounds.getHeight()));
    const float s = getWindowScale();
    if (bounds.getX() != 0 || bounds.getY() != 0)
    {
        // A picture shown from an offset has its scroll bars in the window as well.
        const int bar = m_syncComponent->getViewport().getScrollBarThickness();
        // The bar's thickness is added so that the scroll bars do not cover the shared part. A
        // viewport of 400 by 300 at scale 2 with bars of 8 needs a content area of 808 by 608.
        const int width = (int) ((float) viewport.getWidth() * s) + bar;
        const int height = (int) ((float) viewport.getHeight() * s) + bar;
        setContentComponentSize(width, height);
        setInitialBounds({ (int) (s * (float) viewport.getX()), (int) ((float) viewport.getY() * s), width, height });
    }
    else if (isDebugLogging())
    {
        debugLog("SyncWindow::SyncWindow: " + bounds.toString() + " " + String(s));
    }

    // Scrolled again now that the picture and the window have their sizes; the view's constructor
    // did this before the picture had any.
    m_syncComponent->getViewport().setViewPosition(bounds.getX(), bounds.getY());
    // A window still at (0, 0) is taken as not yet placed and is centred on the monitor under its
    // middle, or by the framework's own rule when no monitor is found.
    if (getX() == 0 && getY() == 0)
    {
        const auto* monitor = framework::findMonitor(framework::getMonitors(), getScreenBounds().getCentre());
        if (monitor != nullptr)
        {
            const auto area = monitor->userArea.isEmpty() ? monitor->totalArea : monitor->userArea;
            setCentrePosition(area.getCentre());
        }
        else
        {
            centreWithSize(getWidth(), getHeight());
        }
    }
}

SyncWindow::~SyncWindow()
{
    // The content is detached before it is deleted, so the window never points at a deleted
    // component.
    clearContentComponent();
    m_syncComponent.reset();
}

void SyncWindow::closeButtonPressed()
{
    // Without a main component there is nobody to ask, and the window stays open.
    if (m_mainComponent == nullptr)
        return;
    // Posted, not called directly, so the request is handled after this handler has returned and
    // the window is not deleted in the middle of its own click.
    m_mainComponent->postMessage(new VQMessage(stopSyncMessageId, 0, 0, nullptr, nullptr));
    if (auto* button = m_mainComponent->getToolbarButton(syncButtonIndex))
    {
        // The button changes at once and does not wait for the session to act on the message.
        framework::setStandby(*button, true);
        button->repaint();
    }
}

void SyncWindow::minimisationStateChanged(bool isNowMinimised)
{
    debugLog("SyncWindow: " + String(isNowMinimised ? "minimised" : "restored"));
    reportMinimisationToSession(isNowMinimised);
}
} // namespace tavesk
