#include "session/BrowserControllerViews.h"

#include "markup/DrawComponent.h"
#include "markup/DrawController.h"
#include "media/CameraView.h"
#include "session/SessionCameras.h"
#include "ui/MainComponent.h"

namespace tavesk
{
bool BrowserController::Views::isMarkupActive()
{
    return m_owner.m_drawController->isDrawing();
}

bool BrowserController::Views::isShareReceived()
{
    return m_owner.receiveStarted();
}

bool BrowserController::Views::isShareSent()
{
    return m_owner.isSending();
}

int BrowserController::Views::getSyncType()
{
    return m_owner.m_sync.syncType;
}

String BrowserController::Views::getSharerPlatform()
{
    return m_owner.receiver().getPlatform();
}

Rectangle<int> BrowserController::Views::getCaptureRect()
{
    return m_owner.m_share->getCaptureRect();
}

bool BrowserController::Views::areRemoteButtonsDown()
{
    return m_owner.isRemoteClickActive();
}

void BrowserController::Views::sendPointerMove(float x, float y)
{
    m_owner.sendMouse(x, y, "move", false, 0, 0, 0);
}

void BrowserController::Views::endMarkup()
{
    m_owner.m_drawController->postMessage(new VQMessage(DrawController::DRAWOFF, 1, 0, nullptr, nullptr));
}

void BrowserController::Views::windowMinimisationChanged(bool isNowMinimised)
{
    auto& tick = m_owner.syncTick();
    tick.windowActive = isNowMinimised;
    // What was copied while the window lay minimised stays here: the viewer relays only text
    // copied from now on, and the user's clipboard is left as it is.
    if (!isNowMinimised && m_owner.receiveStarted())
        tick.clipboardText = SystemClipboard::getTextFromClipboard();
}

std::unique_ptr<BaseWindow> BrowserController::Views::makeCameraWindow(const String& name, int mode,
                                                                       Rectangle<int> bounds, int titleButtons)
{
    auto window = std::make_unique<CameraWindow>(name, mode, bounds, titleButtons, m_owner.m_cameras.get(),
                                                 m_owner.m_mainComponent->getServices());
    // A member's window is named by the member: its bounds must not land on a setting of that
    // name ("subdomain", "prompts", a hint switch).
    if (mode != CameraComponent::ownCamera)
        window->setSavesBoundsOnClose(false);
    return window;
}

std::unique_ptr<BaseWindow> BrowserController::Views::makeDrawWindow(const Image& picture, Rectangle<int> bounds)
{
    return std::make_unique<DrawWindow>(picture, bounds, *m_owner.m_drawController,
                                        m_owner.m_mainComponent->getServices());
}
} // namespace tavesk
