/*
 * Tests how monitor data is worked out and how the framework's display list is kept in step with
 * it. The first five tests pass made-up reports, sizes and resource text straight to the
 * calculations and compare the results. The last two put a list in place with ScopedMonitors,
 * change the framework's own Displays behind its back and call refreshMonitors, which has to bring
 * that list back to physical pixels and tell desktop windows when the screen has turned. That
 * notice arrives through the message loop, so the test has to run the loop before it looks.
 */
#include "framework/ComponentHooks.h"
#include "framework/DisplayScale.h"
#include "framework/Monitors.h"
#include "platform/WindowManager.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using namespace tavesk::framework;

TEST(Monitors, ScaleComesFromXftDpiElseFromTheFramework)
{
    // The second monitor says its DPI along each axis, the others only the framework's mean.
    const std::vector<MonitorReport> reports { { { 0, 0, 1920, 1080 }, 1.0, 92.0, true },
                                               { { 1920, 0, 2560, 1440 }, 2.0, 185.0, false, 200.0, 180.0 },
                                               { { 0, 1080, 800, 600 }, 0.0, 0.0, false } };
    // What is expected for one Xft value; each array is indexed by monitor, in the order of the
    // reports.
    struct Case
    {
        double xftDpi;
        float scales[3];
        float dpis[3];
        float dpiXs[3];
        float dpiYs[3];
    };
    // An Xft value applies to all three monitors alike: 144 / 96 gives scale 1.5, whatever the
    // reports say. With 0.0 the reports decide. The second monitor then gets 190, the mean of its
    // axes 200 and 180, not the reported 185, and the third, which reports zeros, falls back to
    // scale 1.0 and 96 DPI.
    for (const auto& c :
         { Case { 144.0, { 1.5f, 1.5f, 1.5f }, { 144, 144, 144 }, { 144, 144, 144 }, { 144, 144, 144 } },
           Case { 96.0, { 1.0f, 1.0f, 1.0f }, { 96, 96, 96 }, { 96, 96, 96 }, { 96, 96, 96 } },
           Case { 0.0, { 1.0f, 2.0f, 1.0f }, { 92, 190, 96 }, { 92, 200, 96 }, { 92, 180, 96 } } })
    {
        SCOPED_TRACE(c.xftDpi);
        const auto monitors = makeMonitors(reports, c.xftDpi, {});
        ASSERT_EQ(monitors.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(monitors[i].scale, c.scales[i]) << i;
            EXPECT_FLOAT_EQ(monitors[i].dpi, c.dpis[i]) << i;
            EXPECT_FLOAT_EQ(monitors[i].dpiX, c.dpiXs[i]) << i;
            EXPECT_FLOAT_EQ(monitors[i].dpiY, c.dpiYs[i]) << i;
            EXPECT_EQ(monitors[i].totalArea, reports[i].area);
            EXPECT_EQ(monitors[i].userArea, reports[i].area) << "no work area: the whole monitor";
        }
        EXPECT_TRUE(monitors[0].isMain);
        EXPECT_FALSE(monitors[1].isMain);
    }
}

TEST(Monitors, EachMonitorGetsItsShareOfTheWorkArea)
{
    const std::vector<MonitorReport> reports { { { 0, 0, 1920, 1080 }, 1.0, 96.0, true },
                                               { { 1920, 0, 1280, 720 }, 1.0, 96.0, false },
                                               { { 5000, 0, 100, 100 }, 1.0, 96.0, false } };
    // A panel of 40 pixels along the bottom of the whole screen.
    const auto monitors = makeMonitors(reports, 0.0, { 0, 0, 3200, 1040 });
    // The user area is the overlap of monitor and work area. The first monitor loses the 40 rows
    // from 1040 to 1080; the second is 720 high, ends above the panel and keeps its full height.
    EXPECT_EQ(monitors[0].userArea, Rectangle<int>(0, 0, 1920, 1040));
    EXPECT_EQ(monitors[1].userArea, Rectangle<int>(1920, 0, 1280, 720));
    EXPECT_EQ(monitors[2].userArea, Rectangle<int>(5000, 0, 100, 100)) << "outside the work area: the whole monitor";
}

TEST(Monitors, APointOutsideEveryMonitorTakesTheNearestCentre)
{
    const auto monitors = makeMonitors(
        { { { 0, 0, 1000, 1000 }, 1.0, 96.0, true }, { { 1000, 0, 1000, 1000 }, 2.0, 96.0, false } }, 0.0, {});
    // The centres are (500, 500) and (1500, 500). A point inside a monitor gets that monitor;
    // (-900, 2000) is in neither and is nearer to the first centre. The result points into the
    // list passed in, so it is valid only as long as that list, and is null for an empty one.
    EXPECT_EQ(findMonitor(monitors, { 10, 10 }), &monitors[0]);
    EXPECT_EQ(findMonitor(monitors, { 1500, 500 }), &monitors[1]);
    EXPECT_EQ(findMonitor(monitors, { 5000, 400 }), &monitors[1]);
    EXPECT_EQ(findMonitor(monitors, { -900, 2000 }), &monitors[0]);
    EXPECT_EQ(findMonitor({}, { 0, 0 }), nullptr);
}

TEST(Monitors, AnAxisDpiIsItsPixelsOverItsMillimetresWhenThatIsASoundSize)
{
    // 1920 * 25.4 / 508 is exactly 96. A result of 0.0 means no usable size: zero or negative
    // input gives it, and so does 1920 pixels over 1 mm, which would come to 48768 DPI.
    EXPECT_DOUBLE_EQ(platform::dpiOf(1920, 508), 96.0);
    EXPECT_DOUBLE_EQ(platform::dpiOf(1080, 190), 1080 * 25.4 / 190);
    for (const auto& [pixels, millimetres] : { std::pair { 1920, 0L }, { 1920, -5L }, { 0, 300L }, { 1920, 1L } })
        EXPECT_EQ(platform::dpiOf(pixels, millimetres), 0.0) << pixels << " over " << millimetres << " mm";
}

TEST(Monitors, XftDpiIsReadOnlyFromASoundResourceLine)
{
    // A dpi of 0.0 stands for no usable value, which makeMonitors takes as leave to use the
    // reports. The name has to match in full, so "Xft.dpiX" and "*.dpi" do not count, while blanks
    // around it do no harm. Fractions are kept; text, zero, negative and absurdly large numbers
    // are refused.
    struct Case
    {
        const char* resources;
        double dpi;
    };
    for (const auto& c : { Case { "Xft.dpi:\t144\n", 144.0 }, Case { "Xft.antialias:\t1\nXft.dpi: 96\n", 96.0 },
                           Case { "  Xft.dpi :120", 120.0 }, Case { "Xft.dpi:\t137.5", 137.5 },
                           Case { "Xft.dpiX:\t144", 0.0 }, Case { "*.dpi: 144", 0.0 }, Case { "Xft.dpi: abc", 0.0 },
                           Case { "Xft.dpi: 0", 0.0 }, Case { "Xft.dpi: 1e300", 0.0 }, Case { "Xft.dpi: -96", 0.0 },
                           Case { "Xft.dpi: 99999999", 0.0 }, Case { "", 0.0 } })
        EXPECT_DOUBLE_EQ(platform::parseXftDpi(c.resources), c.dpi) << c.resources;
}

TEST(Monitors, TheFrameworksScaleStaysOneAndTheProgramsScaleIsTheMonitors)
{
    getMonitors();
    const ScopedMonitors monitors({ { { 0, 0, 1000, 800 }, { 0, 0, 1000, 760 }, 1.0f, 96.0f, true },
                                    { { 1000, 0, 1000, 800 }, { 1000, 0, 1000, 800 }, 1.5f, 144.0f, false } });
    const auto& displays = Desktop::getInstance().getDisplays();
    ASSERT_EQ(displays.displays.size(), 2);
    // The framework is told 1.0 even for the monitor whose scale is 1.5, so its coordinates stay
    // physical pixels. The real scale has to be asked for with getDisplayScaleAt.
    for (const auto& display : displays.displays)
        EXPECT_EQ(display.scale, 1.0);
    EXPECT_EQ(displays.getDisplayForPoint({ 10, 10 })->userArea, Rectangle<int>(0, 0, 1000, 760));
    EXPECT_FLOAT_EQ(getDisplayScaleAt({ 10, 10 }), 1.0f);
    EXPECT_FLOAT_EQ(getDisplayScaleAt({ 1500, 10 }), 1.5f);
    EXPECT_FLOAT_EQ(getTextHeight(displays.displays[1]), 24.0f);

    // The framework's list read again (as after a change of the desktop's settings) comes back at
    // scale 1.0 even where the framework had scaled it.
    auto& list = const_cast<Displays&>(displays).displays;
    // The second monitor as the framework would describe it at scale 2.0: 500 x 400 logical units
    // for 1000 x 800 pixels, with the physical corner kept apart in topLeftPhysical. The refresh
    // has to undo this.
    list.getReference(1).scale = 2.0;
    list.getReference(1).totalArea = { 500, 0, 500, 400 };
    list.getReference(1).topLeftPhysical = { 1000, 0 };
    refreshMonitors();
    EXPECT_EQ(displays.displays[1].scale, 1.0);
    EXPECT_EQ(displays.displays[1].totalArea, Rectangle<int>(1000, 0, 1000, 800)) << "physical pixels again";
}

TEST(Monitors, WindowsHearOnceOfATurnBetweenLandscapeAndPortrait)
{
    getMonitors();
    const ScopedMonitors landscape({ { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1.0f, 96.0f, true } });
    struct TurningWindow : Component, ComponentHooks
    {
        void orientationChanged() override { ++turns; }
        int turns = 0;
    } window;
    window.setBounds(10, 10, 100, 100);
    window.addToDesktop(0);

    // The framework's list read again after the screen turned, and then after a change that
    // keeps it upright.
    auto& display = const_cast<Displays&>(Desktop::getInstance().getDisplays()).displays.getReference(0);
    for (const auto area : { Rectangle<int>(0, 0, 1080, 1920), Rectangle<int>(0, 0, 1000, 1900) })
    {
        // 1920 x 1080 to 1080 x 1920 is a turn; 1080 x 1920 to 1000 x 1900 is still taller than
        // wide and is not. Both are changes of the list, so refreshMonitors returns true each
        // time.
        display.totalArea = display.userArea = area;
        ASSERT_TRUE(refreshMonitors());
        EXPECT_TRUE(tavesk::test::runLoopUntil([&] { return window.turns == 1; }, 3000));
        // The count is never reset, so in the second pass the wait above ends at once. It is this
        // further run of the loop that would let an unwanted second notice show up.
        tavesk::test::runLoopFor(100);
        EXPECT_EQ(window.turns, 1) << area.toString();
    }
}
