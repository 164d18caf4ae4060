#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <memory>
#include <optional>

namespace tavesk::platform
{
/** How much memory and disk space the system has left for the program. The start-up checks read
    it through this interface so that tests can feed their own figures. */
class SystemResources
{
public:
    virtual ~SystemResources() = default;

    /** Bytes of physical memory available to new work without swapping; none when unknown. */
    virtual std::optional<int64> availableMemoryBytes() = 0;

    /** Bytes free to this user on the file system that holds folder; none when it cannot be read. */
    virtual std::optional<int64> freeDiskBytes(const File& folder) = 0;
};

/** The running system's figures: /proc/meminfo's MemAvailable and statvfs. */
std::unique_ptr<SystemResources> makeSystemResources();

/** MemAvailable of a /proc/meminfo text, in bytes; none when the line is missing or malformed. */
std::optional<int64> memAvailableOfMeminfo(const String& meminfoText);
} // namespace tavesk::platform
