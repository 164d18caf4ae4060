#pragma once

#include "ui/BaseWindow.h"
#include "ui/ImageComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <array>
#include <memory>

namespace tavesk
{
class Camera;
class CameraWindow;
class VpxCodec;

/** What the camera windows need of the session controller, which implements it: where their
    results go, the session events they send themselves and the two delays of lip sync.
    Message thread only. */
class CameraHost
{
public:
    // The controller's message ids for what the camera windows post to it.
    static constexpr int SENDSTREAM = 158;
    static constexpr int SENDWINDOW = 160;
    static constexpr int CAMERASTOPPED = 161;

    virtual ~CameraHost() = default;

    /** Receives SENDSTREAM {param1 size, param2 1 for a key frame, data1 a MemoryBlock or null
        when the stream stopped}, SENDWINDOW {param1 zoom x 1000, data1 the window's name and
        data2 its bounds as Strings} and CAMERASTOPPED. */
    virtual MessageListener* getCameraMessageTarget() = 0;
    /** Sends the session event ("Camera" or "Microphone") with the state and this user's name. */
    virtual void sendCameraState(const String& event, const String& state) = 0;
    /** Milliseconds the audio path takes (0 without audio), and between camera frames (0 without
        an own camera). */
    virtual int getAudioLatency() = 0;
    virtual int getCameraFrameInterval() = 0;
    /** Whether this user's own camera window ("My Camera") is open. */
    virtual bool hasOwnCamera() = 0;
};

/** One participant's video in a camera window: in mode 1 (this user's camera, "My Camera") it
    owns the Camera and a VpxCodec encoder, shows each captured frame, encodes it and hands the
    packets to the controller as SENDSTREAM, held back by the audio latency less the frame
    interval so sound and picture arrive together; in mode 2 (another member) it owns a decoder
    fed by VIDEOPACKET and shows each decoded picture. Marks over the picture show a muted
    microphone, a camera on standby and a speaker switched off.

    Message thread only; its codec and camera threads reach it only through posted messages. The
    destructor lets the codec go without waiting for it (VpxCodec::end: it is deleted off the
    message thread once it has finished the frame or packet in hand, and posts nothing more), and
    stops the camera before deleting anything it uses. */
class CameraComponent : public Component, public MessageListener, public ScrollBar::Listener
{
public:
    enum Mode
    {
        ownCamera = 1,
        memberCamera = 2
    };
    enum MessageId
    {
        CAMERAFRAME = 1,
        VIDEOENCODED = 2,
        VIDEOPACKET = 3,
        VIDEODECODED = 4
    };
    enum Command
    {
        shrinkToPicture = 0x10000,
        zoomIn = 0x10004,
        zoomOut = 0x10005,
        microphoneToggled = 0x10007,
        cameraToggled = 0x10008,
        speakerToggled = 0x10009
    };
    enum MarkIndex
    {
        muteMark = 0,
        standbyMark = 1,
        speakerOffMark = 2
    };
    static constexpr int timerBarHeight = 10;

    CameraComponent(int mode, CameraWindow* window, Rectangle<int> area, CameraHost* host);
    ~CameraComponent() override;

    void setStandby(bool standby);
    void setMuted(bool muted);
    void setTimerValue(float value) noexcept { m_timerValue = value; }

    bool isStandby() const noexcept { return m_standby; }
    bool isMuted() const noexcept { return m_muted; }
    bool isSpeakerOff() const noexcept { return m_speakerOff; }
    bool isMarkShown(int index) const;
    /** Whether the codec started (an encoder in mode 1, a decoder in mode 2). */
    bool isCodecRunning() const noexcept;

    Camera* getCamera() const noexcept { return m_camera.get(); }
    VpxCodec* getCodec() const noexcept { return m_codec.get(); }
    /** The picture shown now (a captured frame or a decoded picture), null before the first. */
    Image getPicture() const;

    void resized() override;
    void handleCommandMessage(int commandId) override;
    void handleMessage(const Message& message) override;
    void scrollBarMoved(ScrollBar* bar, double newRangeStart) override;

    /** The timer bar drawn into a frame: the bottom rows darkened over the whole width and
        lightened from the left over value of it. */
    static void drawTimerBar(Image& frame, float value);

private:
    class Picture;

    void showPicture(const Image& picture);
    void sendPacket(int size, int keyFrame, std::unique_ptr<MemoryBlock> bytes);
    void placePicture();
    MessageListener* controller() const;

    CameraHost* const m_host;
    std::unique_ptr<Viewport> m_viewport;
    std::unique_ptr<Picture> m_picture;
    std::unique_ptr<Camera> m_camera;
    std::unique_ptr<VpxCodec> m_codec;
    std::array<std::unique_ptr<ImageButtonSVG>, 3> m_marks;
    CameraWindow* const m_window;
    int m_scrollX = 0;
    int m_scrollY = 0;
    float m_timerValue = 0.0f;
    const Rectangle<int> m_area;
    bool m_standby = false;
    bool m_muted = false;
    bool m_speakerOff = false;
    bool m_closing = false;

    JUCE_DECLARE_NON_COPYABLE(CameraComponent)
};

/** A window showing one participant's camera: "My Camera" for this user (minimise and close
    buttons), the member's name for another member (minimise only). Its microphone, camera and
    speaker toggles are the base window's title-bar buttons, on at first, and its zoom is the base
    window's; a toggle that changes posts its command to the content. Made and deleted by the
    controller on the message thread; closing "My Camera" posts CAMERASTOPPED and leaves the
    deleting to the controller. */
class CameraWindow : public BaseWindow
{
public:
    static constexpr const char* ownCameraName = "My Camera";
    enum ToggleIndex
    {
        microphoneToggle = 5,
        cameraToggle = 6,
        speakerToggle = 7
    };

    CameraWindow(const String& name, int mode, Rectangle<int> bounds, int titleButtonMask, CameraHost* host,
                 AppServices* services);
    ~CameraWindow() override;

    CameraComponent* getCameraComponent() const noexcept { return m_content.get(); }

    void closeButtonPressed() override;
    void minimisationStateChanged(bool isNowMinimised) override;

    /** Whether title-bar button index (5 to 7) is toggled on. */
    bool isToggleOn(int index) const noexcept;
    /** Switches a title-bar toggle as a click would; a change posts its command to the content. */
    void setToggle(int index, bool on);

    /** The stored bounds scaled by the window's scale. */
    Rectangle<int> getScaledBounds() const;
    bool isOwnCamera() const noexcept { return getName() == ownCameraName; }

private:
    CameraHost* const m_host;
    std::unique_ptr<CameraComponent> m_content;
    Rectangle<int> m_storedBounds;

    JUCE_DECLARE_NON_COPYABLE(CameraWindow)
};
} // namespace tavesk
