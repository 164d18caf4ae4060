#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** Which operating system the program runs on, in place of the framework's own answer, which
    knows neither our version codes nor how to name a Linux distribution. */
class SystemStats
{
public:
    /** Codes follow the order of the versions, so callers compare them with "below" and "at
        least". Linux codes are 0x40000 + kernel major * 0x100 + minor (each part at most 0xFF),
        above every Windows code. */
    enum OperatingSystemType : int
    {
        UnknownOS = 0,

        Win2000 = 0x4105,
        WinXP = 0x4106,
        WinVista = 0x4107,
        Windows7 = 0x4108,
        Windows8 = 0x4109,
        Windows8_1 = 0x410A,
        Windows10 = 0x410B,
        Windows11 = 0x410C,

        Linux = 0x40000,
        // The oldest kernel the C library we are built against starts on.
        Linux3_2 = 0x40302,
    };

    /** Types below this cannot run the program here: other kernels and too old Linux kernels. */
    static constexpr OperatingSystemType minimumSupportedType = Linux3_2;

    static OperatingSystemType getOperatingSystemType();

    /** The distribution and kernel, for example "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64". */
    static String getOperatingSystemName();

    /** The type of a kernel as uname names it; anything but Linux with a readable version is UnknownOS. */
    static OperatingSystemType typeOfKernel(const String& sysname, const String& release);

    /** The display name of a system from its os-release text and its uname fields. */
    static String nameOfSystem(const String& osReleaseText, const String& sysname, const String& release);

    /** The display name of a Windows code; "Unknown OS" for any other code. */
    static String nameOfWindowsType(int type);
};
} // namespace tavesk::framework
