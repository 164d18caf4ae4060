/*
 * Runs one timer step of a sync that either views or shares; viewing is tested first and ends the
 * step. Both branches do their picture work only while the sync thread sleeps, then wake it with
 * notify. The held-back pointer move and the clipboard text go out through two helpers that update
 * the tick state, so the same one is not sent again on the next tick.
 */
#include "sync/SyncTick.h"

#include "core/DiagnosticLog.h"
#include "sync/Sync.h"

namespace tavesk
{
namespace
{
void relayPointer(SyncHost& host, JsonObject& pendingMouse)
{
    if (pendingMouse.isEmpty())
        return;
    host.sendMessage("Mouse", pendingMouse, Sync::channel);
    pendingMouse = {};
}

void relayClipboard(SyncHost& host, SyncTickState& state, const char* key)
{
    const auto text = host.readClipboardText();
    if (text.isEmpty() || text == state.clipboardText)
        return;
    // Remembered whatever happens next, so a text that is not sent is not looked at again.
    state.clipboardText = text;
    if (text.getNumBytesAsUTF8() > maxClipboardBytes)
    {
        debugLog("SyncTick: clipboard text of " + String((int64) text.getNumBytesAsUTF8()) + " bytes not relayed");
        return;
    }
    JsonObject payload;
    payload[key] = text.toStdString();
    host.sendMessage("Clipboard", payload, Sync::channel);
}
} // namespace

void SyncTick::run(Sync& sync)
{
    auto& sender = sync.sender();
    auto& receiver = sync.receiver();
    auto& state = sync.tickState();
    auto& pendingMouse = state.pendingMouse;
    auto& host = sync.host();
    if (receiver.receiveStarted())
    {
        if (!receiver.isThreadAwake())
        {
            receiver.setReceiveFlushed(host.repaintDirty());
            sync.notify();
        }
        if (!state.clipboardEchoGuard && !state.windowActive && !sender.isMarkupActive())
            relayClipboard(host, state, "syncreceiver");
        relayPointer(host, pendingMouse);
        return;
    }
    if (!sender.isSending())
        return;
    if (!sender.isThreadAwake() && !sender.isMarkupActive())
    {
        // Read before the counter moves, so the tick that sets the request does not capture: ticks
        // 1 to 40 raise captureWaitTicks to 40, tick 41 sets captureRequested, tick 42 calls
        // captureNextFrame. While that call returns true, the request stays set for the next idle
        // tick.
        const bool requested = state.captureRequested;
        if (!requested)
        {
            if (state.captureWaitTicks < captureWaitLimit)
                ++state.captureWaitTicks;
            else
                state.captureRequested = true;
        }
        else if (!host.captureNextFrame())
        {
            state.captureRequested = false;
            state.captureWaitTicks = 0;
            sync.notify();
        }
        relayPointer(host, pendingMouse);
    }
    if (!state.clipboardEchoGuard && !sender.isMarkupActive())
        relayClipboard(host, state, "syncsender");
}
} // namespace tavesk
