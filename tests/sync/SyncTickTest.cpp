// The 50 ms sync tick: capture pacing on the sharing side, repaint on the viewing side, and the
// pointer and clipboard relays on both.
#include "SyncFixture.h"

#include "sync/SyncTick.h"

namespace tavesk::test
{
namespace
{
struct TickTest : ::testing::Test
{
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            SyncTick::run(sync);
    }
    void share() { sync.sender().startSync(SYNC_DESKTOP, syntheticPicture(64, 64), { 0, 0, 64, 64 }); }
    JsonObject move(int x)
    {
        JsonObject m;
        m["x"] = x;
        m["n"] = 0;
        return m;
    }
    std::vector<std::string> clipboards()
    {
        std::vector<std::string> texts;
        for (const auto& e : sync.sent("Clipboard"))
            texts.push_back(e.text);
        return texts;
    }

    SyncStandIn sync;
    SyncTickState& state = sync.tickState();
    JsonObject& pendingMouse = state.pendingMouse;
    // The stand-in is the host the tick reads the clipboard from and captures and repaints through.
    SyncStandIn& host = sync;
};
} // namespace

TEST_F(TickTest, WithoutARequestTheSharerCapturesOnTheFortySecondIdleTick)
{
    share();
    tick(41);
    EXPECT_EQ(host.captures, 0);
    tick();
    EXPECT_EQ(host.captures, 1);
    EXPECT_FALSE(state.captureRequested);
    EXPECT_EQ(state.captureWaitTicks, 0);
    tick(41);
    EXPECT_EQ(host.captures, 1);
    tick();
    EXPECT_EQ(host.captures, 2);

    // A server's request is served on the next idle tick.
    tick(3);
    state.captureRequested = true;
    tick();
    EXPECT_EQ(host.captures, 3);

    // A capture that finds nothing new keeps the request for the next tick.
    host.captureFails = true;
    state.captureRequested = true;
    tick(2);
    EXPECT_EQ(host.captures, 5);
    EXPECT_TRUE(state.captureRequested);
}

TEST_F(TickTest, MarkupOnTheSharingSideHoldsCapturePointerAndClipboard)
{
    share();
    sync.sender().setMarkupActive(true);
    state.captureRequested = true;
    pendingMouse = move(3);
    host.clipboard = "secret";
    tick(50);
    EXPECT_EQ(host.captures, 0);
    EXPECT_TRUE(sync.sent("Mouse").empty());
    EXPECT_TRUE(clipboards().empty());

    sync.sender().setMarkupActive(false);
    tick();
    EXPECT_EQ(host.captures, 1);
    EXPECT_EQ(sync.sent("Mouse").size(), 1u);
    EXPECT_EQ(clipboards(), std::vector<std::string> { R"({"syncsender":"secret"})" });
}

TEST_F(TickTest, HeldBackMovesGoOutAsOneMouseATick)
{
    share();
    for (int x = 0; x < 5; ++x)
        pendingMouse = move(x);
    tick();
    tick();
    const auto sent = sync.sent("Mouse");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, R"({"n":0,"x":4})");
    EXPECT_TRUE(pendingMouse.isEmpty());
}

TEST_F(TickTest, TheClipboardIsRelayedOnceWithoutEchoWipeOrFlood)
{
    share();
    host.clipboard = "one";
    tick(3);
    // What the session wrote comes back unchanged and is not sent back.
    state.clipboardEchoGuard = true;
    host.clipboard = "from the viewer";
    tick();
    state.clipboardText = "from the viewer";
    state.clipboardEchoGuard = false;
    tick();
    // An empty clipboard (an image, or nothing) would wipe the viewers' clipboards.
    host.clipboard = "";
    tick();
    host.clipboard = String::repeatedString("x", (int) maxClipboardBytes + 1);
    tick(2);
    host.clipboard = "two";
    tick();
    EXPECT_EQ(clipboards(), (std::vector<std::string> { R"({"syncsender":"one"})", R"({"syncsender":"two"})" }));
}

TEST_F(TickTest, TheViewerRepaintsWhileItsThreadSleepsAndRelaysWhileNotMinimised)
{
    SyncParameters p;
    p.width = p.height = 64;
    ASSERT_TRUE(sync.receiver().startSync(p));
    for (int waited = 0; sync.receiver().isThreadAwake() && waited < 2000; waited += 5)
        Thread::sleep(5);
    tick();
    EXPECT_EQ(host.repaints, 1);
    EXPECT_TRUE(sync.receiver().getReceiveFlushed());

    pendingMouse = move(1);
    state.windowActive = true;
    host.clipboard = "held";
    tick();
    EXPECT_EQ(sync.sent("Mouse").size(), 1u) << "the viewer's pointer goes out on every tick";
    EXPECT_TRUE(clipboards().empty());
    state.windowActive = false;
    tick();
    EXPECT_EQ(clipboards(), std::vector<std::string> { R"({"syncreceiver":"held"})" });
}

TEST_F(TickTest, NothingHappensWithoutASync)
{
    pendingMouse = move(1);
    host.clipboard = "text";
    tick(50);
    EXPECT_TRUE(sync.sent().empty());
    EXPECT_EQ(host.captures + host.repaints, 0);
}
} // namespace tavesk::test
