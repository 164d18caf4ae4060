// Leaving a session, closing the connection and asking for a new one.
#include "session/BrowserController.h"
#include "session/SessionCameras.h"

#include "core/DiagnosticLog.h"
#include "core/AppServices.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "core/PostDelay.h"
#include "ui/MainComponent.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
void BrowserController::leaveSession(bool force)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (!force && !isConnected())
        return;

    // Camera, audio and the main component's child windows come with the features that make them;
    // what exists of the session (the other members' pointers among it) is torn down in the order
    // those would be.
    postMessage(new VQMessage(CHATWINDOWCLOSED, 0, 0, nullptr, nullptr));
    m_cameras->closeAll();
    m_audio->stopAudio();
    m_drawController->stopDrawing();

    m_windows.translateWindow.reset();
    m_notes->getNotes().clear();
    m_members.bookmarks.clear();

    m_share->cancelStart();
    const bool sharing = isSending();
    const bool viewing = !sharing && receiveStarted();
    if (sharing)
    {
        sender().closeServer(true);
        stopRemoteInput();
        m_share->shareStopped();
    }
    else if (viewing)
        receiver().StopSync();
    if (sharing || viewing)
    {
        if (auto* syncButton = m_mainComponent->getToolbarButton(SYNC))
            syncButton->setToggleState(false, dontSendNotification);
        setStatusBits(0, SessionShare::sharingStatusBit);
        m_services.repaintTitleBar();
    }
    syncTick().pendingMouse = {};
    m_movePacer.stopTimer();
    m_cursors->removeAllCursors();

    Thread::sleep(leavePauseMs);

    m_members.isAuthor = false;
    m_connection.inSession = false;
    m_sync.syncAvailable = false;
    m_sync.syncType = 4;
    m_mainComponent->updateToolbarButtons(false, 2);
}

void BrowserController::closeConnection()
{
    auto connection = m_wsclient.findConnection(channel);
    if (connection == nullptr)
        return;
    // The close would overtake what is still queued: the events sent while leaving go first.
    if (!connection->waitUntilQueueTaken(closeDrainTimeoutMs))
        debugLog("BrowserController::closeConnection: queued events not sent before the close");
    connection->closeRequested = true;
    Thread::sleep(closeWaitMs);
}

void BrowserController::reconnect()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (isConnected())
        closeConnection();
    m_connection.socketId.clear();
    m_mainComponent->showProgressBar(true);
    postMessage(new VQMessage(CONNECTTOSOCKET, 1, 0, nullptr, nullptr));
    m_connection.connectionErrorShown = false;
}

void BrowserController::connectErrorCallback(int result, BrowserController* controller)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (controller == nullptr)
        return;

    if (result == 0)
    {
        controller->postMessage(new VQMessage(CLOSEAPPLICATION, 0, 0, nullptr, nullptr));
        return;
    }
    controller->m_mainComponent->showProgressBar(true);
    new PostDelay(controller, CONNECTTOSOCKET, startDelayMs, 0, 0);
}
} // namespace tavesk
