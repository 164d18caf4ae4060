#pragma once

#include "ui/BaseWindow.h"
#include "ui/ImageComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>
#include <optional>

namespace tavesk
{
class MainComponent;
class SyncComponent;

/** The picture of a received share. It shows the received picture stretched over its own size
    (the picture's size times the owner window's scale and zoom) and turns the viewer's mouse and
    keys into the session's "Mouse" and "Keyboard" events, in the remote picture's own pixels.
    Nothing is sent while the presenter's lock holds for this user or while markup runs; Escape
    ends markup instead of reaching the shared application.

    It reaches the session through the main component's controller and view host, either of
    which may be missing (nothing is sent then). Message thread only. */
class SyncImageComponent : public BaseImageComponent
{
public:
    SyncImageComponent(SyncComponent& owner, MainComponent* mainComponent);
    ~SyncImageComponent() override;

    float getImageWidth() const noexcept { return m_imageWidth; }
    float getImageHeight() const noexcept { return m_imageHeight; }

    /** Where a point of this component lies in the remote picture: clamped to the component, then
        scaled to the picture and kept inside it (0 to width - 1, 0 to height - 1). Nothing while
        the component or the picture has no size. */
    std::optional<Point<int>> pictureOffset(Point<float> position) const;

    void mouseMove(const MouseEvent& event) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseWheelMove(const MouseEvent& event, const MouseWheelDetails& wheel) override;
    /** Always true: a key pressed here never reaches anything else. */
    bool keyPressed(const KeyPress& key) override;

private:
    bool inputAllowed() const;
    // "rdown"/"down" (or "rup"/"up") for the buttons of the event; empty for no left or right one.
    String buttonAction(const MouseEvent& event, const char* left, const char* right) const;
    void sendAt(const MouseEvent& event, const String& action);
    void moveTo(const MouseEvent& event);

    SyncComponent& m_owner;
    MainComponent* const m_mainComponent;
    Point<int> m_lastSent { -1, -1 };

    JUCE_DECLARE_NON_COPYABLE(SyncImageComponent)
};

/** The view of a received share: a viewport over the picture, scrolled where the owner window
    asks, with the "Sync is paused" label over it while the sharer has paused. It lies inline over
    the main window's page area for a shared page, or is the content of a SyncWindow.

    owner is the window that holds it (its scale, zoom and title-bar toggles size and steer the
    view; anything other than a BaseWindow counts as scale and zoom 1 with every toggle off); it
    and the main component outlive the view. The view owns its viewport, picture and label.
    Message thread only. */
class SyncComponent : public Component, public ScrollBar::Listener
{
public:
    static constexpr const char* pausedText = "Sync is paused";
    static constexpr float pausedOpacity = 0.35f;

    SyncComponent(Component* owner, Rectangle<int> area, MainComponent* mainComponent);
    ~SyncComponent() override;

    /** The received picture (shared, not copied: the session writes into it). */
    void setPicture(const Image& picture);

    SyncImageComponent& getImageComponent() noexcept { return *m_imageComponent; }
    Viewport& getViewport() noexcept { return *m_viewport; }
    Label& getPauseLabel() noexcept { return *m_pauseLabel; }
    Component* getOwner() const noexcept { return m_owner; }
    BaseWindow* getOwnerWindow() const;
    /** The remembered scroll position, in the view's unscaled pixels. */
    Point<int> getScrollPosition() const noexcept { return m_scrollPosition; }

    /** The owner window's scale and zoom, 1.0 without a BaseWindow. */
    float getWindowScale() const;
    float getMagnify() const;
    /** Whether the owner window's title-bar toggle of that index is on. */
    bool isTitleButtonOn(int index) const;

    /** Paused: the picture at pausedOpacity and the label shown in the middle of the view; else
        the label hidden and the picture opaque. */
    void showPaused(bool paused);
    /** Every pixel of the picture has come in, opaque: while it is shown at full opacity, what
        lies behind it is not painted, since nothing of it shows. */
    void setPictureWhole(bool whole);

    void resized() override;
    /** The owner window's commands: fit to the picture, zoom in and out, scroll to the top-left. */
    void handleCommandMessage(int commandId) override;
    void scrollBarMoved(ScrollBar* bar, double newRangeStart) override;

private:
    // The picture's size at the owner's scale and zoom.
    Rectangle<int> zoomedSize() const;
    void setOwnerContentSize(int width, int height);
    void scrollToRemembered();

    Component* const m_owner;
    std::unique_ptr<Viewport> m_viewport;
    std::unique_ptr<SyncImageComponent> m_imageComponent;
    Point<int> m_scrollPosition;
    const Rectangle<int> m_area;
    std::unique_ptr<Label> m_pauseLabel;

    JUCE_DECLARE_NON_COPYABLE(SyncComponent)
};

/** The "Sync Window" that shows a received share other than a page. Its close button asks the
    session to stop viewing and marks the toolbar's SYNC button as standby; the window never
    deletes itself (the main component does, when the session says so). Message thread only. */
class SyncWindow : public BaseWindow
{
public:
    /** The session's message that stops viewing (param1 standby, param2 hint: both 0 here). */
    static constexpr int stopSyncMessageId = 0x1000F;
    static constexpr int syncButtonIndex = 7;

    SyncWindow(const Image& picture, Rectangle<int> viewport, MainComponent* mainComponent);
    ~SyncWindow() override;

    SyncComponent& getSyncComponent() noexcept { return *m_syncComponent; }
    void closeButtonPressed() override;
    void minimisationStateChanged(bool isNowMinimised) override;

private:
    MainComponent* const m_mainComponent;
    std::unique_ptr<SyncComponent> m_syncComponent;

    JUCE_DECLARE_NON_COPYABLE(SyncWindow)
};
} // namespace tavesk
