// A click that reaches the program while a request of its own waits for the X server's answer: the
// request reads the click into Xlib's queue, and nothing else arrives to wake the event loop.
#include "platform/EventQueueWatch.h"
#include "platform/OverlayWindows.h"
#include "support/MessageLoop.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TestWindows.h"

#include <X11/extensions/XTest.h>

#include <functional>

namespace tavesk::test
{
using namespace juce;

namespace
{
struct ClickTarget final : public Component
{
    void mouseEnter(const MouseEvent&) override { entered = true; }
    void mouseDown(const MouseEvent&) override { ++downs; }
    void mouseUp(const MouseEvent&) override { ++ups; }

    bool entered = false;
    int downs = 0, ups = 0;
};
} // namespace

TEST(EventQueueWatch, InputReadByARoundTripIsDispatchedWithoutFurtherInput)
{
    // The pointer is moved and clicked for the whole display.
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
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
    }
}
} // namespace tavesk::test
