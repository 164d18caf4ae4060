// The system's sleep and wake reach the application: a fake signal source stands for logind.
#include "MainWindowFixture.h"
#include "platform/SleepSignal.h"

#include <mutex>
#include <thread>

using namespace juce;
using namespace tavesk;
using namespace tavesk::test;

namespace
{
// What happened, in order, from whichever thread.
class Events
{
public:
    void add(const String& event)
    {
        const std::scoped_lock hold(lock);
        events.add(event);
    }
    // Gives a copy made under the lock, so the test can look at it while another thread adds.
    StringArray get() const
    {
        const std::scoped_lock hold(lock);
        return events;
    }

private:
    mutable std::mutex lock;
    StringArray events;
};

// Delivers from a thread of its own, as the system's source does.
class FakeSleepSignal final : public platform::SleepSignalSource
{
public:
    FakeSleepSignal(Events& log, bool& gone) : log(log), gone(gone) {}
    ~FakeSleepSignal() override { gone = true; }

    void listen(std::function<void(bool)> onPrepareForSleep) override { callback = std::move(onPrepareForSleep); }
    void readyForSleep() override { log.add("ready for sleep"); }

    // The callback runs on a new thread and has returned once join does, but work it posted to the
    // message thread may still be waiting.
    void prepareForSleep(bool goingToSleep)
    {
        ASSERT_TRUE(callback != nullptr);
        std::thread([&] { callback(goingToSleep); }).join();
    }

private:
    Events& log;
    bool& gone;
    std::function<void(bool)> callback;
};

class SleepingApp final : public MainApp
{
public:
    explicit SleepingApp(Events& log) : log(log) {}

    // Logs before the base class runs, so this entry comes ahead of anything the base class's
    // suspend sets off. A call on the wrong thread gives another text and fails the final
    // comparison.
    void suspended() override
    {
        log.add(MessageManager::existsAndIsCurrentThread() ? "suspended" : "suspended off the message thread");
        MainApp::suspended();
    }
    void resumed() override
    {
        log.add(MessageManager::existsAndIsCurrentThread() ? "resumed" : "resumed off the message thread");
        MainApp::resumed();
    }

private:
    Events& log;
};

class SleepFollowingTest : public MainWindowTest
{
};

TEST_F(SleepFollowingTest, SleepAndWakeReachTheApplicationAndTheSystemWaitsForItsSuspend)
{
    Events log;
    bool sourceGone = false;
    auto source = std::make_unique<FakeSleepSignal>(log, sourceGone);
    // Taken before the move below hands the source to the app; it dangles once the app destroys
    // the source.
    auto& signal = *source;

    closeApp();
    app = std::make_unique<SleepingApp>(log);
    app->openSettings();
    app->setSystemResources(std::make_unique<FixedResources>(4096 * MB, 8192 * MB));
    app->setSleepSignalSource(std::move(source));
    app->initialise({});

    signal.prepareForSleep(true);
    // Runs the message loop so that the suspend can happen there, until both "suspended" and
    // "ready for sleep" are logged.
    ASSERT_TRUE(runLoopUntil([&] { return log.get().size() == 2; }, 10000));
    signal.prepareForSleep(false);
    ASSERT_TRUE(runLoopUntil([&] { return log.get().size() == 3; }, 10000));
    EXPECT_EQ(log.get(), StringArray({ "suspended", "ready for sleep", "resumed" }));

    // Once the program ends, nothing follows the system any more.
    app->shutdown();
    // Checked while the app object still exists, so shutdown itself has to let go of the source.
    EXPECT_TRUE(sourceGone);
    // The app belongs to the fixture and would outlive log, which it refers to.
    app.reset();
}
} // namespace
