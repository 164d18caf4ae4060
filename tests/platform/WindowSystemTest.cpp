// The window-system facade against a real window manager and other applications' windows, driven
// as a user would drive them (wmctrl, xdotool).
#include "platform/WindowSystem.h"
#include "platform/OverlayWindows.h"
#include "support/MessageLoop.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "support/TestWindows.h"

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;
using platform::WindowShowState;

namespace
{
void* handle(unsigned long window)
{
    return (void*) (pointer_sized_uint) window;
}

bool runTool(const StringArray& command)
{
    ChildProcess tool;
    return tool.start(command, 0) && tool.waitForProcessToFinish(10000) && tool.getExitCode() == 0;
}

void setLongs(TestWindows& windows, unsigned long window, const char* name, const char* type, std::vector<long> values)
{
    XChangeProperty(windows.display, window, XInternAtom(windows.display, name, False),
                    XInternAtom(windows.display, type, False), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), (int) values.size());
    XSync(windows.display, False);
}
} // namespace

TEST(WindowSystem, FollowsTheWindowsOfOtherApplications)
{
    // The window manager and the windows are this test's alone.
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    Desktop::getInstance().getDisplays(); // the framework's X connection
    TestPrograms programs;
    ASSERT_TRUE(programs.startWindowManager(windows));
    auto& xlogo = programs.start({ "xlogo", "-geometry", "200x150+300+200", "-title", "Logo One" });
    unsigned long logo = 0;
    ASSERT_TRUE(runLoopUntil([&] { return (logo = windows.clientNamed("Logo One")) != 0; }, 10000));
    const auto terminal = programs.startWindow(
        windows, { "xterm", "-geometry", "40x10+600+400", "-title", "Second Window", "-e", "sleep", "60" },
        "Second Window");
    ASSERT_NE(terminal, 0u);
    // A window of the test's own that is transient for the logo, as a dialog of it would be.
    const auto dialog = windows.solid({ 320, 220, 80, 60 }, 0x336699, false);
    XSetTransientForHint(windows.display, dialog, logo);
    XSync(windows.display, False);
    ASSERT_TRUE(runLoopUntil([&] { return platform::windowShowState(handle(logo)) == WindowShowState::normal; }, 5000));

    const auto managed = platform::managedWindows();
    EXPECT_NE(std::find(managed.begin(), managed.end(), handle(logo)), managed.end());
    EXPECT_NE(std::find(managed.begin(), managed.end(), handle(terminal)), managed.end());
    EXPECT_EQ(platform::windowTitle(handle(logo)), "Logo One");
    EXPECT_EQ(platform::windowClass(handle(logo)), "XLogo");
    const int pid = platform::windowPid(handle(terminal));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(File("/proc/" + String(pid) + "/comm").loadFileAsString().trim(), "xterm");
    EXPECT_EQ(platform::rootOwner(handle(logo)), handle(logo));
    EXPECT_EQ(platform::rootOwner(handle(dialog)), handle(logo));
    EXPECT_FALSE(platform::isDialogWindow(handle(logo)));
    EXPECT_TRUE(platform::isDialogWindow(handle(dialog)));
    EXPECT_FALSE(platform::isDesktopWindow(handle(logo)));
    // Who draws a window's caption: the window manager around the logo, the window itself once it
    // asks for no decorations or keeps a shadow of its own (its margins are then inside it).
    {
        const auto framed = platform::windowDecorations(handle(logo));
        EXPECT_FALSE(framed.ownTitleBar);
        EXPECT_TRUE(framed.canClose && framed.canMaximise && framed.canMinimise);
        const auto own = windows.solid({ 100, 600, 80, 60 }, 0x669933, false);
        // flags, functions, decorations, input mode, status: decorations given, and not all of them.
        setLongs(windows, own, "_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", { 2, 0, 8, 0, 0 });
        EXPECT_FALSE(platform::windowDecorations(handle(own)).ownTitleBar);
        setLongs(windows, own, "_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", { 2, 0, 0, 0, 0 });
        EXPECT_TRUE(platform::windowDecorations(handle(own)).ownTitleBar);
        XDeleteProperty(windows.display, own, XInternAtom(windows.display, "_MOTIF_WM_HINTS", False));
        setLongs(windows, own, "_GTK_FRAME_EXTENTS", "CARDINAL", { 11, 12, 13, 14 });
        const auto shadowed = platform::windowDecorations(handle(own));
        EXPECT_TRUE(shadowed.ownTitleBar);
        EXPECT_EQ(std::vector<int>({ shadowed.left, shadowed.right, shadowed.top }), std::vector<int>({ 11, 12, 13 }));
        // The manager's frame is given left, right, top, bottom.
        setLongs(windows, own, "_NET_FRAME_EXTENTS", "CARDINAL", { 5, 6, 29, 7 });
        EXPECT_EQ(platform::frameExtents(handle(own)), std::optional<BorderSize<int>>({ 29, 5, 7, 6 }));
        windows.destroy(own);
    }
    // The client area where it was asked for, whatever frame the window manager put around it.
    const auto rect = platform::windowRect(handle(logo));
    EXPECT_EQ(rect.getWidth(), 200);
    EXPECT_EQ(rect.getHeight(), 150);
    EXPECT_NE(platform::topLevelOf(handle(logo)), handle(logo)) << "openbox frames its clients";

    // What a click at a point reaches, through openbox's frames, and which windows are the logo's
    // own: its dialog, and a menu owned by a window embedded in it (another process's, as an
    // embedded browser's is); the terminal is another application's.
    const auto embedded = XCreateSimpleWindow(windows.display, logo, 0, 0, 20, 20, 0, 0, 0);
    const auto menu = windows.solid({ 700, 100, 60, 40 }, 0x996633, true);
    XSetTransientForHint(windows.display, menu, embedded);
    XSync(windows.display, False);
    ASSERT_TRUE(
        runLoopUntil([&] { return windows.isClient(dialog) && platform::isWindowViewable(handle(dialog)); }, 5000));
    const auto centreOf = [](void* window) { return platform::windowRect(window).getCentre(); };
    EXPECT_EQ(platform::windowAt(rect.getBottomRight() - Point<int>(5, 5)), handle(logo));
    EXPECT_EQ(platform::windowAt(centreOf(handle(dialog))), handle(dialog));
    EXPECT_EQ(platform::windowAt(centreOf(handle(terminal))), handle(terminal));
    EXPECT_EQ(platform::windowAt(centreOf(handle(menu))), handle(menu));
    for (const auto& [window, own] : std::initializer_list<std::pair<unsigned long, bool>> {
             { logo, true }, { dialog, true }, { menu, true }, { terminal, false } })
        EXPECT_EQ(platform::isWindowOf(handle(window), handle(logo)), own) << window;
    EXPECT_FALSE(platform::isWindowOf(nullptr, handle(logo)));
    windows.destroy(menu);

    // States after a user's actions, and the window in front.
    const String id = "0x" + String::toHexString((int64) logo);
    struct Step
    {
        StringArray command;
        WindowShowState state;
    };
    for (const auto& step : std::initializer_list<Step> {
             { { "wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz" }, WindowShowState::maximised },
             { { "wmctrl", "-i", "-r", id, "-b", "remove,maximized_vert,maximized_horz" }, WindowShowState::normal },
             { { "xdotool", "windowminimize", String(logo) }, WindowShowState::minimised },
         })
    {
        ASSERT_TRUE(runTool(step.command)) << step.command.joinIntoString(" ");
        EXPECT_TRUE(runLoopUntil([&] { return platform::windowShowState(handle(logo)) == step.state; }, 5000))
            << step.command.joinIntoString(" ");
    }
    // openbox marks the window hidden before it unmaps it.
    EXPECT_TRUE(runLoopUntil([&] { return !platform::isWindowViewable(handle(logo)); }, 5000));
    platform::restoreWindow(handle(logo));
    EXPECT_TRUE(runLoopUntil(
        [&]
        {
            return platform::windowShowState(handle(logo)) == WindowShowState::normal
                   && platform::foregroundWindow() == handle(logo) && platform::focusWindow() == handle(logo);
        },
        5000));

    // Gone: every question answers as for no window, without an X error ending the test.
    xlogo.kill();
    EXPECT_TRUE(runLoopUntil([&] { return !platform::isWindow(handle(logo)); }, 5000));
    EXPECT_EQ(platform::windowShowState(handle(logo)), WindowShowState::hidden);
    EXPECT_TRUE(platform::windowRect(handle(logo)).isEmpty());
    EXPECT_TRUE(platform::windowTitle(handle(logo)).isEmpty());
    EXPECT_EQ(platform::windowPid(handle(logo)), 0);
}
} // namespace tavesk::test
