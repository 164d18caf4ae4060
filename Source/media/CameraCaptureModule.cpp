// The capture module: OpenCV's VideoCapture behind the program's capture interface. Built as a
// library of its own and loaded by the program when it first opens a camera.
#include "media/CameraCapture.h"

#include <opencv2/videoio.hpp>

namespace
{
class OpenCvCapture final : public tavesk::CaptureDevice
{
public:
    bool open(const std::string& path, int backend) override { return capture.open(path, backend); }
    bool set(int property, double value) override { return capture.set(property, value); }
    double get(int property) const override { return capture.get(property); }
    bool grab() override { return capture.grab(); }
    bool retrieve(cv::Mat& frame) override { return capture.retrieve(frame, 0); }
    bool read(cv::Mat& frame) override { return capture.read(frame); }
    bool isOpened() const override { return capture.isOpened(); }
    void release() override { capture.release(); }

private:
    cv::VideoCapture capture;
};
} // namespace

extern "C" __attribute__((visibility("default"))) tavesk::CaptureDevice* tavesk_make_capture_device()
{
    return new OpenCvCapture();
}
