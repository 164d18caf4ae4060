#pragma once

// Reading frames from a camera or a video file through OpenCV's video backends, which live in a
// module of their own (libtavesk-camera.so, beside the program). Linking them into the program
// would load some 240 shared libraries (the media frameworks behind the backends) at every start;
// the module is loaded when the first camera is opened instead. No JUCE and no OpenCV here: the
// module is built from this header and OpenCV alone, and the program sees plain pixels.
#include "media/FrameProcessing.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavesk
{
/** Which of the capture's backends opens a source. */
enum class CaptureBackend
{
    v4l2,
    ffmpeg,
    mjpeg
};

/** The properties of an open capture the program sets or reads. */
enum class CaptureProperty
{
    frameWidth,
    frameHeight,
    fps,
    bufferSize
};

/** Properties to set on an open device, in order. */
using CaptureSettings = std::vector<std::pair<CaptureProperty, int>>;

/** One capture, as OpenCV's VideoCapture offers it. A frame handed out is 8-bit BGR and stays the
    capture's: valid until its next grab, read or release. */
class CaptureDevice
{
public:
    virtual ~CaptureDevice() = default;
    /** False when the source did not open; error holds the backend's reason when it failed with
        one (it is left as it was otherwise). */
    virtual bool open(const std::string& path, CaptureBackend backend, std::string& error) = 0;
    virtual bool set(CaptureProperty property, double value) = 0;
    virtual double get(CaptureProperty property) const = 0;
    virtual bool grab() = 0;
    /** The frame grabbed last; false when there is none or it is not 8-bit BGR. */
    virtual bool retrieve(FramePixels& frame) = 0;
    /** Grabs and retrieves one frame. */
    virtual bool read(FramePixels& frame) = 0;
    virtual bool isOpened() const = 0;
    virtual void release() = 0;
};

/** The module's one export: a new capture, which the caller owns. */
using MakeCaptureDevice = CaptureDevice* (*) ();
inline constexpr const char* makeCaptureDeviceSymbol = "tavesk_make_capture_device";

/** A new capture from the module, loaded on the first call (beside the program, else where the
    build put it); null, logged once, when it cannot be loaded. Any thread. */
std::unique_ptr<CaptureDevice> makeCaptureDevice();
} // namespace tavesk
