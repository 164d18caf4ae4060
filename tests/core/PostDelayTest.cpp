#include "core/PostDelay.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
struct Received
{
    int id, param1, param2;
    void* data1;
    void* data2;
    uint32 atMs;
};

class RecordingListener : public MessageListener
{
public:
    // The framework makes a listener's weak-reference anchor on first use without a lock, so it is
    // made here, on the message thread, before worker threads post to the listener.
    RecordingListener() : m_anchor(this) {}

    void handleMessage(const Message& m) override
    {
        const auto& msg = static_cast<const VQMessage&>(m);
        received.push_back({ msg.id, msg.param1, msg.param2, msg.data1, msg.data2, Time::getMillisecondCounter() });
    }

    std::vector<Received> received;

private:
    WeakReference<MessageListener> m_anchor;
};

// An attachment that counts how many of its kind are alive, so a test sees it freed.
struct Tracked
{
    static inline std::atomic<int> alive { 0 };
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};

class PostDelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PostDelay::cancel(0);
        Tracked::alive = 0;
    }
    void TearDown() override { PostDelay::cancel(0); }

    // A post far enough in the future that it stays pending for the whole test.
    static void pendingPost(MessageListener* target, int id) { new PostDelay(target, id, 60000); }
};
} // namespace

TEST_F(PostDelayTest, DeliversItsFiveValuesOnceAfterTheDelay)
{
    RecordingListener listener;
    int payload1 = 0, payload2 = 0;
    const auto start = Time::getMillisecondCounter();
    new PostDelay(&listener, 42, 100, 7, -3, &payload1, &payload2);
    EXPECT_EQ(PostDelay::pendingCount(), 1);

    ASSERT_TRUE(runLoopUntil([&] { return !listener.received.empty(); }, 2000));
    runLoopFor(150); // nothing more arrives

    ASSERT_EQ(listener.received.size(), 1u);
    const auto& r = listener.received[0];
    EXPECT_EQ(r.id, 42);
    EXPECT_EQ(r.param1, 7);
    EXPECT_EQ(r.param2, -3);
    EXPECT_EQ(r.data1, &payload1);
    EXPECT_EQ(r.data2, &payload2);
    EXPECT_GE(r.atMs - start, 99u); // never early (the millisecond counter may round by one)
    EXPECT_EQ(PostDelay::pendingCount(), 0);
}

TEST_F(PostDelayTest, ZeroOrNegativeDelayFiresOnTheNextTick)
{
    RecordingListener listener;
    new PostDelay(&listener, 1, 0);
    new PostDelay(&listener, 2, -50);
    ASSERT_TRUE(runLoopUntil([&] { return listener.received.size() == 2; }, 500));
    EXPECT_EQ(PostDelay::pendingCount(), 0);
}

TEST_F(PostDelayTest, CancelByIdRemovesEveryMatchAndKeepsTheRest)
{
    RecordingListener listener;
    new PostDelay(&listener, 158, 50);
    new PostDelay(&listener, 102, 50);
    new PostDelay(&listener, 158, 50);

    PostDelay::cancel(7); // no such id: nothing changes
    EXPECT_EQ(PostDelay::pendingCount(), 3);

    PostDelay::cancel(158);
    EXPECT_EQ(PostDelay::pendingCount(), 1);

    ASSERT_TRUE(runLoopUntil([&] { return !listener.received.empty(); }, 2000));
    runLoopFor(100);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.received[0].id, 102);
}

TEST_F(PostDelayTest, CancelAllDeliversNothingAndFreesTheStorage)
{
    PostDelay::cancel(0); // on an empty list
    EXPECT_EQ(PostDelay::pendingCapacity(), 0);

    RecordingListener listener;
    for (int i = 1; i <= 5; ++i)
        new PostDelay(&listener, i, 30, 0, 0, std::make_unique<Tracked>());
    EXPECT_EQ(Tracked::alive, 5);

    PostDelay::cancel(0);
    EXPECT_EQ(PostDelay::pendingCount(), 0);
    EXPECT_EQ(PostDelay::pendingCapacity(), 0);
    EXPECT_EQ(Tracked::alive, 0) << "cancelled posts free their attachments";

    runLoopFor(150);
    EXPECT_TRUE(listener.received.empty());
}

TEST_F(PostDelayTest, StorageGrowsAndShrinksByItsRules)
{
    RecordingListener listener;
    struct Step
    {
        int count, capacity;
    };
    const Step growth[] = { { 1, 8 }, { 8, 8 }, { 9, 16 }, { 16, 16 }, { 17, 32 }, { 32, 32 }, { 33, 56 } };

    int created = 0;
    for (const auto& step : growth)
    {
        while (created < step.count)
            pendingPost(&listener, ++created);
        EXPECT_EQ(PostDelay::pendingCapacity(), step.capacity) << "at " << step.count << " entries";
    }

    // Back down from 33 entries, highest ids first: capacity 56 holds until 2 * count < 56.
    const Step shrink[] = { { 28, 56 }, { 27, 27 }, { 14, 27 }, { 13, 13 }, { 7, 13 }, { 6, 6 }, { 0, 0 } };
    int remaining = created;
    for (const auto& step : shrink)
    {
        while (remaining > step.count)
            PostDelay::cancel(remaining--);
        EXPECT_EQ(PostDelay::pendingCount(), step.count);
        EXPECT_EQ(PostDelay::pendingCapacity(), step.capacity) << "at " << step.count << " entries";
    }
}

TEST_F(PostDelayTest, ShrinksToTheCountFromSixteen)
{
    RecordingListener listener;
    for (int i = 1; i <= 9; ++i)
        pendingPost(&listener, i);
    ASSERT_EQ(PostDelay::pendingCapacity(), 16);

    PostDelay::cancel(9);
    EXPECT_EQ(PostDelay::pendingCapacity(), 16); // 8 * 2 is not below 16
    PostDelay::cancel(8);
    EXPECT_EQ(PostDelay::pendingCapacity(), 7);

    // Appending to a full list of 7 grows by the rule again: (8 + 4 + 8) rounded down to 16.
    pendingPost(&listener, 100);
    EXPECT_EQ(PostDelay::pendingCapacity(), 16);
}

TEST_F(PostDelayTest, CreatedFromEightThreadsAtOnce)
{
    RecordingListener listener;
    constexpr int threads = 8, perThread = 50;
    std::atomic<bool> go { false };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < perThread; ++i)
                    new PostDelay(&listener, 1000 + t, 1 + i % 20, t, i, std::make_unique<Tracked>());
            });
    go = true;
    for (auto& w : workers)
        w.join();

    ASSERT_TRUE(runLoopUntil([&] { return (int) listener.received.size() == threads * perThread; }, 5000));
    runLoopFor(50);
    EXPECT_EQ((int) listener.received.size(), threads * perThread);
    EXPECT_EQ(PostDelay::pendingCount(), 0);

    // Every (thread, index) pair arrives exactly once; the recorder took no attachment, so each
    // one went with its delivered message.
    std::vector<int> seen((size_t) threads * perThread, 0);
    for (const auto& r : listener.received)
        ++seen[(size_t) r.param1 * perThread + (size_t) r.param2];
    for (int s : seen)
        EXPECT_EQ(s, 1);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(PostDelayTest, ListenerDeletedBeforeTheDelayGetsNothingAndTheDataIsFreed)
{
    auto listener = std::make_unique<RecordingListener>();
    new PostDelay(listener.get(), 5, 30, 0, 0, std::make_unique<Tracked>(), std::make_unique<Tracked>());
    EXPECT_EQ(Tracked::alive, 2);
    listener.reset();

    ASSERT_TRUE(runLoopUntil([] { return PostDelay::pendingCount() == 0; }, 2000));
    runLoopFor(20);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(PostDelayTest, MessageForADeletedListenerFreesWhatNobodyTook)
{
    auto listener = std::make_unique<RecordingListener>();
    listener->postMessage(new VQMessage(1, 0, 0, std::make_unique<Tracked>()));
    listener.reset(); // the framework drops the message at delivery
    runLoopFor(30);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(PostDelayTest, AReceiverTakesTheAttachmentsOver)
{
    struct Taker : MessageListener
    {
        void handleMessage(const Message& m) override
        {
            const auto& msg = static_cast<const VQMessage&>(m);
            kept = msg.take1<Tracked>();
            idSeen = msg.id;
        }
        std::unique_ptr<Tracked> kept;
        int idSeen = 0;
    } taker;

    new PostDelay(&taker, 9, 1, 0, 0, std::make_unique<Tracked>());
    ASSERT_TRUE(runLoopUntil([&] { return taker.idSeen == 9; }, 2000));
    runLoopFor(10); // the delivered message is gone; what the receiver took lives on
    EXPECT_NE(taker.kept, nullptr);
    EXPECT_EQ(Tracked::alive, 1);
    taker.kept.reset();
    EXPECT_EQ(Tracked::alive, 0);
}
