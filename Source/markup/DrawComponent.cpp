/*
 * Shows the markup overlay in a scrolling viewport, sized from its picture and the scale and zoom
 * of the window around it. The view works inline or as the content of a separate window, and the
 * test whether m_owner is itself a BaseWindow tells the two apart: zoom, stored scroll position
 * and content size apply just to the separate window, while the scale is also found through the
 * top-level component. Layout and window commands both take their measure from getZoomedSize().
 * Escape and the close button end nothing themselves; they post DRAWOFF to the controller.
 */
#include "markup/DrawComponent.h"

#include "core/AppServices.h"
#include "core/Configuration.h"
#include "core/VQMessage.h"
#include "markup/DrawController.h"

namespace tavesk
{
namespace
{
// Called while DrawWindow's base class is being constructed, so it uses nothing of the window.
// White serves when there is no configuration.
Colour windowBackground()
{
    const auto configuration = currentConfiguration();
    return configuration != nullptr ? configuration->getColour("WINDOWBACKGROUND") : Colours::white;
}
} // namespace

DrawComponent::DrawComponent(Component* owner, DrawController& controller) : m_owner(owner), m_controller(controller)
{
    setName("DrawComponent");
    m_viewport = std::make_unique<Viewport>("viewport");
    m_viewport->getHorizontalScrollBar().addListener(this);
    m_viewport->getVerticalScrollBar().addListener(this);
    addAndMakeVisible(*m_viewport);
    m_imageComponent = std::make_unique<DrawImageComponent>(*this, controller);
    // The false leaves ownership with m_imageComponent, so the viewport does not delete the
    // overlay too.
    m_viewport->setViewedComponent(m_imageComponent.get(), false);
}

DrawComponent::~DrawComponent()
{
    // The scroll bars belong to the viewport, so listening has to end before the viewport is
    // deleted.
    m_viewport->getHorizontalScrollBar().removeListener(this);
    m_viewport->getVerticalScrollBar().removeListener(this);
    m_viewport->setViewedComponent(nullptr, false);
    m_imageComponent.reset();
    m_viewport.reset();
}

BaseWindow* DrawComponent::ownerWindow() const
{
    if (m_owner == nullptr)
        return nullptr;
    if (auto* window = dynamic_cast<BaseWindow*>(m_owner))
        return window;
    // An inline owner is an ordinary component, so its window is looked up at the top of the
    // hierarchy. The result is null when that is no BaseWindow, and the scale then reads as 1.0.
    return dynamic_cast<BaseWindow*>(m_owner->getTopLevelComponent());
}

float DrawComponent::getWindowScale() const
{
    const auto* window = ownerWindow();
    return window != nullptr ? window->getWindowScale() : 1.0f;
}

float DrawComponent::getMagnify() const
{
    // Inline, the page area is the main window's own size: its zoom belongs to the window, not here.
    const auto* window = dynamic_cast<BaseWindow*>(m_owner);
    return window != nullptr ? window->getMagnify() : 1.0f;
}

// An 800 x 600 overlay at scale 1.5 and zoom 2 gives 2400 x 1800. Fractions are cut off, and the
// position is always (0, 0).
Rectangle<int> DrawComponent::getZoomedSize() const
{
    const float scale = getWindowScale(), magnify = getMagnify();
    return { (int) (magnify * (scale * m_imageComponent->getImageWidth())),
             (int) (scale * m_imageComponent->getImageHeight() * magnify) };
}

void DrawComponent::scrollBarMoved(ScrollBar*, double)
{
    // Inline, the view lies in the main window, whose stored bounds size that window and place the
    // next inline share view: only a draw window keeps the position. The scroll bars hold the new position
    // whichever of their listeners, this view or the viewport, hears of it first.
    auto* window = dynamic_cast<BaseWindow*>(m_owner);
    if (window == nullptr)
        return;
    const float scale = getWindowScale();
    const auto stored = window->getInitialBounds();
    // Only the position changes; the stored size is kept. A scroll offset of 300 at scale 1.5 is
    // stored as 200, and the zoom is not divided out.
    window->setInitialBounds(
        stored.withPosition((int) ((float) m_viewport->getHorizontalScrollBar().getCurrentRangeStart() / scale),
                            (int) ((float) m_viewport->getVerticalScrollBar().getCurrentRangeStart() / scale)));
}

void DrawComponent::resized()
{
    m_viewport->setBounds(m_viewport->getX(), m_viewport->getY(), getWidth(), getHeight());
    const auto size = getZoomedSize();
    // The overlay keeps its own position, which is the scroll offset within the viewport, so a
    // resize does not jump back to the top left.
    m_imageComponent->setBounds(m_imageComponent->getX(), m_imageComponent->getY(), size.getWidth(), size.getHeight());
}

bool DrawComponent::keyPressed(const KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape together with Shift, Ctrl or Alt counts as unhandled and is left to other key
    // handlers.
    if (key.getKeyCode() != KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    m_controller.postMessage(new VQMessage(DrawController::DRAWOFF, 1, 0, nullptr, nullptr));
    return true;
}

void DrawComponent::setOwnerContentSize(int width, int height)
{
    if (auto* window = dynamic_cast<BaseWindow*>(m_owner))
        window->setContentComponentSize(jmax(1, width), jmax(1, height));
}

void DrawComponent::handleCommandMessage(int commandId)
{
    const auto size = getZoomedSize();
    switch (commandId)
    {
        case BaseWindow::windowResizedCommandId:
            // Each direction shrinks separately and never grows. A 1000 x 700 view over an 800 x
            // 900 overlay becomes 800 x 700 and scrolls vertically.
            if (getWidth() > size.getWidth())
                setOwnerContentSize(size.getWidth(), getHeight());
            if (getHeight() > size.getHeight())
                setOwnerContentSize(getWidth(), size.getHeight());
            break;
        case BaseWindow::zoomInCommandId:
        case BaseWindow::zoomOutCommandId:
            setOwnerContentSize(size.getWidth(), size.getHeight());
            // Needed besides the content size: without an owning window that call does nothing,
            // and resized() does not run when the view's size stays the same.
            m_imageComponent->setBounds(m_imageComponent->getX(), m_imageComponent->getY(), size.getWidth(),
                                        size.getHeight());
            break;
        default:
            break;
    }
}

//==============================================================================
DrawWindow::DrawWindow(const Image& image, Rectangle<int> bounds, DrawController& controller, AppServices* services)
    : BaseWindow("Draw Window", windowBackground(), DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                 bounds, zoomInTitleButton | zoomOutTitleButton, services),
      m_controller(controller)
{
    m_drawComponent = std::make_unique<DrawComponent>(this, controller);
    const auto scaled = getScaledBounds();
    m_drawComponent->setSize(jmax(1, scaled.getWidth()), jmax(1, scaled.getHeight()));
    // The window neither owns the view nor fits itself to it here; setContentComponentSize() below
    // does the sizing once the picture is set.
    setContentNonOwned(m_drawComponent.get(), false);
    m_drawComponent->getDrawImageComponent()->setImage(image);
    setContentComponentSize(jmax(1, scaled.getWidth()), jmax(1, scaled.getHeight()));
    m_drawComponent->getViewport().setViewPosition(0, 0);
    // Only a window at exactly (0, 0) is centred; one at (0, 40) stays where it is.
    if (getX() == 0 && getY() == 0)
        centreWithSize(getWidth(), getHeight());
}

DrawWindow::~DrawWindow()
{
    // The window lets go of its content before the view is deleted, so it holds no pointer to a
    // deleted component.
    clearContentComponent();
    m_drawComponent.reset();
}

void DrawWindow::closeButtonPressed()
{
    m_controller.postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
}

void DrawWindow::minimisationStateChanged(bool isNowMinimised)
{
    reportMinimisationToSession(isNowMinimised);
}
} // namespace tavesk
