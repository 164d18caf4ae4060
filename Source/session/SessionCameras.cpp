#include "session/SessionCameras.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "media/Camera.h"
#include "session/BrowserController.h"

namespace juce
{
static_assert(CameraHost::SENDSTREAM == ControllerMessageId::SENDSTREAM);
static_assert(CameraHost::SENDWINDOW == ControllerMessageId::SENDWINDOW);
static_assert(CameraHost::CAMERASTOPPED == ControllerMessageId::CAMERASTOPPED);

SessionCameras::SessionCameras(BrowserController& controller) : m_controller(controller) {}

SessionCameras::~SessionCameras()
{
    m_ownCamera.reset();
    m_memberWindows.clear();
}

MessageListener* SessionCameras::getCameraMessageTarget()
{
    return &m_controller;
}

void SessionCameras::sendCameraState(const String& event, const String& state)
{
    JsonObject payload;
    payload["state"] = state.toStdString();
    payload["username"] = m_controller.getUserName().toStdString();
    m_controller.sendMessage(event, payload, BrowserController::channel);
}

int SessionCameras::getAudioLatency()
{
    // The audio path has no latency of its own until audio chat runs.
    return 0;
}

int SessionCameras::getCameraFrameInterval()
{
    if (m_ownCamera != nullptr)
        if (auto* camera = m_ownCamera->getCameraComponent()->getCamera())
            return camera->getFrameInterval();
    return 0;
}

Rectangle<int> SessionCameras::windowBounds() const
{
    const auto area = Camera::configuredFrameArea();
    return { 0, 0, area.getWidth(), area.getHeight() };
}

CameraWindow* SessionCameras::findMemberWindow(const String& name) const
{
    for (auto* window : m_memberWindows)
        if (window->getName() == name)
            return window;
    return nullptr;
}

void SessionCameras::closeMemberWindow(const String& name)
{
    if (auto* window = findMemberWindow(name))
        m_memberWindows.removeObject(window);
}

void SessionCameras::onCamera(const var& payload)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto state = payload.getProperty("state", {});
    const auto user = payload.getProperty("username", {});
    if (!state.isString() || !user.isString())
        return;
    const auto name = user.toString();
    if (name.isEmpty() || name == CameraWindow::ownCameraName)
    {
        debugLog("SessionCameras: Camera event for the reserved name \"" + name + "\" ignored");
        return;
    }

    auto* window = findMemberWindow(name);
    if (window == nullptr)
    {
        if (state.toString() != "on")
            return;
        if (m_memberWindows.size() >= maxMemberWindows)
        {
            debugLog("SessionCameras: no more than " + String(maxMemberWindows) + " member cameras: " + name);
            return;
        }
        window = m_memberWindows.add(std::make_unique<CameraWindow>(name, CameraComponent::memberCamera, windowBounds(),
                                                                    memberCameraButtons, this));
        JsonObject request;
        request["name"] = name.toStdString();
        m_controller.sendMessage("Window", request, BrowserController::channel);
    }

    const auto text = state.toString();
    auto* view = window->getCameraComponent();
    if (text == "standby")
        view->setStandby(true);
    else if (text == "continue")
        view->setStandby(false);
    else if (text == "timer")
        view->setTimerValue((float) (double) payload.getProperty("value", 0.0));
    else if (text == "off")
        closeMemberWindow(name);
}

void SessionCameras::onStream(const var& payload)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto user = payload.getProperty("username", {});
    const auto buf = payload.getProperty("buf", {});
    if (!user.isString() || !buf.isString())
        return;
    auto* window = findMemberWindow(user.toString());
    if (window == nullptr)
        return;
    window->deleteProgressWindow();

    const auto text = buf.toString();
    if (text.isEmpty() || text.length() > maxPacketTextLength)
        return;
    // Text that is not base64 ("standby") is handed on as whatever it decodes to.
    MemoryOutputStream bytes;
    Base64::convertFromBase64(bytes, text);
    if (bytes.getDataSize() == 0)
        return;
    auto block = std::make_unique<MemoryBlock>(bytes.getData(), bytes.getDataSize());
    const int size = (int) block->getSize();
    const int timestamp = (int) payload.getProperty("timestamp", 0);
    window->getCameraComponent()->postMessage(
        new VQMessage(CameraComponent::VIDEOPACKET, size, timestamp, std::move(block)));
}

void SessionCameras::sendStream(const VQMessage& message)
{
    auto bytes = message.take1<MemoryBlock>();
    JsonObject payload;
    if (m_ownCamera != nullptr && !m_ownCamera->isToggleOn(CameraWindow::cameraToggle))
        payload["buf"] = std::string("standby");
    else if (bytes != nullptr && message.param1 > 0)
        payload["buf"] =
            Base64::toBase64(bytes->getData(), jmin(bytes->getSize(), (size_t) message.param1)).toStdString();
    else
        payload["buf"] = std::string();
    payload["timestamp"] = (int) Time::getMillisecondCounter();
    m_controller.sendMessage("Stream", payload, BrowserController::channel);
}

void SessionCameras::toggleCamera()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_ownCamera != nullptr)
    {
        sendCameraState("Camera", "off");
        m_controller.postMessage(new VQMessage(CAMERASTOPPED, 0, 0, nullptr, nullptr));
        return;
    }
    if (!isCameraAvailable())
    {
        if (auto* app = AppServices::get())
            app->showMessageBoxAsync(MessageBoxIconType::WarningIcon, "Camera capture failed!",
                                     "No camera was found!\n\nPlease add a camera device to the computer and try "
                                     "again.",
                                     "OK", nullptr, nullptr);
        return;
    }
    sendCameraState("Camera", "on");
    m_ownCamera = std::make_unique<CameraWindow>(CameraWindow::ownCameraName, CameraComponent::ownCamera,
                                                 windowBounds(), ownCameraButtons, this);
}

void SessionCameras::stopCamera()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_ownCamera.reset();
    PostDelay::cancel(SENDSTREAM);
    PostDelay::cancel(ControllerMessageId::SENDAUDIO);
    sendCameraState("Camera", "off");
    JsonObject audio;
    audio["buf"] = std::string();
    m_controller.sendMessage("Audio", audio, BrowserController::channel);
}

void SessionCameras::closeAll()
{
    if (m_ownCamera != nullptr)
        stopCamera();
    m_memberWindows.clear();
}
} // namespace juce
