#include "ui/MediaWindow.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/VQMessage.h"
#include "core/ThreadCheck.h"

namespace juce
{
MediaWindow::MediaWindow(const String& name, int closeMessageId, Rectangle<int> bounds)
    : BaseWindow(name, currentConfiguration()->getColour("WINDOWBACKGROUND"),
                 DocumentWindow::minimiseButton | DocumentWindow::maximiseButton | DocumentWindow::closeButton, bounds,
                 0),
      m_closeMessageId(closeMessageId)
{
    auto* app = AppServices::get();
    const bool noAcceleration = app != nullptr && app->getIntSetting("nohardwareacceleration", 0) != 0;
    auto* view = new BrowserComponent(nullptr, BrowserComponent::browserArgumentsFor(noAcceleration),
                                      currentConfiguration()->getString("edgever"));
    setContentOwned(view, false);
    setResizable(true, false);
    toFront(true);
}

MediaWindow::~MediaWindow()
{
    clearContentComponent();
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
    if (auto* app = AppServices::get())
        if (auto* controller = app->getSessionListener())
            controller->postMessage(new VQMessage(m_closeMessageId, 0, 0, nullptr, nullptr));
}

void MediaWindow::minimisationStateChanged(bool)
{
    debugLog("minimized");
}
} // namespace juce
