#include "sync/SyncTick.h"

#include "core/DiagnosticLog.h"
#include "sync/SyncReceive.h"
#include "sync/SyncSend.h"

namespace juce
{
namespace
{
void relayPointer(Sync& sync, JsonObject& pendingMouse)
{
    if (pendingMouse.isEmpty())
        return;
    sync.sendMessage("Mouse", pendingMouse, Sync::channel);
    pendingMouse = {};
}

void relayClipboard(Sync& sync, SyncTickState& state, SyncTick::Host& host, const char* key)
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
    sync.sendMessage("Clipboard", payload, Sync::channel);
}
} // namespace

void SyncTick::run(SyncSend& sender, SyncReceive& receiver, SyncTickState& state, JsonObject& pendingMouse, Host& host)
{
    Sync& sync = receiver;
    if (receiver.receiveStarted())
    {
        if (!receiver.isThreadAwake())
        {
            receiver.setReceiveFlushed(host.repaintReceived());
            sync.notify();
        }
        if (!state.clipboardEchoGuard && !state.windowActive && !sender.isMarkupActive())
            relayClipboard(sync, state, host, "syncreceiver");
        relayPointer(sync, pendingMouse);
        return;
    }
    if (!sender.isSending())
        return;
    if (!sender.isThreadAwake() && !sender.isMarkupActive())
    {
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
        relayPointer(sync, pendingMouse);
    }
    if (!state.clipboardEchoGuard && !sender.isMarkupActive())
        relayClipboard(sync, state, host, "syncsender");
}
} // namespace juce
