#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk
{
/** Opening documents and starting programs as the desktop does, never through a shell: a program
    (an executable file) is started with its parameters as separate arguments; anything else (a
    document, a web address) is handed to xdg-open as its one argument.

    On the message thread the call never waits: the started process is reaped in the background. On
    any other thread waitForExit waits for the started process to end. */
namespace ShellProcess
{
// True when the process was started.
bool openDocument(const String& fileName, const String& parameters, bool waitForExit);
} // namespace ShellProcess
} // namespace tavesk
