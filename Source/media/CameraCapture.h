#pragma once

// Reading frames from a camera or a video file through OpenCV's video backends, which live in a
// module of their own (libtavesk-camera.so, beside the program). Linking them into the program
// would load some 240 shared libraries (the media frameworks behind the backends) at every start;
// the module is loaded when the first camera is opened instead. No JUCE here: the module is built
// from this header and OpenCV alone.
#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace tavesk
{
/** One capture, as OpenCV's VideoCapture offers it: the property and backend numbers are
    OpenCV's (cv::CAP_...). open may throw cv::Exception as VideoCapture does. */
class CaptureDevice
{
public:
    virtual ~CaptureDevice() = default;
    virtual bool open(const std::string& path, int backend) = 0;
    virtual bool set(int property, double value) = 0;
    virtual double get(int property) const = 0;
    virtual bool grab() = 0;
    virtual bool retrieve(cv::Mat& frame) = 0;
    virtual bool read(cv::Mat& frame) = 0;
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
