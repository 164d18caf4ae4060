// The media window's size: its content at the monitor's scale, and the size the user drags its
// border to kept unscaled for the next change of scale.
#include "framework/Monitors.h"
#include "support/MessageLoop.h"
#include "ui/MediaWindow.h"
#include "ui/ThemeFixture.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::framework::Monitor;
using tavesk::framework::ScopedMonitors;
using tavesk::test::ThemeFixture;

namespace
{
// One monitor of the given scale, the size of the test display.
Monitor scaledMonitor(float scale)
{
    const Rectangle<int> area(0, 0, 1920, 1080);
    return { area, area, scale, 96.0f * scale, true };
}

// A pen on the window, pressed, moved and released as its peer's events report it.
struct Pen
{
    void at(MediaWindow& window, Point<float> where, ModifierKeys buttons)
    {
        window.getPeer()->handleMouseEvent(MouseInputSource::InputSourceType::pen, where, buttons,
                                           MouseInputSource::defaultPressure, 0.0f, Time::currentTimeMillis() + ++tick);
    }
    int64 tick = 0;
};
} // namespace

class MediaWindowTest : public ThemeFixture
{
protected:
    MediaWindowTest() { framework::getMonitors(); }

    ScopedMonitors monitors { { scaledMonitor(1.5f) } };
};

TEST_F(MediaWindowTest, TheContentTakesTheGivenSizeAtTheMonitorsScale)
{
    MediaWindow window("Chat", 109, { 100, 100, 400, 300 }, &services);
    ASSERT_FLOAT_EQ(window.getWindowScale(), 1.5f);
    auto* content = window.getContentComponent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getWidth(), 600);
    EXPECT_EQ(content->getHeight(), 450);
    EXPECT_EQ(window.getPosition(), Point<int>(100, 100));
    EXPECT_EQ(window.getInitialBounds(), Rectangle<int>(100, 100, 400, 300));
}

TEST_F(MediaWindowTest, ABorderDragKeepsTheContentSizeUnscaled)
{
    MediaWindow window("Chat", 109, { 100, 100, 400, 300 }, &services);
    window.setVisible(true);
    auto* content = window.getContentComponent();
    ASSERT_NE(content, nullptr);
    const auto contentPlace = content->getPosition();

    // From the bottom right corner of the border, 300 right and 150 down: content 900 by 600.
    Pen pen;
    const Point<float> corner((float) window.getWidth() - 2.0f, (float) window.getHeight() - 2.0f);
    pen.at(window, corner.translated(-20.0f, -20.0f), {});
    pen.at(window, corner, {});
    pen.at(window, corner, ModifierKeys::leftButtonModifier);
    pen.at(window, corner.translated(150.0f, 75.0f), ModifierKeys::leftButtonModifier);
    pen.at(window, corner.translated(300.0f, 150.0f), ModifierKeys::leftButtonModifier);
    pen.at(window, corner.translated(300.0f, 150.0f), {});

    ASSERT_EQ(content->getWidth(), 900);
    ASSERT_EQ(content->getHeight(), 600);
    EXPECT_EQ(window.getInitialBounds(), Rectangle<int>(contentPlace.x, contentPlace.y, 600, 400));
}

TEST_F(MediaWindowTest, BoundsKeptFromAnEarlierSessionStayAndTheirContentIsTheSizeToKeep)
{
    services.setSetting("positions", 1);
    services.setSetting("Chat", "300 200 500 400");
    MediaWindow window("Chat", 109, { 100, 100, 400, 300 }, &services);
    EXPECT_EQ(window.getBounds(), Rectangle<int>(300, 200, 500, 400));
    auto* content = window.getContentComponent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(window.getInitialBounds(),
              Rectangle<int>(content->getX(), content->getY(), (int) (content->getWidth() / 1.5),
                             (int) (content->getHeight() / 1.5)));
}
