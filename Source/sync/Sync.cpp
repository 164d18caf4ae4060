#include "sync/Sync.h"

namespace juce
{
SyncSend::~SyncSend()
{
    stopThread(stopWaitMs);
}

void SyncSend::startSync(int syncType)
{
    m_senderSyncType = syncType;
    m_sending = true;
}

void SyncSend::closeServer(bool notify)
{
    stopTimer();
    stopThread(stopWaitMs);
    if (notify)
    {
        JsonObject none;
        sendMessage("StopSync", none, "/vq");
    }
    m_sending = false;
    m_senderSyncType = 0;
}

void SyncReceive::StopSync()
{
    stopTimer();
    stopThread(SyncSend::stopWaitMs);
    m_receiving = false;
}

SyncReceive::~SyncReceive()
{
    stopThread(SyncSend::stopWaitMs);
}
} // namespace juce
