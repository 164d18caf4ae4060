// The tooltip window exists only while a tip can be wanted.
#include "framework/TooltipHost.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace juce;
using namespace tavesk;
using tavesk::framework::TooltipHost;
using tavesk::test::runLoopUntil;

namespace
{
// Puts a real window with one button on the display and feeds it pointer moves, so that a
// TooltipHost on that window sees them. A skip in SetUp keeps the test body from running.
class TooltipHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        window.setBounds(100, 100, 200, 150);
        window.addAndMakeVisible(button);
        button.setBounds(10, 10, 80, 30);
        button.setTooltip("press");
        window.addToDesktop(0);
        window.setVisible(true);
    }

    // The pointer moves over the button, as the X server reports it.
    void movePointer()
    {
        // Static, so each call reports a new position: x climbs by 5 up to 65, then returns to 20.
        // All of these lie on the button, which spans 10 to 90.
        static float x = 20;
        x = x > 60 ? 20 : x + 5;
        window.getPeer()->handleMouseEvent(MouseInputSource::InputSourceType::mouse, { x, 20 }, {},
                                           MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation,
                                           Time::currentTimeMillis());
    }

    // Declared before the button, so the button is destroyed first, while its parent still exists.
    Component window;
    TextButton button { "button" };
};

TEST_F(TooltipHostTest, NoTooltipWindowWhileTipsAreOffOrThePointerRests)
{
    TooltipHost tips(window, TooltipHost::never, 200);
    movePointer();
    EXPECT_EQ(tips.getTooltipWindow(), nullptr);

    tips.setMillisecondsBeforeTipAppears(700);
    movePointer();
    ASSERT_NE(tips.getTooltipWindow(), nullptr);
    EXPECT_EQ(tips.getTooltipWindow()->getName(), "tooltip");
    // At rest it goes after the delay and the rest time; a move brings it back.
    EXPECT_TRUE(runLoopUntil([&] { return tips.getTooltipWindow() == nullptr; }, 10000));
    movePointer();
    EXPECT_NE(tips.getTooltipWindow(), nullptr);
    // No message loop runs before the next check, so switching tips off has to remove the window
    // at once.
    tips.setMillisecondsBeforeTipAppears(TooltipHost::never);
    EXPECT_EQ(tips.getTooltipWindow(), nullptr);
}

TEST_F(TooltipHostTest, AnOpenDialogKeepsTheTooltipWindow)
{
    TooltipHost tips(window, 0, 100);
    movePointer();
    Component dialog;
    dialog.addToDesktop(0);
    dialog.setVisible(true);
    dialog.enterModalState(false);
    // Well past the delay of 0 and the 100 passed with it, so the window is still there only
    // because the dialog is open.
    tavesk::test::runLoopFor(800);
    EXPECT_NE(tips.getTooltipWindow(), nullptr);
    dialog.exitModalState(0);
    EXPECT_TRUE(runLoopUntil([&] { return tips.getTooltipWindow() == nullptr; }, 10000));
}
} // namespace
