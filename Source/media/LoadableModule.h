#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The named export of one of the program's own modules (a shared library loaded when it is first
    needed, so its dependencies are not loaded at every start): looked for beside the program,
    then at builtAt (where the build made it, for programs and tests run from the build tree; may
    be null). Null when no place has it, after a log line that starts with whatIsLost. */
void* loadModuleExport(const char* moduleName, const char* builtAt, const char* exportName, const String& whatIsLost);
} // namespace tavesk
