// A click or a window manager's close request that reaches the program while a request of its own
// waits for the X server's answer: the request reads the event into Xlib's queue, and nothing else
// arrives to wake the event loop. And other clients' window changes, which the framework's
// connection no longer hears of.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/EventQueueWatch.h"
#include "platform/OverlayWindows.h"
#include "support/MessageLoop.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "platform/FrameworkDisplay.h"
#include "support/TestWindows.h"

#include <X11/extensions/XTest.h>

#include <functional>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

namespace
{
struct ClickTarget final : public Component
{
    void mouseEnter(const MouseEvent&) override { entered = true; }
    void mouseDown(const MouseEvent&) override { ++downs; }
    void mouseUp(const MouseEvent&) override { ++ups; }
    void userTriedToCloseWindow() override { ++closes; }

    bool entered = false;
    int downs = 0, ups = 0, closes = 0;
};
} // namespace

TEST(EventQueueWatch, EventsReadByARoundTripAreDispatchedWithoutFurtherInput)
{
    // The pointer is moved and clicked for the whole display.
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    // Named before the framework looks its atoms up: without a window manager nobody else has.
    const auto protocols = XInternAtom(windows.display, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom(windows.display, "WM_DELETE_WINDOW", False);
    ClickTarget target;
    target.setBounds(100, 100, 200, 150);
    target.addToDesktop(ComponentPeer::windowIsTemporary);
    target.setVisible(true);
    platform::watchFrameworkEventQueue();

    XTestFakeMotionEvent(windows.display, -1, 200, 175, CurrentTime);
    XSync(windows.display, False);
    ASSERT_TRUE(runLoopUntil([&] { return target.entered; }, 5000));
    // Whatever the window's showing brought (its paint, its notices) is over.
    runLoopFor(300);

    // The program's own round trip (the pointer windows' look at the window in front) and the
    // framework's (the pointer query of an open menu's timer).
    const std::function<void()> roundTrips[] = { [] { platform::foregroundWindow(); },
                                                 [] { Desktop::getMousePosition(); } };
    int clicks = 0;
    for (const auto& roundTrip : roundTrips)
    {
        ++clicks;
        for (const bool down : { true, false })
        {
            // Once this connection's request has been answered, the server has sent the button's
            // event to the framework's connection, ahead of any answer it sends there later.
            XTestFakeButtonEvent(windows.display, 1, down ? True : False, CurrentTime);
            XSync(windows.display, False);
            roundTrip();
            EXPECT_TRUE(runLoopUntil([&] { return (down ? target.downs : target.ups) == clicks; }, 2000))
                << "click " << clicks << (down ? " down" : " up");
        }

        // The close request the window manager sends for the user: kept in the queue, it left a
        // closed window open, or the program running after its box was answered.
        XEvent close {};
        close.xclient.type = ClientMessage;
        close.xclient.window = (::Window)(pointer_sized_uint) target.getWindowHandle();
        close.xclient.message_type = protocols;
        close.xclient.format = 32;
        close.xclient.data.l[0] = (long) deleteWindow;
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(windows.display, close.xclient.window, False, NoEventMask, &close);
        XSync(windows.display, False);
        roundTrip();
        EXPECT_TRUE(runLoopUntil([&] { return target.closes == clicks; }, 2000)) << "close request " << clicks;
    }
}

TEST(EventQueueWatch, AnotherClientsWindowMovesReachNoneOfTheFrameworksEvents)
{
    // Counted on a display where no other test moves windows.
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    Component own;
    own.setBounds(100, 100, 200, 150);
    own.addToDesktop(ComponentPeer::windowIsTemporary);
    own.setVisible(true);
    runLoopFor(200);
    auto* display = platform::frameworkDisplay();
    ASSERT_NE(display, nullptr);
    const ::Window other = windows.solid({ 400, 300, 100, 80 }, 0x336699);
    const auto configuresOfOther = [&]
    {
        XSync(windows.display, False);
        XLockDisplay(display);
        XSync(display, False);
        int count = 0;
        XEvent event;
        // Heard through the root window: the event's own window is the one configured.
        while (XCheckIfEvent(
            display, &event,
            [](::Display*, XEvent* queued, XPointer window)
            {
                return queued->type == ConfigureNotify
                               && queued->xconfigure.window == *reinterpret_cast<::Window*>(window)
                           ? True
                           : False;
            },
            reinterpret_cast<XPointer>(const_cast<::Window*>(&other))))
            ++count;
        XUnlockDisplay(display);
        return count;
    };
    int moved = 0;
    const auto moveOther = [&]
    {
        for (int i = 0; i < 20; ++i, ++moved)
            XMoveWindow(windows.display, other, 401 + moved, 300);
    };
    moveOther();
    EXPECT_EQ(configuresOfOther(), 20) << "the framework selects every window's changes";

    platform::ignoreOtherClientsWindows();
    moveOther();
    EXPECT_EQ(configuresOfOther(), 0);
    // Its own window still tells it of its moves.
    own.setTopLeftPosition(150, 120);
    EXPECT_TRUE(runLoopUntil([&] { return own.getScreenPosition() == Point<int>(150, 120); }, 2000));
}
} // namespace tavesk::test
