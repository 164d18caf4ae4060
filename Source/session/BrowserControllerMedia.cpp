// The audio chat and the cameras: the media commands, the messages of the media components and
// the members' "Camera", "Stream" and "Audio" events.
#include "session/BrowserController.h"
#include "session/SessionAudio.h"
#include "session/SessionCameras.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/OutsideXml.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "media/Camera.h"
#include "media/DeviceSelectors.h"
#include "ui/MainComponent.h"

namespace tavesk
{
// The selector components declare these ids themselves, while handleMediaMessage switches on the
// controller's. If the numbers drift apart, the build stops here instead of the dialogs' answers
// going astray.
static_assert(AudioSelectorComponent::AUDIOSETTINGSCLOSED == ControllerMessageId::AUDIOSETTINGSCLOSED);
static_assert(CameraSelectorComponent::CAMERASELECTED == ControllerMessageId::CAMERASELECTED);

namespace
{
// The media commands of the menus, beside VIDEO.
enum : int
{
    // These share one switch with VIDEO in mediaCommand, so their values must differ from it and
    // from each other.
    CHAT = 2,
    PHONECAMERA = 4,
    VOICE = 5,
    CAMERASELECT = 45,
    AUDIOSELECT = 46
};
constexpr int chatToolbarButton = 3;
} // namespace

void BrowserController::setChatButton(bool on)
{
    // dontSendNotification keeps the button's listeners quiet, so showing the state does not act
    // like a click. A missing button is skipped.
    if (auto* chat = m_mainComponent->getToolbarButton(chatToolbarButton))
        chat->setToggleState(on, dontSendNotification);
}

void BrowserController::sendChatState(const String& state)
{
    JsonObject payload;
    payload["state"] = state.toStdString();
    sendMessage("Chat", payload, channel);
}

// Runs a media command from the menus. VIDEO can call back into this method to open the camera or
// the audio dialog.
void BrowserController::mediaCommand(int commandId)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    switch (commandId)
    {
        case CHAT:
            // The existence of the window decides the direction. The window is neither made nor
            // closed here: both ways go through a message, and the other members are told the new
            // state.
            if (m_windows.chatWindow == nullptr)
            {
                new PostDelay(this, OPENCHAT, 100);
                sendChatState("enabled");
            }
            else
            {
                postMessage(new VQMessage(CHATWINDOWCLOSED, 0, 0, nullptr, nullptr));
                sendChatState("disabled");
            }
            break;
        case VIDEO:
            // Taken only when a camera is available, none is running and no choice is stored. The
            // dialog's answer comes back as CAMERASELECTED, which stores the index and runs VIDEO
            // again.
            if (m_cameras->getOwnCamera() == nullptr && isCameraAvailable())
                if (m_services.getIntSetting("camera", -1) == -1)
                {
                    // No camera was ever chosen: the dialog first, the camera when it answers.
                    m_windows.startCameraPending = true;
                    mediaCommand(CAMERASELECT);
                    break;
                }
            // A true result brings the microphone and the chat button along; otherwise both are
            // left alone.
            if (m_cameras->toggleCamera())
            {
                m_audio->startMicrophone();
                // The stored device setting has to parse as XML. If it does not, the user is asked
                // to choose a device.
                if (parseOutsideXml(m_services.getSetting("audiodevice")) == nullptr)
                    mediaCommand(AUDIOSELECT);
                setChatButton(true);
            }
            break;
        case PHONECAMERA:
            sendChatState("phone");
            break;
        case VOICE:
            if (isDebugLogging())
                debugLog("Audio chat");
            break;
        case CAMERASELECT:
        {
            // The running camera is stopped before the thumbnails are grabbed. The chat button
            // then stays on only if the chat window is open.
            if (m_cameras->getOwnCamera() != nullptr)
            {
                m_cameras->stopCamera();
                setChatButton(m_windows.chatWindow != nullptr);
            }
            auto thumbnails = grabCameraThumbnails();
            // The fallback is 0 here, to preselect an entry, whereas VIDEO uses -1 to detect that
            // nothing was chosen yet.
            const int current = m_services.getIntSetting("camera", 0);
            showCameraSelector("Select Default Camera", thumbnails, current, m_windows.startCameraPending, this,
                               m_mainComponent->getServices());
            break;
        }
        case AUDIOSELECT:
            if (m_audio->getDeviceManager() == nullptr)
                m_audio->initAudio();
            // Asked for again after initAudio, since there may still be no manager; then no dialog
            // opens.
            if (auto* manager = m_audio->getDeviceManager())
                showAudioSelector("Select Default Audio", *manager, this, m_mainComponent->getServices());
            break;
        default:
            break;
    }
}

// Returns true when the message was one of the media messages, even if there was nothing to do,
// and false so that the caller can go on with it.
bool BrowserController::handleMediaMessage(const VQMessage& message)
{
    switch (message.id)
    {
        case CAMERASELECTED:
            debugLog("camera index: " + String(message.param1));
            // Stored before VIDEO runs, because VIDEO reads this setting and would open the dialog
            // again if it still found -1.
            m_services.setSetting("camera", message.param1);
            if (message.param2 != 0)
            {
                m_windows.startCameraPending = false;
                menuCommand(VIDEO);
            }
            return true;
        case AUDIOSETTINGSCLOSED:
            m_audio->audioSettingsClosed(message.param1 != 0);
            return true;
        case SENDSTREAM:
            m_cameras->sendStream(message);
            return true;
        case SENDAUDIO:
            m_audio->sendAudio(message);
            return true;
        case CAMERASTOPPED:
            // The camera may already be gone when this message arrives; then the chat button is
            // left as it is.
            if (m_cameras->hasOwnCamera())
            {
                m_cameras->stopCamera();
                setChatButton(m_windows.chatWindow != nullptr);
            }
            return true;
        default:
            return false;
    }
}

// Events that arrive outside a session are dropped, such as one still queued when leaveSession
// cleared the flag. onStream and onAudio keep the same rule.
void BrowserController::onCamera(const serverevents::Camera& event)
{
    if (m_connection.inSession)
        m_cameras->onCamera(event);
}

void BrowserController::onStream(const serverevents::Stream& event)
{
    if (m_connection.inSession)
        m_cameras->onStream(event);
}

void BrowserController::onAudio(const serverevents::Audio& event)
{
    if (m_connection.inSession)
        m_audio->onAudio(event);
}
} // namespace tavesk
