#pragma once

#include "ui/BaseWindow.h"

namespace juce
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

    MediaWindow(const String& name, int closeMessageId, Rectangle<int> bounds);
    ~MediaWindow() override;

    void handleMessage(const Message& message) override;
    /** Posts closeMessageId to the controller; with no controller the window stays as it is. */
    void closeButtonPressed() override;
    void minimisationStateChanged(bool isNowMinimised) override;

    BrowserComponent* getPageView() const noexcept;
    int getCloseMessageId() const noexcept { return m_closeMessageId; }

private:
    const int m_closeMessageId;

    JUCE_DECLARE_NON_COPYABLE(MediaWindow)
};
} // namespace juce
