/*
 * Runs queued tasks in first-in order on a fixed set of threads. add puts a task at the back and
 * wakes at most one idle worker; each worker loops through runNext, which takes the front task or
 * lists the worker as idle before it sleeps. One lock guards the queue, the idle list and flags
 * and the running count. removeAll empties the queue and can wait for that count to reach zero.
 */
#include "sync/WorkerCrew.h"

#include <algorithm>

namespace tavesk
{
class WorkerCrew::Worker : public Thread
{
public:
    explicit Worker(WorkerCrew& crew) : Thread("Sync worker"), m_crew(crew) {}

    void run() override
    {
        while (!threadShouldExit())
            if (!m_crew.runNext(*this))
                wait(-1);
    }

    // Listed in the crew's idle list; under the crew's lock.
    bool idle = false;

private:
    WorkerCrew& m_crew;
};

WorkerCrew::WorkerCrew(int threads, Thread::Priority priority)
{
    for (int i = 0; i < jmax(1, threads); ++i)
        m_workers.push_back(std::make_unique<Worker>(*this));
    for (auto& worker : m_workers)
        worker->startThread(priority);
}

WorkerCrew::~WorkerCrew()
{
    removeAll(true, 5000);
    // All workers are told to exit before the first is joined, so they wind down together; notify
    // ends the endless wait of a sleeping one.
    for (auto& worker : m_workers)
    {
        worker->signalThreadShouldExit();
        worker->notify();
    }
    for (auto& worker : m_workers)
        worker->stopThread(500);
}

void WorkerCrew::add(std::function<void()> task)
{
    Worker* wake = nullptr;
    {
        const ScopedLock lock(m_lock);
        m_queue.push_back(std::move(task));
        if (!m_idle.empty())
        {
            wake = m_idle.back();
            m_idle.pop_back();
            wake->idle = false;
        }
    }
    // A worker listed idle may not have reached its wait yet: the event stays set until it does.
    if (wake != nullptr)
        wake->notify();
}

int WorkerCrew::getNumPending() const
{
    const ScopedLock lock(m_lock);
    return (int) m_queue.size() + m_running;
}

bool WorkerCrew::runNext(Worker& worker)
{
    std::function<void()> task;
    {
        const ScopedLock lock(m_lock);
        if (m_queue.empty())
        {
            if (!worker.idle)
            {
                worker.idle = true;
                m_idle.push_back(&worker);
            }
            return false;
        }
        // add has already unlisted a worker it woke. One still listed leaves here, so add does not
        // pick a busy worker.
        if (worker.idle)
        {
            worker.idle = false;
            m_idle.erase(std::find(m_idle.begin(), m_idle.end(), &worker));
        }
        task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
    }
    // Runs without the lock, so other workers can take tasks and add can queue more meanwhile.
    task();
    {
        const ScopedLock lock(m_lock);
        --m_running;
    }
    m_taskEnded.signal();
    return true;
}

bool WorkerCrew::removeAll(bool waitForRunning, int timeoutMs)
{
    // Declared before the lock, so the dropped tasks and their captures are destroyed after it is
    // released.
    std::deque<std::function<void()>> dropped;
    {
        const ScopedLock lock(m_lock);
        dropped.swap(m_queue);
        if (!waitForRunning)
            return m_running == 0;
    }
    const auto deadline = Time::getMillisecondCounter() + (uint32) jmax(0, timeoutMs);
    for (;;)
    {
        {
            const ScopedLock lock(m_lock);
            if (m_running == 0)
                return true;
        }
        const auto now = Time::getMillisecondCounter();
        if (now >= deadline)
            return false;
        // In slices: a second caller waiting at the same time may take a signal meant for both.
        m_taskEnded.wait(jmin(10, (int) (deadline - now)));
    }
}
} // namespace tavesk
