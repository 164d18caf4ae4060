#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** The calling thread's stack, one line per frame whose symbol is known:
    "<frame>: <module>: <demangled symbol> + 0x<offset in hex>", lines ended by "\n". */
String stackBacktrace(int maxFrames = 128);
} // namespace tavesk::platform
