#pragma once

#include <juce_events/juce_events.h>
#include "core/Namespace.h"
#include <functional>

namespace tavesk::test
{
// How long a test waits for what should happen within timeoutMs. A sanitizer build runs every step
// several times slower, and its full run loads the machine with many such programs at once, so its
// waits are longer; a wait that succeeds ends as soon as it does, so only failures take longer.
int waitLimit(int timeoutMs);

// Runs the framework's dispatch loop on the calling (message) thread until the condition holds or
// waitLimit(timeoutMs) is up. Returns whether the condition held.
bool runLoopUntil(const std::function<bool()>& condition, int timeoutMs);

// Runs the dispatch loop for the given time.
void runLoopFor(int milliseconds);
} // namespace tavesk::test
