#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tavesk
{
/** A fixed set of threads that run queued tasks in the order they came. A task queued wakes one
    idle thread, when there is one, and no other: the framework's pool wakes every one of its
    threads for each job it is given, which made hundreds of wake-ups a frame for a share's forty
    or so blocks. Idle threads sleep until a task comes.

    Threads: any thread may queue and count; a task must not throw and must not destroy the crew.
    removeAll drops what has not started and can wait for what runs. */
class WorkerCrew
{
public:
    WorkerCrew(int threads, Thread::Priority priority);
    /** Drops the tasks not started and waits for the running ones before the threads end. */
    ~WorkerCrew();

    void add(std::function<void()> task);

    /** Tasks queued or running. */
    int getNumPending() const;
    int getNumThreads() const noexcept { return (int) m_workers.size(); }

    /** Drops the tasks not started; with waitForRunning, waits up to timeoutMs for the running ones
        to end. true when none runs any more. */
    bool removeAll(bool waitForRunning, int timeoutMs);

private:
    class Worker;

    // Runs the next task on the worker's thread; false (and the worker counts as idle) when there
    // is none.
    bool runNext(Worker& worker);

    mutable CriticalSection m_lock;
    std::deque<std::function<void()>> m_queue;
    std::vector<Worker*> m_idle;
    int m_running = 0;
    WaitableEvent m_taskEnded;
    std::vector<std::unique_ptr<Worker>> m_workers;

    JUCE_DECLARE_NON_COPYABLE(WorkerCrew)
};
} // namespace tavesk
