#pragma once

// Synthetic pictures for the camera and codec tests: a smooth pattern that moves a little each
// frame (what a camera sees, and what a video codec can code well), as OpenCV frames, as the
// framework's images, and as a video file a file camera can read.
#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace tavesk::test
{
inline cv::Mat syntheticFrame(int width, int height, int index)
{
    // A soft blob moving over gradients, with a fine texture that drifts with it: detail a codec
    // has to spend bits on, as a camera's picture has.
    const double phase = index * 0.15;
    const double centreX = 0.5 + 0.2 * std::sin(phase);
    std::vector<double> blobX((size_t) width), blobY((size_t) height), textureX((size_t) width);
    for (int x = 0; x < width; ++x)
    {
        const double fx = (double) x / width - centreX;
        blobX[(size_t) x] = std::exp(-fx * fx * 12.0);
        textureX[(size_t) x] = std::sin(x * 0.9 + index * 0.3);
    }
    for (int y = 0; y < height; ++y)
    {
        const double fy = (double) y / height - 0.5;
        blobY[(size_t) y] = std::exp(-fy * fy * 12.0);
    }
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
    {
        auto* row = frame.ptr<cv::Vec3b>(y);
        const double textureY = std::sin(y * 0.7);
        for (int x = 0; x < width; ++x)
        {
            const double blob = blobX[(size_t) x] * blobY[(size_t) y];
            const double texture = 18.0 * textureX[(size_t) x] * textureY;
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(60 + 120.0 * x / width + texture),
                               cv::saturate_cast<uchar>(80 + 100.0 * y / height - texture),
                               cv::saturate_cast<uchar>(40 + 200 * blob + texture));
        }
    }
    return frame;
}

inline juce::Image syntheticImage(int width, int height, int index)
{
    const auto frame = syntheticFrame(width, height, index);
    juce::Image image(juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* source = frame.ptr<cv::Vec3b>(y);
        auto* target = pixels.getLinePointer(y);
        for (int x = 0; x < width; ++x, target += pixels.pixelStride)
        {
            target[0] = source[x][0];
            target[1] = source[x][1];
            target[2] = source[x][2];
            target[3] = 255;
        }
    }
    return image;
}

// An MJPG AVI of frames of the pattern; false when OpenCV could not write it.
inline bool writeSyntheticVideo(const std::string& path, int width, int height, int frames, double fps)
{
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                           cv::Size(width, height));
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < frames; ++i)
        writer.write(syntheticFrame(width, height, i));
    return true;
}
} // namespace tavesk::test
