/*
 * Takes the memory figure from the kernel's meminfo text and the disk figure from statvfs, giving
 * no value when the source cannot be read. Parsing is separate from reading the file, so it works
 * on supplied text alone.
 */
#include "platform/SystemResources.h"
#include "core/OutsideText.h"

#include <sys/statvfs.h>

namespace tavesk::platform
{
namespace
{
class LinuxSystemResources final : public SystemResources
{
public:
    std::optional<int64> availableMemoryBytes() override
    {
        return memAvailableOfMeminfo(fileTextFromOutside(File("/proc/meminfo")));
    }

    std::optional<int64> freeDiskBytes(const File& folder) override
    {
        struct statvfs info
        {
        };
        if (folder == File() || ::statvfs(folder.getFullPathName().toRawUTF8(), &info) != 0)
            return std::nullopt;
        // f_bavail counts blocks of f_frsize bytes; both are widened first so the product is
        // 64-bit.
        return (int64) info.f_bavail * (int64) info.f_frsize;
    }
};
} // namespace

std::unique_ptr<SystemResources> makeSystemResources()
{
    return std::make_unique<LinuxSystemResources>();
}

std::optional<int64> memAvailableOfMeminfo(const String& meminfoText)
{
    for (const auto& line : StringArray::fromLines(meminfoText))
    {
        if (!line.startsWith("MemAvailable:"))
            continue;

        // "MemAvailable:   1234567 kB"
        auto fields = StringArray::fromTokens(line.fromFirstOccurrenceOf(":", false, false), false);
        fields.removeEmptyStrings();
        // Fifteen digits times 1024 stays near 1.02e18, within int64; the sample line above gives
        // 1264196608 bytes.
        if (fields.size() != 2 || fields[1] != "kB" || !fields[0].containsOnly("0123456789") || fields[0].length() > 15)
            return std::nullopt;
        return fields[0].getLargeIntValue() * 1024;
    }
    return std::nullopt;
}
} // namespace tavesk::platform
