// Which V4L2 nodes count as cameras: a camera's metadata node carries the whole device's capture
// bit in its capabilities, and only its own device caps tell it apart.
#include "platform/VideoDevices.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

namespace
{
using tavesk::platform::capturesVideo;

TEST(VideoDevices, OnlyNodesThatCaptureVideoThemselvesAreCameras)
{
    struct Case
    {
        juce::uint32 capabilities, deviceCaps;
        bool camera;
    };
    const Case cases[] = {
        { V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_VIDEO_CAPTURE, true },
        { V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_META_CAPTURE, false },
        { V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_VIDEO_CAPTURE_MPLANE, true },
        { V4L2_CAP_VIDEO_CAPTURE, 0, true }, // an old driver without device caps
        { V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_VIDEO_OUTPUT, false },
        { V4L2_CAP_VIDEO_M2M | V4L2_CAP_DEVICE_CAPS, V4L2_CAP_VIDEO_M2M, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(capturesVideo(c.capabilities, c.deviceCaps), c.camera)
            << std::hex << c.capabilities << " " << c.deviceCaps;

    // Whatever this machine has: every listed node is a /dev/video node with a name.
    for (const auto& device : tavesk::platform::listVideoCaptureDevices())
    {
        EXPECT_TRUE(device.path.startsWith("/dev/video")) << device.path;
        EXPECT_TRUE(device.name.isNotEmpty()) << device.path;
    }
}
} // namespace
