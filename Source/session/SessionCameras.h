#pragma once

#include "core/VQMessage.h"
#include "media/CameraView.h"
#include "session/ServerEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>
#include <optional>

namespace tavesk
{
class AppServices;
class BrowserController;

/** The session's camera windows, for the controller that owns this: this user's own camera
    ("My Camera") and one window per member whose camera is on, with the "Camera" and "Stream"
    events that feed them and the packets and states they send back. The windows are the main
    component's named child windows; a member whose name is a window name of ours ("My Camera")
    reaches none, and members' windows are bounded in number. Message thread only. */
class SessionCameras : public CameraHost
{
public:
    static constexpr int ownCameraButtons = 108;
    static constexpr int memberCameraButtons = 140;
    static constexpr int maxMemberWindows = 16;
    // A "buf" text longer than this cannot hold a packet the decoder would take.
    static constexpr int maxPacketTextLength = serverevents::maxStreamTextLength;

    SessionCameras(BrowserController& controller, AppServices& services);
    ~SessionCameras() override;

    /** "Camera" {state, username, value} and "Stream" {username, buf, timestamp} of a member. */
    void onCamera(const serverevents::Camera& event);
    void onStream(const serverevents::Stream& event);

    /** The packet a "buf" holds; null when it is empty, longer than maxPacketTextLength or decodes
        to nothing. */
    static std::unique_ptr<MemoryBlock> decodeStreamPacket(const String& buf);

    /** SENDSTREAM: the packet (or its end, without data) goes out as "Stream"; "standby" while
        the own camera's camera toggle is off. */
    void sendStream(const VQMessage& message);

    /** The camera command: starts this user's camera, or stops it when it runs. Returns whether
        it started the camera. */
    bool toggleCamera();
    /** Closes "My Camera", stops the microphone and tells the session the camera and microphone
        stopped. */
    void stopCamera();
    /** Leaving the session: the own camera stops and the members' windows close. */
    void closeAll();

    CameraWindow* getOwnCamera() const;
    /** The member's window, null when there is none. */
    CameraWindow* findMemberWindow(const String& name) const;
    int getNumMemberWindows() const;

    // CameraHost
    MessageListener* getCameraMessageTarget() override;
    void sendCameraState(const String& event, const String& state) override;
    int getAudioLatency() override;
    int getCameraFrameInterval() override;
    bool hasOwnCamera() override { return getOwnCamera() != nullptr; }

private:
    CameraWindow* findWindow(const String& name) const;
    void closeWindow(const String& name);

    BrowserController& m_controller;
    AppServices& m_services;

    JUCE_DECLARE_NON_COPYABLE(SessionCameras)
};
} // namespace tavesk
