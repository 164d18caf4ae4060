#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace tavesk::test
{
// Runs the framework's dispatch loop on the calling (message) thread until the condition holds or
// the time is up. Returns whether the condition held.
bool runLoopUntil(const std::function<bool()>& condition, int timeoutMs);

// Runs the dispatch loop for the given time.
void runLoopFor(int milliseconds);
} // namespace tavesk::test
