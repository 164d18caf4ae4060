#pragma once

#include "core/JsonValue.h"

#include <juce_core/juce_core.h>

namespace juce
{
class SyncReceive;
class SyncSend;

/** What the sync tick keeps between ticks besides the engines' own flags. Owned by the object that
    holds both engines; message thread only. */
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
    /** What the tick needs of its owner. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** The system clipboard's text; empty when it holds none. */
        virtual String readClipboardText() = 0;
        /** Checks the shared source and captures the next frame: false when a new frame is in the
            capture image, true when nothing was captured this tick. */
        virtual bool captureNextFrame() = 0;
        /** Repaints the dirty part of the received picture: true when all of it has been painted. */
        virtual bool repaintReceived() = 0;
    };

    // Ticks counted before a capture is requested without the server asking.
    static constexpr int captureWaitLimit = 40;

    static void run(SyncSend& sender, SyncReceive& receiver, SyncTickState& state, JsonObject& pendingMouse,
                    Host& host);
};
} // namespace juce
