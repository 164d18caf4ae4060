// The capture module: OpenCV's VideoCapture behind the program's capture interface. Built as a
// library of its own and loaded by the program when it first opens a camera.
#include "media/CameraCapture.h"

#include <opencv2/videoio.hpp>

namespace
{
// The switch covers each enum value, so CAP_ANY is reached only by a number cast to the enum from
// outside it.
int backendId(tavesk::CaptureBackend backend)
{
    switch (backend)
    {
        case tavesk::CaptureBackend::v4l2:
            return cv::CAP_V4L2;
        case tavesk::CaptureBackend::ffmpeg:
            return cv::CAP_FFMPEG;
        case tavesk::CaptureBackend::mjpeg:
            return cv::CAP_OPENCV_MJPEG;
    }
    return cv::CAP_ANY;
}

int propertyId(tavesk::CaptureProperty property)
{
    switch (property)
    {
        case tavesk::CaptureProperty::frameWidth:
            return cv::CAP_PROP_FRAME_WIDTH;
        case tavesk::CaptureProperty::frameHeight:
            return cv::CAP_PROP_FRAME_HEIGHT;
        case tavesk::CaptureProperty::fps:
            return cv::CAP_PROP_FPS;
        case tavesk::CaptureProperty::bufferSize:
            return cv::CAP_PROP_BUFFERSIZE;
    }
    return -1;
}

// OpenCV's exceptions stay in the module: a call that throws one has failed.
template <typename Call>
bool falseOnException(Call&& call)
{
    try
    {
        return call();
    }
    catch (const cv::Exception&)
    {
        return false;
    }
}

// Keeps one OpenCV capture and one Mat. Frames given out are views into that Mat, not copies,
// which is why they last only until the next grab, read or release.
class OpenCvCapture final : public tavesk::CaptureDevice
{
public:
    bool open(const std::string& path, tavesk::CaptureBackend backend, std::string& error) override
    {
        try
        {
            return capture.open(path, backendId(backend));
        }
        catch (const cv::Exception& e)
        {
            // The text is copied here because it belongs to the exception, which is gone after the
            // handler.
            error = e.what();
            return false;
        }
    }
    bool set(tavesk::CaptureProperty property, double value) override
    {
        return falseOnException([&] { return capture.set(propertyId(property), value); });
    }
    double get(tavesk::CaptureProperty property) const override { return capture.get(propertyId(property)); }
    bool grab() override
    {
        return falseOnException([&] { return capture.grab(); });
    }
    bool retrieve(tavesk::FramePixels& frame) override
    {
        // handOut runs only after a successful retrieve, so a failed one cannot pass on the
        // picture left in last from before.
        return falseOnException([&] { return capture.retrieve(last, 0) && handOut(frame); });
    }
    bool read(tavesk::FramePixels& frame) override
    {
        return falseOnException([&] { return capture.read(last) && handOut(frame); });
    }
    bool isOpened() const override { return capture.isOpened(); }
    void release() override
    {
        capture.release();
        last.release();
    }

private:
    bool handOut(tavesk::FramePixels& frame) const
    {
        if (last.empty() || last.type() != CV_8UC3)
            return false;
        // step[0] is the length of a row in bytes, which padding can make longer than cols * 3: a
        // 640 pixel row takes at least 1920. Readers must advance by it from row to row.
        frame = { last.data, last.cols, last.rows, last.step[0], 3 };
        return true;
    }

    cv::VideoCapture capture;
    cv::Mat last;
};
} // namespace

// extern "C" keeps the name unmangled, so that the lookup by makeCaptureDeviceSymbol finds it; the
// two spellings must stay the same. Default visibility exports it even when the module is built
// with hidden symbols.
extern "C" __attribute__((visibility("default"))) tavesk::CaptureDevice* tavesk_make_capture_device()
{
    return new OpenCvCapture();
}
