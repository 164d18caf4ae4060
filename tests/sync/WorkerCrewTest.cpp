// The crew that codes and decodes the share's blocks: every task queued runs, also when it comes
// while the threads fall asleep, and what is dropped or still running is counted right.
#include "sync/WorkerCrew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

namespace
{
bool waitFor(const std::function<bool()>& test, int timeoutMs = 10000)
{
    for (int waited = 0; !test(); waited += 2)
    {
        if (waited > timeoutMs)
            return false;
        Thread::sleep(2);
    }
    return true;
}
} // namespace

TEST(WorkerCrew, EveryTaskRunsOnceWhetherItComesInABurstOrWhileTheThreadsFallAsleep)
{
    WorkerCrew crew(3, Thread::Priority::normal);
    std::atomic<int> ran { 0 };
    // Bursts from several threads at once, each after a pause in which the crew goes idle: a task
    // that came as a thread listed itself idle and no thread woke for it would never run.
    constexpr int producers = 4, bursts = 50, perBurst = 5;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back(
            [&, p]
            {
                for (int b = 0; b < bursts; ++b)
                {
                    for (int i = 0; i < perBurst; ++i)
                        crew.add([&ran] { ++ran; });
                    if ((b + p) % 3 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(waitFor([&] { return crew.getNumPending() == 0; }));
    EXPECT_EQ(ran.load(), producers * bursts * perBurst);
}

TEST(WorkerCrew, RemoveAllDropsWhatWaitsAndWaitsOnlyForWhatRuns)
{
    WorkerCrew crew(1, Thread::Priority::normal);
    WaitableEvent release, started;
    std::atomic<int> ran { 0 };
    crew.add(
        [&]
        {
            started.signal();
            release.wait(-1);
            ++ran;
        });
    ASSERT_TRUE(started.wait(10000));
    for (int i = 0; i < 3; ++i)
        crew.add([&ran] { ran += 10; });
    EXPECT_EQ(crew.getNumPending(), 4); // three waiting, one running

    // The running task holds on: not waited for, or waited for in vain.
    EXPECT_FALSE(crew.removeAll(false, 0));
    EXPECT_EQ(crew.getNumPending(), 1);
    EXPECT_FALSE(crew.removeAll(true, 30));

    release.signal();
    EXPECT_TRUE(crew.removeAll(true, 10000));
    EXPECT_EQ(crew.getNumPending(), 0);
    EXPECT_EQ(ran.load(), 1);

    // The crew goes on after a removal.
    crew.add([&ran] { ++ran; });
    ASSERT_TRUE(waitFor([&] { return ran.load() == 2; }));
}
} // namespace tavesk::test
