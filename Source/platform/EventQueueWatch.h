#pragma once

namespace juce::platform
{
/** Has the framework dispatch the X events that wait in Xlib's queue as soon as they are queued.

    The framework's event loop reads X events only when the X connection's socket becomes
    readable. Every request that waits for an answer (the framework's own, such as the pointer
    query of an open menu or the look for finished shared-memory images before a paint, and the
    program's) also reads whatever events came before the answer, into Xlib's queue: there the loop
    does not look, and they wait until more bytes arrive, that is until the next input. Once
    watched, the queue wakes the loop itself.

    Message thread, once the framework's X connection is open; calling again does nothing. Without
    an X display it does nothing. */
void watchFrameworkEventQueue();
} // namespace juce::platform
