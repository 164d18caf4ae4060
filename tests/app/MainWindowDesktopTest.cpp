// The main window as the window manager and window lists see it, on the virtual display.
#include "MainWindowFixture.h"
#include "support/X11Desktop.h"

#include <algorithm>
#include <vector>

using namespace juce;
using namespace tavesk;
using namespace tavesk::test;

namespace
{
class MainWindowDesktopTest : public MainWindowTest
{
protected:
    X11Desktop::WindowId shownWindow()
    {
        auto* peer = window()->getPeer();
        const auto id = peer != nullptr ? (X11Desktop::WindowId)(pointer_sized_uint) peer->getNativeHandle() : 0;
        EXPECT_TRUE(runLoopUntil([&] { return id != 0 && desktop.isViewable(id); }, 10000));
        return id;
    }

    X11Desktop desktop;
};

TEST_F(MainWindowDesktopTest, WindowListsReadTheTitleInUtf8)
{
    ASSERT_TRUE(desktop.isOpen());
    start({});
    const auto first = shownWindow();
    EXPECT_EQ(desktop.utf8Property(first, "_NET_WM_NAME"), "Tavesk");

    // The record names the window, which gets a new peer for its title-bar buttons on the way, and
    // its start-up message box carries the same title.
    const auto brand = String::fromUTF8("Caf\xc3\xa9 Tavesk \xe2\x9c\x93");
    deliverRecord(R"({"brand":")" + brand + R"(","version":"3.124","startupmessage":"Welcome"})");
    const auto named = shownWindow();
    EXPECT_EQ(desktop.utf8Property(named, "_NET_WM_NAME"), brand);
    EXPECT_EQ(desktop.utf8Property(named, "_NET_WM_ICON_NAME"), brand);
    EXPECT_EQ(desktop.wmName(named), brand);

    ASSERT_NE(shownAlert(), nullptr);
    auto* boxPeer = shownAlert()->getPeer();
    ASSERT_NE(boxPeer, nullptr);
    EXPECT_EQ(
        desktop.utf8Property((X11Desktop::WindowId)(pointer_sized_uint) boxPeer->getNativeHandle(), "_NET_WM_NAME"),
        brand);
}

TEST_F(MainWindowDesktopTest, MinimisingLeavesTheFocusOffersOfItsClickUnanswered)
{
    ASSERT_TRUE(desktop.isOpen());
    auto& app = start({});
    // Without the progress window the offers are the main window's alone to answer.
    window()->hideProgressWindow();
    const auto id = shownWindow();
    const auto focusedOn = [&](const FrameworkFocusCalls& calls)
    {
        const auto made = calls.windows();
        return std::count(made.begin(), made.end(), id);
    };

    // The window manager offers the focus for the press on the minimise button; the release
    // minimises before the framework has read the offers. Whether a late answer would reach the
    // server before the window manager unmaps the window is a race, so it is run a few times.
    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE(round);
        FrameworkFocusCalls focus;
        for (int i = 0; i < 3; ++i)
            desktop.sendProtocol(id, "WM_TAKE_FOCUS");
        window()->minimiseButtonPressed();

        // Events of one connection come in order: once the close request behind the offers has
        // arrived, the offers have been handled.
        desktop.sendProtocol(id, "WM_DELETE_WINDOW");
        ASSERT_TRUE(runLoopUntil([&] { return app.quitRequests == round; }, 10000));
        EXPECT_EQ(focusedOn(focus), 0);
        ASSERT_TRUE(runLoopUntil([&] { return desktop.isIconic(id) && !desktop.isViewable(id); }, 10000));

        // Back from its minimised state the window takes the focus it is offered again.
        window()->setMinimised(false);
        ASSERT_TRUE(runLoopUntil([&] { return desktop.isViewable(id); }, 10000));
        desktop.sendProtocol(id, "WM_TAKE_FOCUS");
        EXPECT_TRUE(runLoopUntil([&] { return focusedOn(focus) > 0; }, 10000));
    }
}
} // namespace
