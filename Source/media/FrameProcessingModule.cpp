// The image processing module: OpenCV's image processing behind the program's frame processing
// interface. Built as a library of its own and loaded by the program when it first processes a
// frame.
#include "media/FrameProcessing.h"

#include <opencv2/imgproc.hpp>

namespace
{
int matType(int channels)
{
    return CV_MAKETYPE(CV_8U, channels);
}

cv::Mat view(const tavesk::FramePixels& pixels)
{
    return cv::Mat(pixels.height, pixels.width, matType(pixels.channels), pixels.data, pixels.stride);
}

class OpenCvProcessing final : public tavesk::FrameProcessing
{
public:
    void makePicture(const tavesk::FramePixels& frame, const tavesk::FrameSmoothing& smoothing,
                     const tavesk::FrameArea& area, const tavesk::FramePixels& picture) const override
    {
        // A camera thread's stream of frames of one size reuses these.
        thread_local cv::Mat filtered, fitted;
        cv::Mat source = view(frame);
        if (smoothing.diameter > 0)
        {
            cv::bilateralFilter(source, filtered, smoothing.diameter, smoothing.colourSigma, smoothing.spaceSigma,
                                cv::BORDER_DEFAULT);
            source = filtered;
        }
        cv::Mat part = source(cv::Rect(area.x, area.y, area.width, area.height));
        if (part.cols != picture.width || part.rows != picture.height)
        {
            cv::resize(part, fitted, cv::Size(picture.width, picture.height), 0, 0, cv::INTER_AREA);
            part = fitted;
        }
        cv::Mat target = view(picture);
        cv::cvtColor(part, target, cv::COLOR_BGR2BGRA);
    }

    void toI420(const tavesk::FramePixels& pixels, unsigned char* planes) const override
    {
        cv::Mat target(pixels.height * 3 / 2, pixels.width, CV_8UC1, planes);
        cv::cvtColor(view(pixels), target, pixels.channels == 4 ? cv::COLOR_RGBA2YUV_I420 : cv::COLOR_RGB2YUV_I420);
    }
};
} // namespace

extern "C" __attribute__((visibility("default"))) const tavesk::FrameProcessing* tavesk_frame_processing()
{
    static const OpenCvProcessing processing;
    return &processing;
}
