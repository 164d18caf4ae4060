#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** What uname reports of the running kernel. */
struct KernelIdentity
{
    String sysname; // "Linux"
    String release; // "6.1.0-18-amd64"
};

KernelIdentity kernelIdentity();

/** The processors the calling thread may run on (its affinity mask, which a process started under
    taskset or in a cpuset narrows); the machine's count when the mask cannot be read. Threads made
    afterwards inherit the mask, so this is how many of them can run at once. At least 1. */
int usableCpuCount();

/** The text of the distribution's os-release file (/etc/os-release, else /usr/lib/os-release);
    empty when neither can be read. */
String readOsRelease();

/** The variables of an os-release text: KEY=value lines, the value bare or in single or double
    quotes (with backslash escapes inside double quotes); comments and malformed lines skipped. */
StringPairArray parseOsRelease(const String& text);
} // namespace tavesk::platform
