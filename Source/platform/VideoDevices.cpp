/*
 * Finds cameras by listing the numbered video nodes of /dev, sorting them, and asking each driver
 * for its capabilities. capturesVideo() then decides from the reported bits which nodes stay in
 * the list.
 */
#include "platform/VideoDevices.h"

#include <algorithm>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace tavesk::platform
{
bool capturesVideo(uint32 capabilities, uint32 deviceCapabilities)
{
    // A node's own abilities are in device_caps when the driver fills it; capabilities then holds
    // those of the whole device, which would count a camera's metadata node as a camera.
    const auto own = (capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? deviceCapabilities : capabilities;
    return (own & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

Array<VideoDevice> listVideoCaptureDevices()
{
    // The number comes first in each pair, so the sort is numeric: video2 precedes video10, which
    // a sort by path would reverse.
    std::vector<std::pair<int, String>> nodes;
    for (const auto& entry : RangedDirectoryIterator(File("/dev"), false, "video*", File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        const auto number = name.fromFirstOccurrenceOf("video", false, false);
        if (number.isNotEmpty() && number.containsOnly("0123456789"))
            nodes.emplace_back(number.getIntValue(), entry.getFile().getFullPathName());
    }
    std::sort(nodes.begin(), nodes.end());

    Array<VideoDevice> devices;
    for (const auto& [number, path] : nodes)
    {
        // A node that is gone or may not be opened is skipped, and the rest are still listed.
        const int fd = ::open(path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability caps {};
        const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
        ::close(fd);
        if (!queried || !capturesVideo(caps.capabilities, caps.device_caps))
            continue;
        const auto* card = reinterpret_cast<const char*>(caps.card);
        // The length is bounded by the field's size, so a name that fills it without a terminator
        // is not read past its end.
        devices.add({ path, String::fromUTF8(card, (int) strnlen(card, sizeof(caps.card))) });
    }
    return devices;
}
} // namespace tavesk::platform
