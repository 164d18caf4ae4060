#pragma once

#include "core/JsonValue.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk
{
class Sync;

/** What the sync tick keeps between ticks besides the engines' own flags. Owned by the sync
    (Sync); message thread only. */
struct SyncTickState
{
    // The last clipboard text that went through the session, in either direction.
    String clipboardText;
    // Set while the program itself writes the system clipboard.
    bool clipboardEchoGuard = false;
    // The last minimise change of a camera, draw or sync window was to the minimised state.
    bool windowActive = false;
    // A capture of the next frame is due on the sharing side.
    bool captureRequested = false;
    // Idle ticks counted on the sharing side while no capture is requested.
    int captureWaitTicks = 0;
    // The pointer move held back: while a sync runs until the next tick, else until the session's
    // move interval has passed.
    JsonObject pendingMouse;
};

/** The 50 ms sync tick, on the message thread while a sync runs. Viewing: repaints what arrived
    and wakes the sync thread when it sleeps. Sharing: paces the capture (on the first idle tick
    after a request, else on the 42nd counted idle tick) and wakes the thread once a frame is in
    the capture image. Either side: relays the held-back pointer move as one "Mouse" and a
    changed clipboard text, never the text that came from the session, never an empty one (which
    would wipe the other side's clipboard) and none above maxClipboardBytes. */
class SyncTick
{
public:
    // Ticks counted before a capture is requested without the server asking.
    static constexpr int captureWaitLimit = 40;

    /** One tick of the sync, with its engines, its state and its host. */
    static void run(Sync& sync);
};
} // namespace tavesk
