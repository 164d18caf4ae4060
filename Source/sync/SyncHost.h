#pragma once

#include "core/JsonValue.h"

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <string>
#include <vector>

namespace tavesk
{
/** Who this client is in the session, as the sync engines put it in their texts: the session id
    of "StoreBlock" and "GetBlock" and the socket id of "FrameComplete". */
struct SyncIdentity
{
    String session;
    String socket;
};

/** What the screen sync asks of the session it runs in: the sending of its events, who this
    client is, the capture of the shared source, the view a received share is shown in and the
    system clipboard. The sync (Sync) tells the session nothing else; the session drives the sync
    through its own operations.

    Threads: the sends from any thread (the sync thread and the coding pools use them; an event
    sent while its channel is closed is dropped); captureFrame on the sync thread while it works on
    a frame; copyRegion on a decoding pool thread; everything else on the message thread. */
class SyncHost
{
public:
    virtual ~SyncHost() = default;

    /** A JSON event; the host adds the session envelope to the payload. */
    virtual void sendMessage(const String& type, JsonObject& payload, const String& channel) = 0;
    /** A raw text event that is already UTF-8; the text is moved into the connection's queue. The
        block texts of the engines go this way. */
    virtual void sendText(const String& type, std::string&& payload, const String& channel) = 0;
    /** The ids the engines put in their texts; read on the message thread when a sync starts. */
    virtual SyncIdentity getSyncIdentity() = 0;

    /** Sharing: brings the newest capture into the capture image the share was started with;
        before each frame. touched comes with an entry of 0 for each block of the share's grid
        (syncBlockGrid, in its order). A host that can tell sets the entries of the blocks whose
        pixels it changed and returns true; false has every block compared. */
    virtual bool captureFrame(std::vector<uint8>& touched) = 0;
    /** Sharing, on a tick where a capture is due: checks the shared source and captures the next
        frame. false when a new frame is in the capture image, true when nothing was captured. */
    virtual bool captureNextFrame() = 0;

    /** Viewing: makes the received picture and its view. */
    virtual void startReceiving(int syncType, Rectangle<int> imageArea, Rectangle<int> viewport) = 0;
    /** Viewing: takes the view down. */
    virtual void stopReceiving() = 0;
    /** Viewing: a new geometry for the picture and its view. */
    virtual void resizeClient(Rectangle<int> imageArea, Rectangle<int> viewport) = 0;
    /** Viewing: one decoded block (32-bit pixels, bytes B, G, R, A) for its area of the picture;
        under the viewing engine's copy lock, never while viewing is suspended. */
    virtual void copyRegion(Rectangle<int> blockArea, const Image::BitmapData& pixels) = 0;
    /** Viewing: repaints the dirty part of the received picture; true when all of it has been
        painted since the view started. */
    virtual bool repaintDirty() = 0;

    /** The system clipboard's text; empty when it holds none. */
    virtual String readClipboardText() = 0;
};
} // namespace tavesk
