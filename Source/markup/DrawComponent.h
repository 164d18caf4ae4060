#pragma once

#include "markup/DrawImageComponent.h"
#include "ui/BaseWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
class DrawController;

/** The markup view: a scrolling viewport over the markup overlay, sized by the scale and the zoom
    of the window that holds it. It is laid inline over the main window's page area, or is the
    content of a DrawWindow, whose stored position follows the view's scroll position. The overlay's
    recorded size is in logical pixels (a page picture's is its page's size, a share's picture
    is in the sharer's logical pixels), so the window's scale makes it screen pixels.

    owner is the window it lives in, or the component whose window gives the zoom; it, like the
    markup controller, outlives the view. The view owns its viewport and overlay (deleted in
    that order: the overlay first). Message thread only. */
class DrawComponent : public Component, private ScrollBar::Listener
{
public:
    DrawComponent(Component* owner, DrawController& controller);
    ~DrawComponent() override;

    DrawImageComponent* getDrawImageComponent() const noexcept { return m_imageComponent.get(); }
    Viewport& getViewport() noexcept { return *m_viewport; }

    /** The owner window's scale and zoom (1.0 without a BaseWindow above the owner). */
    float getWindowScale() const;
    float getMagnify() const;
    /** The overlay's size at the owner's scale and zoom. */
    Rectangle<int> getZoomedSize() const;

    void resized() override;
    /** Escape ends markup, announced to the session. */
    bool keyPressed(const KeyPress& key) override;
    /** The owner window's scale change shrinks the window to the overlay; its zoom buttons resize
        the overlay and the window's content to the new zoom. */
    void handleCommandMessage(int commandId) override;

private:
    BaseWindow* ownerWindow() const;
    void setOwnerContentSize(int width, int height);
    // The draw window keeps the view's scroll position, in logical pixels, as its stored position.
    void scrollBarMoved(ScrollBar* scrollBar, double newRangeStart) override;

    Component* const m_owner;
    DrawController& m_controller;
    std::unique_ptr<Viewport> m_viewport;
    std::unique_ptr<DrawImageComponent> m_imageComponent;

    JUCE_DECLARE_NON_COPYABLE(DrawComponent)
};

/** The separate markup window, titled "Draw Window", that shows one DrawComponent over a picture
    (markup over a received or shared screen). Its close button asks the markup controller to end
    markup, which then deletes the window; the window never deletes itself. Message thread only. */
class DrawWindow : public BaseWindow
{
public:
    DrawWindow(const Image& image, Rectangle<int> bounds, DrawController& controller, AppServices* services);
    ~DrawWindow() override;

    DrawComponent& getDrawComponent() noexcept { return *m_drawComponent; }
    void closeButtonPressed() override;
    void minimisationStateChanged(bool isNowMinimised) override;

private:
    DrawController& m_controller;
    std::unique_ptr<DrawComponent> m_drawComponent;

    JUCE_DECLARE_NON_COPYABLE(DrawWindow)
};
} // namespace tavesk
