#pragma once

#include "ui/BaseWindow.h"

namespace tavesk
{
class BrowserComponent;

/** A top-level window showing one web page (chat, tutorial, translate, help) in a page view of its
    own. The view has no owner, so its pages are not put to the session's navigation policy and
    report nothing to the controller. Made through MainComponent::createMediaWindow and owned by
    the controller, which deletes it when the close button's message arrives: the window never
    closes itself. Message thread only; BROWSE may be posted from any thread. */
class MediaWindow : public BaseWindow, public MessageListener
{
public:
    // BROWSE carries the address as a heap String in data1.
    static constexpr int BROWSE = 1;

    /** services (not owned, may be null) give the window its settings and the controller its
        close message goes to. */
    MediaWindow(const String& name, int closeMessageId, Rectangle<int> bounds, AppServices* services);
    ~MediaWindow() override;

    void handleMessage(const Message& message) override;
    /** Posts closeMessageId to the controller; with no controller the window stays as it is. */
    void closeButtonPressed() override;
    void minimisationStateChanged(bool isNowMinimised) override;

    BrowserComponent* getPageView() const noexcept;
    int getCloseMessageId() const noexcept { return m_closeMessageId; }

    /** Listens to the drags on the window's resize border: the content's size, unscaled, becomes
        the window's initial bounds, so a size the user gave the window outlives a change of the
        monitor's scale. */
    class ResizeListener : public MouseListener
    {
    public:
        explicit ResizeListener(MediaWindow& window) : m_window(window) {}
        void mouseDrag(const MouseEvent& event) override;

    private:
        MediaWindow& m_window;
    };

private:
    Component* findResizeBorder() const;
    void keepContentSizeUnscaled();

    const int m_closeMessageId;
    ResizeListener m_resizeListener { *this };

    JUCE_DECLARE_NON_COPYABLE(MediaWindow)
};
} // namespace tavesk
