#pragma once

namespace tavesk::framework
{
/** Runs the framework's dispatch loop for a number of rounds, each dispatching one waiting event
    or sleeping 1 ms when none waits. It works after the main loop was asked to stop, so shutdown
    can still let windows and listeners handle what is queued. Message thread only. */
void pumpMessageQueue(int rounds);
} // namespace tavesk::framework
