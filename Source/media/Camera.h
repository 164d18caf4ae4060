#pragma once

#include "framework/ImagePool.h"
#include "media/CameraCapture.h"

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <atomic>

namespace tavesk
{
/** Where camera pictures come from: a V4L2 capture device, or a video file read as a camera (the
    file camera, for tests and for users without a camera). */
struct CameraSource
{
    String path;
    String name;
    bool isFile = false;
};

/** The cameras in index order. When the environment variable TAVESK_CAMERA_FILE names video
    files (several separated by ':'), those are the cameras and the devices are not looked at;
    otherwise the V4L2 capture devices. Any thread. */
Array<CameraSource> listCameraSources();

/** Opens a source with the capture: a device through V4L2, then sets the given properties
    (allTaken tells whether the device took every one) and a one-frame buffer; a file through the
    file backends, which take no properties. False when it did not open. */
bool openCameraSource(CaptureDevice& capture, const CameraSource& source, const CaptureSettings& properties,
                      bool* allTaken = nullptr);

/** The local participant's camera: a thread named "Camera" that opens camera m_index, grabs
    frames as fast as the device delivers them (a file camera at the file's own frame rate),
    smooths, crops and scales each to the configured frame size and leaves the newest in a
    one-slot store for its listener, which it tells with CAMERAFRAME (param1 0). When the capture
    ends (asked to, the device closed or failed to open, 5000 ms without a good grab) it posts
    CAMERAFRAME with param1 1 before the thread returns.

    Made, started, stopped and deleted on the message thread (stop the thread before deleting
    it); takeFrame and getFrameInterval may be called from any thread. */
class Camera : public Thread
{
public:
    static constexpr int CAMERAFRAME = 1;
    static constexpr int captureEnded = 1;
    // A capture that has had no good grab for this long ends.
    static constexpr int grabGiveUpMs = 5000;

    /** fps outside 1 to 60 is held to that range: a rate of 0 would make no frame interval. */
    Camera(int index, Rectangle<int> area, float fps, MessageListener* listener);
    ~Camera() override;

    void run() override;

    /** The newest frame, taken out of the slot (null when none waits): each frame is taken once. */
    Image takeFrame();

    /** Milliseconds between frames: int(1000 / fps) until the device is open, then what the
        device reports. */
    int getFrameInterval() const noexcept { return m_frameInterval.load(); }
    float getFps() const noexcept { return m_fps; }
    int getIndex() const noexcept { return m_index; }

    /** The part of a frame of that size a picture of aspect ratio (height / width) shows: the
        whole frame when its aspect is exactly ratio, otherwise the largest centred part of that
        aspect. */
    static Rectangle<int> fitArea(int frameWidth, int frameHeight, float ratio);

    /** The frame interval once a device is open: 1000 / the reported rate (the requested one
        when the device reports none), in whole milliseconds. The device's buffer count does not
        multiply it: the buffer is set to one frame, and a deeper queue delays frames without
        spacing them further apart. With no buffer size reported it stays int(1000 / requested). */
    static int frameIntervalFor(int reportedFps, int bufferSize, float requestedFps);

    /** The frame size the settings give: "MAXCAMERAWIDTH" wide, "CAMERARATIO" times that high,
        both made even (the video planes halve them). */
    static Rectangle<int> configuredFrameArea();
    static float configuredRatio();

    /** fps held to 1 to 60. */
    static float usableFps(float fps) noexcept;

private:
    bool capture(CaptureDevice& device, const FrameProcessing& processing, const CameraSource& source);
    void post(int param1);

    MessageListener* const m_listener;
    const Rectangle<int> m_area;
    const float m_fps;
    std::atomic<int> m_frameInterval;
    const int m_index;
    const int m_messageId = CAMERAFRAME;
    Image m_latestFrame;
    CriticalSection m_frameLock;

    JUCE_DECLARE_NON_COPYABLE(Camera)
};

/** The BGR frame as a framework ARGB picture of width x height: smoothed, then the part of it
    Camera::fitArea gives for that aspect scaled by area interpolation (not scaled when the frame
    has the picture's size), converted straight into the picture's pixels; a picture of the pool
    when one is given. */
Image pictureFromFrame(const FrameProcessing& processing, const FramePixels& bgr, const FrameSmoothing& smoothing,
                       int width, int height, framework::ImagePool* pool = nullptr);

/** Whether camera 0 opens. Message thread. */
bool isCameraAvailable();

/** One picture per camera in index order, fitted to the configured frame size; a camera that
    opens but gives no frame yields a transparent picture at its index. Empty with no camera.
    Blocks the message thread while each camera opens. */
Array<Image> grabCameraThumbnails();
} // namespace tavesk
