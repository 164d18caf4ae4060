#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** One V4L2 device node that captures video. */
struct VideoDevice
{
    String path; // "/dev/video0"
    String name; // the driver's card name, "Integrated Camera"
};

/** The video capture devices of /dev/video*, in the order of their node numbers. Nodes that only
    carry metadata or output (a camera's second node, a codec) are left out, so the index into
    this list is the camera index the user chooses. Nodes that cannot be opened or queried are
    left out too; no devices gives an empty list. Any thread. */
Array<VideoDevice> listVideoCaptureDevices();

/** The same test over the capability bits a node reports (its device caps when it has them). */
bool capturesVideo(uint32 capabilities, uint32 deviceCapabilities);
} // namespace tavesk::platform
