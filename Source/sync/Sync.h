#pragma once

#include "sync/SyncHost.h"
#include "sync/SyncReceive.h"
#include "sync/SyncSend.h"
#include "sync/SyncTick.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The screen sync of one session: the sharing engine and the viewing engine, the one sync thread
    and the one 50 ms timer that serve whichever of them runs (at most one side runs at a time),
    and what the tick keeps between ticks. The session owns it and is its host; the engines reach
    the session only through that host.

    The session drives the sync through the engines' own operations (sender(), receiver()) and
    the tick's state; the thread's body runs the active side's loop and the timer runs the tick
    (SyncTick). Message thread, but for the thread's body. A test may derive to replace the
    thread's body or the tick. */
class Sync : public Thread, public Timer
{
public:
    explicit Sync(SyncHost& host, const String& threadName = "Sync");
    /** Ends the sync at once (see shutdown). */
    ~Sync() override;

    SyncHost& host() noexcept { return m_host; }
    SyncSend& sender() noexcept { return m_send; }
    const SyncSend& sender() const noexcept { return m_send; }
    SyncReceive& receiver() noexcept { return m_receive; }
    const SyncReceive& receiver() const noexcept { return m_receive; }
    SyncTickState& tickState() noexcept { return m_tick; }
    const SyncTickState& tickState() const noexcept { return m_tick; }

    /** Ends both sides without a word to the server: no decoding job, frame or tick reaches the
        host afterwards. For an owner that is going. */
    void shutdown();

    /** The sync thread's body: the sharing loop while sharing, else the viewing loop while
        viewing, else nothing. */
    void run() override;
    /** The sync tick (SyncTick), every 50 ms while a sync runs. */
    void timerCallback() override;

    /** Logs the reason (diagnostic logging only) and stops the sync timer. */
    void stopTimer(const String& reason);
    using Timer::stopTimer;

    static constexpr const char* channel = "/vq";
    static constexpr int tickIntervalMs = 50;
    // How long a stop waits for the sync thread before it is ended by force.
    static constexpr int stopWaitMs = 500;

private:
    SyncHost& m_host;
    SyncTickState m_tick;
    SyncSend m_send;
    SyncReceive m_receive;

    JUCE_DECLARE_NON_COPYABLE(Sync)
};
} // namespace tavesk
