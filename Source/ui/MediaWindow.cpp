/*
 * Shows one browser view in a window, sends it to the addresses posted to it and answers the close
 * button with a message to the controller. The constructor creates the view and then fixes the
 * size, starting either from restored bounds or from bounds scaled to the monitor. Restored bounds
 * and later drags of the border go through the same helper, which stores the content's size with
 * the scale divided out.
 */
#include "ui/MediaWindow.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/VQMessage.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
MediaWindow::MediaWindow(const String& name, int closeMessageId, Rectangle<int> bounds, AppServices* services)
    : BaseWindow(name, currentConfiguration()->getColour("WINDOWBACKGROUND"),
                 DocumentWindow::minimiseButton | DocumentWindow::maximiseButton | DocumentWindow::closeButton, bounds,
                 0, services),
      m_closeMessageId(closeMessageId)
{
    // Comes before the search for the border: JUCE creates the ResizableBorderComponent in this
    // call, the second argument choosing it over a corner grip.
    setResizable(true, false);
    if (auto* border = findResizeBorder())
        border->addMouseListener(&m_resizeListener, false);

    auto* app = getServices();
    // With no services the setting counts as 0, so acceleration is not switched off.
    const bool noAcceleration = app != nullptr && app->getIntSetting("nohardwareacceleration", 0) != 0;
    auto* view = new BrowserComponent(nullptr, BrowserComponent::browserArgumentsFor(noAcceleration),
                                      currentConfiguration()->getString("edgever"), services);
    setContentOwned(view, false);

    // The content takes the given size at this monitor's scale, and the window grows around it.
    // Bounds kept from an earlier session stay as they were: their content is then the size to
    // keep through a change of scale.
    if (hasRestoredBounds())
        keepContentSizeUnscaled();
    else
    {
        const auto scaled = getScaledBounds();
        setContentComponentSize(jmax(1, scaled.getWidth()), jmax(1, scaled.getHeight()));
        // Runs after the content size is set, so that the bounds being fitted already include the
        // window's frame.
        setBounds(fitToDisplays(getBounds()));
    }
    toFront(true);
}

MediaWindow::~MediaWindow()
{
    // The border belongs to the base class and outlives m_resizeListener, so it must let go of the
    // listener here.
    if (auto* border = findResizeBorder())
        border->removeMouseListener(&m_resizeListener);
    clearContentComponent();
}

Component* MediaWindow::findResizeBorder() const
{
    for (auto* child : getChildren())
        if (dynamic_cast<ResizableBorderComponent*>(child) != nullptr)
            return child;
    return nullptr;
}

void MediaWindow::keepContentSizeUnscaled()
{
    auto* content = getContentComponent();
    if (content == nullptr)
        return;
    const auto scale = (double) getWindowScale();
    // Content of 1200 by 900 at scale 1.5 is stored as 800 by 600; the casts drop fractions.
    setInitialBounds({ content->getX(), content->getY(), (int) ((double) content->getWidth() / scale),
                       (int) ((double) content->getHeight() / scale) });
}

void MediaWindow::ResizeListener::mouseDrag(const MouseEvent&)
{
    // JUCE calls a component's own mouseDrag before its listeners, so the border has already
    // resized the window.
    m_window.keepContentSizeUnscaled();
}

BrowserComponent* MediaWindow::getPageView() const noexcept
{
    return dynamic_cast<BrowserComponent*>(getContentComponent());
}

void MediaWindow::handleMessage(const Message& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* command = dynamic_cast<const VQMessage*>(&message);
    // Other ids carry nothing of ours; what they carry goes with the message.
    if (command == nullptr || command->id != BROWSE)
        return;
    auto url = command->take1<String>();
    if (url != nullptr)
        if (auto* view = getPageView())
            view->browseTo(*url);
}

void MediaWindow::closeButtonPressed()
{
    // Posting lets this callback return before the controller deletes the window.
    if (auto* app = getServices())
        if (auto* controller = app->getSessionListener())
            controller->postMessage(new VQMessage(m_closeMessageId, 0, 0, nullptr, nullptr));
}

void MediaWindow::minimisationStateChanged(bool)
{
    debugLog("minimized");
}
} // namespace tavesk
