#pragma once

#include "core/VQMessage.h"
#include "media/CameraView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class BrowserController;

/** The session's camera windows, for the controller that owns this: this user's own camera
    ("My Camera") and one window per member whose camera is on, with the "Camera" and "Stream"
    events that feed them and the packets and states they send back. The own camera is kept apart
    from the members' windows, so a member whose name is a window name of ours ("My Camera")
    reaches neither; members' windows are bounded in number. Message thread only. */
class SessionCameras : public CameraHost
{
public:
    static constexpr int ownCameraButtons = 108;
    static constexpr int memberCameraButtons = 140;
    static constexpr int maxMemberWindows = 16;
    // A "buf" text longer than this cannot hold a packet the decoder would take.
    static constexpr int maxPacketTextLength = 1400000;

    explicit SessionCameras(BrowserController& controller);
    ~SessionCameras() override;

    /** "Camera" {state, username, value} and "Stream" {username, buf, timestamp} of a member. */
    void onCamera(const var& payload);
    void onStream(const var& payload);

    /** SENDSTREAM: the packet (or its end, without data) goes out as "Stream"; "standby" while
        the own camera's camera toggle is off. */
    void sendStream(const VQMessage& message);

    /** The camera command: starts this user's camera, or stops it when it runs. */
    void toggleCamera();
    /** Closes "My Camera" and tells the session the camera and microphone stopped. */
    void stopCamera();
    /** Leaving the session: the own camera stops and the members' windows close. */
    void closeAll();

    CameraWindow* getOwnCamera() const noexcept { return m_ownCamera.get(); }
    /** The member's window, null when there is none. */
    CameraWindow* findMemberWindow(const String& name) const;
    int getNumMemberWindows() const noexcept { return m_memberWindows.size(); }

    // CameraHost
    MessageListener* getCameraMessageTarget() override;
    void sendCameraState(const String& event, const String& state) override;
    int getAudioLatency() override;
    int getCameraFrameInterval() override;
    bool hasOwnCamera() override { return m_ownCamera != nullptr; }

private:
    Rectangle<int> windowBounds() const;
    void closeMemberWindow(const String& name);

    BrowserController& m_controller;
    std::unique_ptr<CameraWindow> m_ownCamera;
    OwnedArray<CameraWindow> m_memberWindows;

    JUCE_DECLARE_NON_COPYABLE(SessionCameras)
};
} // namespace juce
