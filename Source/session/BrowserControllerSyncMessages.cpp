// The sync messages: they start, stop, pause, resize and refresh a share on either side. The share
// itself is the engines'; these handlers only put its steps in order. Message thread only.
#include "session/BrowserController.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "framework/Monitors.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
constexpr int waitPauseRetryMs = 2000;
} // namespace

Rectangle<int> BrowserController::syncViewportFor(Rectangle<int> captureArea, float scale)
{
    if (!(scale > 0.0f))
        scale = 1.0f;
    return { 0, 0, (int) ((float) captureArea.getWidth() / scale), (int) ((float) captureArea.getHeight() / scale) };
}

bool BrowserController::handleSyncMessage(const VQMessage& message)
{
    switch (message.id)
    {
        case STARTSYNCSEND:
            // A waiting start's next try, after the user stopped it or chose again, does nothing.
            if (message.param2 == SessionShare::startRetry && !m_share->isRetryWanted(message.param1))
            {
                debugLog("STARTSYNCSEND: a start called off meanwhile");
                return true;
            }
            startSyncSend(message.param1);
            return true;
        case STOPSYNCSEND:
            stopSyncSend(message.param2);
            return true;
        case WAITPAUSE:
            debugLog("WAITPAUSE");
            // A view that ended or was resumed meanwhile is not paused; one with blocks still
            // being decoded pauses once they are in.
            if (!receiveStarted() || !m_sync.pauseWanted)
                return true;
            if (receiver().getPendingDecodes() > 0)
            {
                new PostDelay(this, WAITPAUSE, waitPauseRetryMs);
                return true;
            }
            receiver().setSuspended(true);
            setReceivePaused(true);
            return true;
        case RESIZESYNC:
            m_share->rebuildShare();
            return true;
        case RESETSYNCLIST:
            if (auto* view = m_mainComponent->getSyncComponent())
                view->repaint();
            m_share->setPauseLocked(false);
            receiver().setSuspended(false);
            return true;
        case UPDATESYNC:
        case UPDATEBLOCKS:
        {
            const bool sync = message.id == UPDATESYNC;
            debugLog(sync ? "BrowserController::UPDATESYNC" : "BrowserController::UPDATEBLOCKS");
            sendUpdate(sync ? "sync" : "block");
            return true;
        }
        default:
            return false;
    }
}

void BrowserController::sendUpdate(const char* type)
{
    JsonObject payload;
    payload["type"] = type;
    sendMessage("Update", payload, channel);
}

void BrowserController::startSyncSend(int source)
{
    if (m_drawController->isDrawing())
    {
        // Markup ends first; the markup controller asks again for the source once it has.
        m_services.showMessageBoxAsync(MessageBoxIconType::WarningIcon, "Exiting Markup",
                                       "Please reselect Markup to enable it during Sync", {}, m_mainComponent, nullptr);
        m_drawController->postMessage(new VQMessage(DrawController::DRAWOFF, 1, source, nullptr, nullptr));
        return;
    }
    if (isSending())
    {
        postMessage(new VQMessage(STOPSYNCSEND, 1, source, nullptr, nullptr));
        return;
    }
    m_sync.syncSourceName = m_sync.syncSources[source];
    m_share->startSending(source);
}

void BrowserController::stopSyncSend(int nextSource)
{
    m_share->cancelStart();
    if (isSending())
    {
        m_drawController->stopDrawing();
        sender().closeServer(true);
        m_mainComponent->getActiveView();
        stopRemoteInput();
        m_share->shareStopped();
        m_cursors->showAllCursors(true);
        if (nextSource > 0)
            new PostDelay(this, STARTSYNCSEND, startDelayMs, nextSource, 0);
    }
    else if (receiveStarted())
    {
        m_drawController->stopDrawing();
        if (m_sync.syncType == SYNC_DOCUMENT)
            m_mainComponent->removeSyncComponent();
        else
            m_mainComponent->deleteSyncWindow();
    }

    if (auto* syncButton = m_mainComponent->getToolbarButton(SYNC))
        syncButton->setToggleState(false, dontSendNotification);
    setStatusBits(0, SessionShare::sharingStatusBit);
    if (auto* draw = m_mainComponent->getToolbarButton(DrawController::drawButton))
        draw->setVisible(true);
    m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
    m_sync.syncType = 4;
    m_sync.syncSourceName = {};
    m_sync.syncAvailable = false;
}
} // namespace tavesk
