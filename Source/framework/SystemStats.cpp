/*
 * Turns the kernel's name and release and the os-release text into a comparable system code and a
 * display name. The two getters without arguments read the machine through platform and hand the
 * texts to typeOfKernel and nameOfSystem, which work from their arguments. No state is kept
 * between calls.
 */
#include "framework/SystemStats.h"

#include "platform/SystemInfo.h"

namespace tavesk::framework
{
SystemStats::OperatingSystemType SystemStats::getOperatingSystemType()
{
    const auto kernel = platform::kernelIdentity();
    return typeOfKernel(kernel.sysname, kernel.release);
}

String SystemStats::getOperatingSystemName()
{
    const auto kernel = platform::kernelIdentity();
    return nameOfSystem(platform::readOsRelease(), kernel.sysname, kernel.release);
}

SystemStats::OperatingSystemType SystemStats::typeOfKernel(const String& sysname, const String& release)
{
    if (sysname != "Linux")
        return UnknownOS;

    // "6.1.0-18-amd64": the major and minor numbers lead; anything else there is not a version.
    const auto major = release.upToFirstOccurrenceOf(".", false, false);
    // A release without a dot leaves minor empty and so ends as UnknownOS.
    const auto minor = release.fromFirstOccurrenceOf(".", false, false).initialSectionContainingOnly("0123456789");
    if (major.isEmpty() || !major.containsOnly("0123456789") || minor.isEmpty())
        return UnknownOS;

    // The cap keeps a part from spilling into the next field of the code. More than three digits
    // are never parsed, so a huge number cannot overflow.
    const auto part = [](const String& digits)
    { return digits.length() > 3 ? 0xFF : jmin(0xFF, digits.getIntValue()); };
    // 6.1 gives 0x40000 + 0x600 + 1 = 0x40601, which compares above Linux3_2 (0x40302).
    return (OperatingSystemType) (Linux + part(major) * 0x100 + part(minor));
}

String SystemStats::nameOfSystem(const String& osReleaseText, const String& sysname, const String& release)
{
    const auto variables = platform::parseOsRelease(osReleaseText);
    auto distribution = variables["PRETTY_NAME"];
    // The trim drops the joining blank when NAME or VERSION is missing.
    if (distribution.isEmpty())
        distribution = (variables["NAME"] + " " + variables["VERSION"]).trim();

    const auto kernel = (sysname + " " + release).trim();
    if (distribution.isEmpty())
        return kernel.isEmpty() ? "Unknown OS" : kernel;
    return kernel.isEmpty() ? distribution : distribution + ", " + kernel;
}

String SystemStats::nameOfWindowsType(int type)
{
    // Codes are matched exactly, so Linux codes also end in the default.
    switch (type)
    {
        case Win2000:
            return "Windows 2000";
        case WinXP:
            return "Windows XP";
        case WinVista:
            return "Windows Vista";
        case Windows7:
            return "Windows 7";
        case Windows8:
            return "Windows 8";
        case Windows8_1:
            return "Windows 8.1";
        case Windows10:
            return "Windows 10";
        case Windows11:
            return "Windows 11";
        default:
            return "Unknown OS";
    }
}
} // namespace tavesk::framework
