#pragma once

namespace tavesk::platform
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

/** Stops the framework's connection hearing of other clients' windows. The framework selects the
    structure changes of every window on the display, and answers each move or restack of a window
    not its own with a walk up the window tree from each of its own windows, an X round trip a step:
    with sixteen camera windows open that is some fifty round trips for every change anywhere on
    the desktop, and closing them kept the message thread busy for seconds. All it does with them
    is dismiss an open menu when a window manager moves a frame around one of its windows, whose
    title bars are the program's own. Message thread, once the framework's X connection is open;
    without an X display it does nothing. */
void ignoreOtherClientsWindows();
} // namespace tavesk::platform
