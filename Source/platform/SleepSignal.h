#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <functional>
#include <memory>

namespace tavesk::platform
{
/** Tells the program when the system is about to sleep and when it has woken, so that it can
    leave its session first and come back afterwards.

    The callback runs on a thread of the source's own; whoever listens moves to its own thread.
    While the program listens, the system waits for it before sleeping (up to the limit the system
    sets), until readyForSleep is called. */
class SleepSignalSource
{
public:
    virtual ~SleepSignalSource() = default;

    /** Starts delivering: true right before the system sleeps, false once it has woken. Once. */
    virtual void listen(std::function<void(bool goingToSleep)> onPrepareForSleep) = 0;

    /** The program has done what it must before the system sleeps; any thread. */
    virtual void readyForSleep() = 0;
};

/** logind's PrepareForSleep signal on the system bus, heard only from logind itself, with a delay
    lock taken so that the system waits for readyForSleep. Null when there is no system bus to
    reach (then nothing tells the program of sleep). */
std::unique_ptr<SleepSignalSource> makeLogindSleepSignal();
} // namespace tavesk::platform
