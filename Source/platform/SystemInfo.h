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

/** The text of the distribution's os-release file (/etc/os-release, else /usr/lib/os-release);
    empty when neither can be read. */
String readOsRelease();

/** The variables of an os-release text: KEY=value lines, the value bare or in single or double
    quotes (with backslash escapes inside double quotes); comments and malformed lines skipped. */
StringPairArray parseOsRelease(const String& text);
} // namespace tavesk::platform
