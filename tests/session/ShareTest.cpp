// Sharing another application's window and the desktop: the first capture, then the per-tick
// check as the shared window is moved, resized, minimised, restored and closed.
#include "session/SessionFixture.h"
#include "support/PrivateDisplay.h"

#include "platform/WindowSystem.h"
#include "support/TestWindows.h"

namespace tavesk::test
{
using namespace juce;

namespace
{
bool runTool(const StringArray& command)
{
    ChildProcess tool;
    return tool.start(command, 0) && tool.waitForProcessToFinish(10000) && tool.getExitCode() == 0;
}

// Counts the diagnostic lines that hold a text.
class CountingLog : public Logger
{
public:
    CountingLog()
    {
        MainApp::setDebugging(true);
        Logger::setCurrentLogger(this);
    }
    ~CountingLog() override
    {
        Logger::setCurrentLogger(nullptr);
        MainApp::setDebugging(false);
    }
    int count(const String& part) const
    {
        const ScopedLock lock(m_lock);
        int n = 0;
        for (const auto& line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    void logMessage(const String& message) override
    {
        const ScopedLock lock(m_lock);
        m_lines.add(message);
    }
    CriticalSection m_lock;
    StringArray m_lines;
};
} // namespace

class ShareTest : public SessionTest
{
protected:
    // Runs startSending as the controller's STARTSYNCSEND does, again after each wait it asks for.
    static bool startSharing(BrowserController& controller, int choice)
    {
        for (int i = 0; i <= BrowserController::maxStartRetries && !controller.isSending(); ++i)
        {
            controller.startSending(choice);
            if (!controller.isSending())
                runLoopFor(150);
        }
        return controller.isSending();
    }

    static std::vector<std::string> pauses()
    {
        std::vector<std::string> states;
        for (const auto& frame : framesOf("Pause"))
            states.push_back(frame.second.find("\"enabled\"") != std::string::npos ? "enabled" : "disabled");
        return states;
    }
};

// Disabled: in one full parallel run it did not end within ctest's 300 s (passing alone and in
// three runs in a row); where it waits is not known yet. Run it with --gtest_also_run_disabled_tests.
TEST_F(ShareTest, DISABLED_AWindowShareFollowsTheWindowUntilItCloses)
{
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    TestPrograms programs;
    ASSERT_TRUE(programs.startWindowManager(windows));
    auto& xlogo = programs.start({ "xlogo", "-geometry", "200x150+300+200", "-title", "Shared Logo" });
    unsigned long logo = 0;
    ASSERT_TRUE(runLoopUntil([&] { return (logo = windows.clientNamed("Shared Logo")) != 0; }, 10000));
    // Another application's window, which takes the front later.
    const auto other =
        programs.startWindow(windows, { "xlogo", "-geometry", "100x100+900+600", "-title", "Other" }, "Other");
    ASSERT_NE(other, 0u);

    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    CountingLog log;

    // The choice of the logo from the shareable windows; it is not in front, so the start waits for it.
    auto& share = Access::shareState(controller);
    share.shareableWindows = BrowserController::enumShareableWindows();
    const int index = share.shareableWindows.indexOf((void*) (pointer_sized_uint) logo);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(startSharing(controller, 4 + index));
    EXPECT_EQ(controller.getSyncType(), 0);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("StartSync").size() == 1; }, 5000));
    const auto start = framesOf("StartSync").front().second;
    EXPECT_NE(start.find("\"width\":200"), std::string::npos) << start;
    EXPECT_NE(start.find("\"height\":150"), std::string::npos) << start;
    // The first picture is the logo's window: xlogo paints it white.
    ASSERT_NE(share.capture, nullptr);
    EXPECT_EQ(share.capture->getImage().getPixelAt(2, 2).getARGB(), 0xffffffffu);

    // The test makes the ticks' checks itself, with a capture always requested.
    controller.stopTimer();
    auto& sync = Access::sync(controller);
    sync.tick.captureRequested = true;
    const String id = "0x" + String::toHexString((int64) logo);
    const auto tick = [&](const std::function<bool()>& until)
    {
        return runLoopUntil(
            [&]
            {
                controller.postMessage();
                return until();
            },
            5000);
    };
    EXPECT_FALSE(controller.postMessage()) << "a frame is captured while the logo is in front";

    // A move follows the window with no resize.
    const auto before = sync.captureRect;
    ASSERT_TRUE(runTool({ "wmctrl", "-i", "-r", id, "-e", "0,400,260,-1,-1" }));
    EXPECT_TRUE(tick([&] { return sync.captureRect.getPosition() != before.getPosition(); }))
        << sync.captureRect.toString();
    EXPECT_EQ(sync.captureRect.getWidth(), before.getWidth());
    EXPECT_EQ(log.count("RESIZESYNC"), 0);

    // A resize: one RESIZESYNC, however many ticks follow; the share is paused until a later tick
    // finds the window in front, which then says "Pause" disabled.
    ASSERT_TRUE(runTool({ "wmctrl", "-i", "-r", id, "-e", "0,-1,-1,260,180" }));
    EXPECT_TRUE(tick([&] { return log.count("RESIZESYNC") > 0; }));
    for (int i = 0; i < 5; ++i)
        controller.postMessage();
    EXPECT_EQ(log.count("RESIZESYNC"), 1);
    EXPECT_EQ(sync.captureRect.getWidth(), 260);
    ASSERT_TRUE(runLoopUntil([&] { return pauses().size() == 1; }, 5000));

    // Minimised: one "Pause" enabled and no capture; restored: "Pause" disabled.
    ASSERT_TRUE(runTool({ "xdotool", "windowminimize", String(logo) }));
    EXPECT_TRUE(tick([&] { return share.sendPaused; }));
    EXPECT_TRUE(controller.postMessage());
    platform::restoreWindow((void*) (pointer_sized_uint) logo);
    EXPECT_TRUE(tick([&] { return !share.sendPaused; }));
    ASSERT_TRUE(runLoopUntil([&] { return pauses().size() >= 3; }, 5000));
    EXPECT_EQ(pauses(), (std::vector<std::string> { "disabled", "enabled", "disabled" }));

    // Another application in front pauses the share once.
    platform::restoreWindow((void*) (pointer_sized_uint) other);
    EXPECT_TRUE(tick([&] { return share.sendPaused; }));
    controller.postMessage();
    ASSERT_TRUE(runLoopUntil([&] { return pauses().size() >= 4; }, 5000));
    EXPECT_EQ(pauses().size(), 4u);
    EXPECT_EQ(pauses().back(), "enabled");

    // Closed: the share is to stop.
    xlogo.kill();
    EXPECT_TRUE(tick([&] { return log.count("STOPSYNCSEND") > 0; }));
    // The stop is a posted message: it ends this share, not the next one.
    EXPECT_TRUE(runLoopUntil([&] { return !controller.isSending(); }, 5000));

    // A desktop share never pauses, whatever is in front.
    controller.closeServer(true);
    ASSERT_TRUE(startSharing(controller, SYNC_DESKTOP));
    controller.stopTimer();
    const auto pausesBefore = pauses().size();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(controller.postMessage());
    runLoopFor(200);
    EXPECT_EQ(pauses().size(), pausesBefore);
    EXPECT_TRUE(controller.isInjectionAllowed());
}
} // namespace tavesk::test
