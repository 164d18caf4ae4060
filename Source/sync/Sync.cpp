#include "sync/Sync.h"

#include "core/DiagnosticLog.h"

namespace tavesk
{
Sync::Sync(SyncHost& host, const String& threadName)
    : Thread(threadName), m_host(host), m_send(*this, host), m_receive(*this, host)
{
}

Sync::~Sync()
{
    shutdown();
}

void Sync::shutdown()
{
    // The viewing side's jobs first: none may copy into the host's view once this runs.
    m_receive.stopDecoding();
    if (m_send.isSending())
        m_send.closeServer(false);
    Timer::stopTimer();
    stopThread(stopWaitMs);
}

void Sync::run()
{
    if (m_send.isSending())
        m_send.runLoop();
    else if (m_receive.receiveStarted())
        m_receive.runLoop();
}

void Sync::timerCallback()
{
    SyncTick::run(*this);
}

void Sync::stopTimer(const String& reason)
{
    debugLog("Sync::stopTimer - " + reason);
    Timer::stopTimer();
}
} // namespace tavesk
