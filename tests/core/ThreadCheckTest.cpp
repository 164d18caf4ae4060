/*
 * Checks the message-thread rule from both sides: reading a MessageTarget passes on the thread
 * that runs the tests, and ends the process when a worker thread does it, in builds where
 * TAVESK_FATAL_THREAD_CHECKS is on.
 */
#include "core/MessageTarget.h"
#include "core/ThreadCheck.h"

#include <gtest/gtest.h>

#include <thread>

using namespace juce;
using namespace tavesk;

namespace
{
struct Listener : MessageListener
{
    void handleMessage(const Message&) override {}
};

// Runs the body on a thread of its own and waits for it.
template <typename Body>
void offTheMessageThread(Body body)
{
    std::thread worker(body);
    worker.join();
}
} // namespace

TEST(ThreadCheck, PassesOnTheMessageThread)
{
    Listener listener;
    const MessageTarget target(&listener);
    EXPECT_EQ(target.get(), &listener);
    TAVESK_ASSERT_MESSAGE_THREAD();
}

TEST(ThreadCheckDeathTest, EndsTheProcessWhenAnEntryPointRunsOnAWorker)
{
#if !TAVESK_FATAL_THREAD_CHECKS
    GTEST_SKIP() << "this build only logs thread-rule breaches";
#endif
    // The threadsafe style runs this test again from its start in a fresh child process, which
    // matters because the statement under test starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Listener listener;
    const MessageTarget target(&listener);
    EXPECT_DEATH(offTheMessageThread([&] { (void) target.get(); }),
                 "Thread check failed: get runs off the message thread");
}
