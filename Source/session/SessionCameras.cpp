/*
 * Runs the session's camera windows: the user's own, and one for each member whose camera is on.
 * No list is kept here; windows are looked up by name in the main component, so a closed window is
 * simply not found. Incoming "Camera" events open, pause and close members' windows, and "Stream"
 * events pass decoded packets on to them as messages. The own camera is switched by toggleCamera,
 * sends through sendStream and is taken down by stopCamera, which ends the microphone too.
 */
#include "session/SessionCameras.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "media/Camera.h"
#include "session/BrowserController.h"
#include "session/SessionAudio.h"
#include "core/Configuration.h"
#include "framework/ColourIds.h"
#include "ui/MainComponent.h"

namespace tavesk
{
// Messages numbered by CameraHost are posted to the controller, which goes by its own ids, so the
// two sets must agree.
static_assert(CameraHost::SENDSTREAM == ControllerMessageId::SENDSTREAM);
static_assert(CameraHost::SENDWINDOW == ControllerMessageId::SENDWINDOW);
static_assert(CameraHost::CAMERASTOPPED == ControllerMessageId::CAMERASTOPPED);

SessionCameras::SessionCameras(BrowserController& controller, AppServices& services)
    : m_controller(controller), m_services(services)
{
}

SessionCameras::~SessionCameras()
{
    // The windows post to this object while they go.
    if (auto* main = m_controller.getMainComponent())
        main->closeAllChildWindows();
}

MessageListener* SessionCameras::getCameraMessageTarget()
{
    return &m_controller;
}

void SessionCameras::sendCameraState(const String& event, const String& state)
{
    JsonObject payload;
    payload["state"] = state.toStdString();
    payload["username"] = m_controller.identity().userName.toStdString();
    m_controller.actions().sendMessage(event, payload, BrowserController::channel);
}

int SessionCameras::getAudioLatency()
{
    return m_controller.parts().audio.getAudioLatency();
}

// 0 stands for no own window or no camera in it; SessionAudio passes the value to the lip sync.
int SessionCameras::getCameraFrameInterval()
{
    if (auto* own = getOwnCamera())
        if (auto* camera = own->getCameraComponent()->getCamera())
            return camera->getFrameInterval();
    return 0;
}

// The cast also gives null for a child window of that name that is not a camera window.
CameraWindow* SessionCameras::findWindow(const String& name) const
{
    auto* main = m_controller.getMainComponent();
    return main != nullptr ? dynamic_cast<CameraWindow*>(main->findWindow(name)) : nullptr;
}

void SessionCameras::closeWindow(const String& name)
{
    if (auto* main = m_controller.getMainComponent())
        main->closeWindow(name);
}

CameraWindow* SessionCameras::getOwnCamera() const
{
    return findWindow(CameraWindow::ownCameraName);
}

// The own camera's name is refused, so an event bearing that name cannot reach the user's own
// window as if it were a member's.
CameraWindow* SessionCameras::findMemberWindow(const String& name) const
{
    return name == CameraWindow::ownCameraName ? nullptr : findWindow(name);
}

// Counted by difference: five child windows with the own camera among them give 4.
int SessionCameras::getNumMemberWindows() const
{
    auto* main = m_controller.getMainComponent();
    const int all = main != nullptr ? main->getNumChildWindows() : 0;
    return all - (getOwnCamera() != nullptr ? 1 : 0);
}

void SessionCameras::onCamera(const serverevents::Camera& event)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto& name = event.username;
    // Comes before the reserved name test, which would otherwise swallow the server's stop; other
    // states under the own name are ignored below.
    if (name == CameraWindow::ownCameraName && event.state == "off")
    {
        // The server stops this client's own camera the usual way, window and all.
        if (getOwnCamera() != nullptr)
            m_controller.postMessage(new VQMessage(CAMERASTOPPED, 0, 0, nullptr, nullptr));
        return;
    }
    if (name.isEmpty() || name == CameraWindow::ownCameraName)
    {
        debugLog("SessionCameras: Camera event for the reserved name \"" + name + "\" ignored");
        return;
    }

    auto* window = findMemberWindow(name);
    if (window == nullptr)
    {
        // Only "on" opens a window, so a late "off" or "standby" for a member without one has no
        // effect.
        if (event.state != "on")
            return;
        // Applies only when a window would be opened; members already on view are not affected by
        // the limit.
        if (getNumMemberWindows() >= maxMemberWindows)
        {
            debugLog("SessionCameras: no more than " + String(maxMemberWindows) + " member cameras: " + name);
            return;
        }
        window = dynamic_cast<CameraWindow*>(m_controller.getMainComponent()->createCameraWindow(
            name, CameraComponent::memberCamera, memberCameraButtons));
        if (window == nullptr)
            return;
        // Sent only when the window has just been opened; a repeated "on" finds the window and
        // does nothing further.
        JsonObject request;
        request["name"] = name.toStdString();
        m_controller.actions().sendMessage("Window", request, BrowserController::channel);
    }

    const auto& text = event.state;
    // This pointer belongs to the window, so closing comes as the last step, with no use of the
    // view after it.
    auto* view = window->getCameraComponent();
    if (text == "standby")
        view->setStandby(true);
    else if (text == "continue")
        view->setStandby(false);
    else if (text == "timer")
        view->setTimerValue((float) event.value);
    else if (text == "off")
        closeWindow(name);
}

std::unique_ptr<MemoryBlock> SessionCameras::decodeStreamPacket(const String& buf)
{
    // The length is tested before decoding, so oversized text costs no decoding or memory.
    if (buf.isEmpty() || buf.length() > maxPacketTextLength)
        return nullptr;
    // Text that is not base64 ("standby") is handed on as whatever it decodes to.
    MemoryOutputStream bytes;
    Base64::convertFromBase64(bytes, buf);
    // A result is either null or holds at least one byte, so onStream needs to test only for null.
    if (bytes.getDataSize() == 0)
        return nullptr;
    return std::make_unique<MemoryBlock>(bytes.getData(), bytes.getDataSize());
}

void SessionCameras::onStream(const serverevents::Stream& event)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* window = findMemberWindow(event.user);
    if (window == nullptr)
        return;
    // Done before the packet is looked at: an event with an empty or unusable buf also ends the
    // wait for the member's stream.
    window->hideProgressWindow();
    auto packet = decodeStreamPacket(event.buf);
    if (packet == nullptr)
        return;
    // Read before the call, because the order in which arguments are evaluated is not fixed and
    // the packet pointer may already be moved from.
    const int size = (int) packet->getSize();
    window->getCameraComponent()->postMessage(
        new VQMessage(CameraComponent::VIDEOPACKET, size, event.timestamp, std::move(packet)));
}

// Sends one of three things: "standby" while the camera toggle is off, the packet as base64, or an
// empty buf when the message carries no data. The byte count is capped at the block's size, as in
// sendAudio.
void SessionCameras::sendStream(const VQMessage& message)
{
    auto bytes = message.take1<MemoryBlock>();
    // A packet still on its way when the camera's window closed: the camera is off for the others.
    auto* own = getOwnCamera();
    if (own == nullptr)
        return;
    JsonObject payload;
    if (!own->isToggleOn(CameraWindow::cameraToggle))
        payload["buf"] = std::string("standby");
    else if (bytes != nullptr && message.param1 > 0)
        payload["buf"] =
            Base64::toBase64(bytes->getData(), jmin(bytes->getSize(), (size_t) message.param1)).toStdString();
    else
        payload["buf"] = std::string();
    // A millisecond count from the system's start, not a time of day, so it is useful only for the
    // distance between packets of one sender.
    payload["timestamp"] = (int) Time::getMillisecondCounter();
    m_controller.actions().sendMessage("Stream", payload, BrowserController::channel);
}

// Returns true only when the own window has been opened. Switching off returns false at once,
// while the window stays until the posted CAMERASTOPPED is handled.
bool SessionCameras::toggleCamera()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (getOwnCamera() != nullptr)
    {
        sendCameraState("Camera", "off");
        m_controller.postMessage(new VQMessage(CAMERASTOPPED, 0, 0, nullptr, nullptr));
        return false;
    }
    // Tested before "on" is sent, so the others are not told of a camera that does not exist.
    if (!isCameraAvailable())
    {
        m_services.showMessageBoxAsync(MessageBoxIconType::WarningIcon, "Camera capture failed!",
                                       "No camera was found!\n\nPlease add a camera device to the computer and try "
                                       "again.",
                                       "OK", nullptr, nullptr);
        return false;
    }
    sendCameraState("Camera", "on");
    auto* own = dynamic_cast<CameraWindow*>(m_controller.getMainComponent()->createCameraWindow(
        CameraWindow::ownCameraName, CameraComponent::ownCamera, ownCameraButtons));
    if (own == nullptr)
        return false;
    // Without a saved value the window keeps the magnification it was created with.
    if (const auto magnify = m_services.getSetting("camwinmagnify"); magnify.isNotEmpty())
        own->setMagnify(magnify.getFloatValue());
    const auto configuration = currentConfiguration();
    own->setColour(framework::DocumentWindowColours::titleBarColourId,
                   configuration->getColour("MYCAMERATITLEBARBACKGROUND"));
    own->setColour(DocumentWindow::textColourId, configuration->getColour("MYCAMERATITLEBARTEXT"));
    return true;
}

// The sources go first: with the window closed and the encoder removed, sendStream and sendAudio
// drop whatever still arrives. Cancelling the delayed messages comes after that, and the others
// are told last, so no packet follows the stop.
void SessionCameras::stopCamera()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    closeWindow(CameraWindow::ownCameraName);
    m_controller.parts().audio.stopMicrophone();
    PostDelay::cancel(SENDSTREAM);
    PostDelay::cancel(ControllerMessageId::SENDAUDIO);
    sendCameraState("Camera", "off");
    m_controller.parts().audio.sendAudioStopped();
}

void SessionCameras::closeAll()
{
    // The own camera goes through stopCamera, so that the microphone stops and the session is
    // told; closing its window along with the rest would skip both.
    if (getOwnCamera() != nullptr)
        stopCamera();
    if (auto* main = m_controller.getMainComponent())
        main->closeAllChildWindows();
}
} // namespace tavesk
