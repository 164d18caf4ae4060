// The other members' pointers: their areas, states and lists, and the pointer windows on the X
// server (their shape, the capture list, the name shown at rest).
// The X server is asked about the windows over the framework's own connection; the test framework
// comes first, as the X headers' macros would clash with its names.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "markup/CursorHandler.h"
#include "support/MessageLoop.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"
#include "ui/SyncComponent.h"
#include "framework/Monitors.h"
#include "ui/ThemeFixture.h"

#include <X11/extensions/shape.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
class CursorHandlerTest : public ::testing::Test
{
protected:
    CursorHandlerTest() { main.setBounds(100, 80, 800, 600); }

    tavesk::test::ThemeServices services;
    MainComponent main { nullptr, &services };
    bool sending = false, drawing = false, markupPausesShare = false, receiving = false;
    Rectangle<int> capture { 300, 200, 400, 300 };
    CursorHandler handler { main,
                            CursorHandler::Context { [this] { return drawing; }, [this] { return sending; },
                                                     [this] { return markupPausesShare; }, [this] { return receiving; },
                                                     [this] { return capture; }, nullptr } };
};

// Whether the window's bounding shape holds the point.
bool shapeHolds(void* window, int x, int y)
{
    auto* display = XWindowSystem::getInstance()->getDisplay();
    int count = 0, ordering = 0;
    XLockDisplay(display);
    auto* rectangles =
        XShapeGetRectangles(display, (::Window)(pointer_sized_uint) window, ShapeBounding, &count, &ordering);
    XUnlockDisplay(display);
    bool held = false;
    for (int i = 0; i < count; ++i)
        held = held
               || Rectangle<int>(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height)
                      .contains(x, y);
    if (rectangles != nullptr)
        XFree(rectangles);
    return held;
}
} // namespace

TEST(CursorAreaTest, TheRingsCentreSitsOnThePointAtEveryScale)
{
    struct Case
    {
        float scale;
        Rectangle<int> area;
    };
    // Content point (100, 50) with the content's origin at (10, 20).
    const Case cases[] = {
        { 1.0f, { 101, 61, 23, 30 } },
        { 1.5f, { 146, 81, 32, 45 } },
        { 2.0f, { 192, 102, 42, 60 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorHandler::areaFor(100.0f, 50.0f, c.scale, 10.0f, 20.0f), c.area) << c.scale;
}

TEST_F(CursorHandlerTest, UnknownIndexesReadAsNoPointerAndAnIndexHoldsOnePointer)
{
    handler.setCursorState(7, 3);
    handler.addCursorToDesktop(7);
    handler.moveCursor(7, 1, 1, 0, 0.0f, 0, "x", 0);
    handler.clickCursor(7, 1, 1, 0, 0, 0.0f, 0, "x", 0);
    EXPECT_EQ(handler.getCursorState(7), 0);
    EXPECT_EQ(handler.getCursorColour(7).getARGB(), 0u);
    EXPECT_EQ(handler.getCursorArea(7), Rectangle<int>());
    EXPECT_EQ(handler.getCursorCount(), 0);

    handler.createCursor(7, Colours::red, "ann");
    handler.addCursorToDesktop(7);
    auto* first = handler.findCursor(7, false)->getPeer()->getNativeHandle();
    handler.createCursor(7, Colours::blue, "ann");
    EXPECT_EQ(handler.getCursorCount(), 1);
    EXPECT_EQ(handler.getCursorColour(7), Colours::blue);
    // The older window went, and with it its place in the capture list.
    EXPECT_FALSE(CursorImageComponent::getWindowHandles().contains(first));
    // The local list is apart from the members'.
    EXPECT_EQ(handler.findCursor(7, true), nullptr);
    handler.createLocalCursor(7, Colours::green);
    EXPECT_EQ(handler.findCursor(7, true)->getColour(), Colours::green);
    EXPECT_EQ(handler.getCursorColour(7), Colours::blue);
}

TEST_F(CursorHandlerTest, OnlyAShownPointerIsPlacedAndStatesShowIt)
{
    main.addToDesktop(0);
    handler.createCursor(1, Colours::red, "ann");
    auto* cursor = handler.findCursor(1, false);
    EXPECT_EQ(handler.getCursorState(1), 1);
    EXPECT_FALSE(cursor->isVisible());
    handler.moveCursor(1, 40, 50, 0, 0.0f, 0, "ann", 0);
    EXPECT_EQ(handler.getCursorArea(1), Rectangle<int>());

    handler.setCursorState(1, 3);
    EXPECT_TRUE(cursor->isVisible());
    handler.moveCursor(1, 40, 50, 0, 0.0f, 0, "ann", 0);
    const auto origin = main.getScreenPosition();
    EXPECT_EQ(handler.getCursorArea(1), Rectangle<int>(origin.x + 31, origin.y + 41, 23, 30));

    // Over a shared screen the capture area is the origin.
    sending = true;
    handler.moveCursor(1, 40, 50, 0, 0.0f, 0, "ann", 0);
    EXPECT_EQ(handler.getCursorArea(1), Rectangle<int>(331, 241, 23, 30));

    handler.createCursor(2, Colours::blue, "bob");
    handler.showAllCursors(false);
    EXPECT_EQ(handler.getCursorState(1), 0);
    EXPECT_FALSE(cursor->isVisible());
    handler.showAllCursors(true);
    EXPECT_EQ(handler.getCursorState(2), 3);
    EXPECT_TRUE(handler.findCursor(2, false)->isVisible());
    handler.removeAllCursors();
    EXPECT_EQ(handler.getCursorCount(), 0);
    main.removeFromDesktop();
}

TEST_F(CursorHandlerTest, OverASharedScreenThePointerSitsOnThePixelTheMemberPointsAt)
{
    // Two monitors of different scales: the scale is the one of the monitor under the share, or
    // the viewing window's times its zoom.
    const framework::ScopedMonitors monitors({ { { 0, 0, 960, 1080 }, { 0, 0, 960, 1080 }, 1.0f, 96.0f, true },
                                               { { 960, 0, 960, 1080 }, { 960, 0, 960, 1080 }, 2.0f, 192.0f, false } });
    main.setBounds(100, 80, 800, 600);
    main.addToDesktop(0);
    handler.createCursor(1, Colours::red, "ann");
    handler.setCursorState(1, 3);

    // The sharing side: the capture's top-left at the scale of its monitor.
    sending = true;
    struct Shared
    {
        Rectangle<int> capture, expected;
    };
    for (const auto& c : { Shared { { 300, 200, 400, 300 }, { 331, 241, 23, 30 } },
                           Shared { { 1000, 100, 400, 300 }, { 1062, 182, 42, 60 } } })
    {
        capture = c.capture;
        handler.moveCursor(1, 40, 50, 0, 0.0f, 0, "ann", 0);
        EXPECT_EQ(handler.getCursorArea(1), c.expected) << c.capture.toString();
    }
    sending = false;

    // The viewing side: the received picture scrolled in its view, inline or in the sync window
    // (which opens on the main window's monitor) zoomed in.
    receiving = true;
    const Image picture(Image::ARGB, 1600, 1200, true);
    for (const bool inWindow : { false, true })
    {
        SyncComponent* view = nullptr;
        if (inWindow)
        {
            auto* window = main.createSyncWindow({ 1000, 100, 600, 400 }, picture);
            ASSERT_NE(window, nullptr);
            window->setMagnify(1.5f);
            view = &dynamic_cast<SyncWindow*>(window)->getSyncComponent();
        }
        else
        {
            view = dynamic_cast<SyncComponent*>(main.showSyncComponent(picture));
        }
        ASSERT_NE(view, nullptr);
        runLoopFor(20);
        view->getViewport().setViewPosition(120, 70);
        const float s = view->getWindowScale() * view->getMagnify();
        EXPECT_FLOAT_EQ(s, inWindow ? 1.5f : 1.0f);

        handler.moveCursor(1, 200, 150, 0, 0.0f, 0, "ann", 0);
        const auto area = handler.getCursorArea(1);
        // The ring's centre, 9 pointer pixels into the area, is where that pixel of the picture shows.
        const auto shown = view->getImageComponent().getScreenPosition().toFloat() + Point<float>(200.0f, 150.0f) * s;
        EXPECT_NEAR((float) area.getX() + 9.0f * s, shown.x, 1.0f) << inWindow;
        EXPECT_NEAR((float) area.getY() + 9.0f * s, shown.y, 1.0f) << inWindow;
        EXPECT_EQ(area.getHeight(), (int) (30.0f * s)) << inWindow;

        if (inWindow)
            main.deleteSyncWindow();
        else
            main.removeSyncComponent();
    }
    handler.removeAllCursors();
    main.removeFromDesktop();
}

TEST_F(CursorHandlerTest, PointerWindowsAreCutToTheRingAndListedForCaptures)
{
    const auto& handles = CursorImageComponent::getWindowHandles();
    auto cursor = std::make_unique<CursorImageComponent>(3, Colours::red, "ann", &services);
    cursor->setOnDesktop(false);
    EXPECT_TRUE(handles.isEmpty());

    cursor->setOnDesktop(true);
    cursor->setOnDesktop(true);
    ASSERT_NE(cursor->getPeer(), nullptr);
    auto* window = cursor->getPeer()->getNativeHandle();
    // With the name bubble's window beside it.
    ASSERT_NE(cursor->getBubble().getPeer(), nullptr);
    EXPECT_EQ(handles, (Array<void*> { window, cursor->getBubble().getPeer()->getNativeHandle() }));
    EXPECT_EQ(cursor->getWidth(), CursorImageComponent::pictureWidth);
    EXPECT_EQ(cursor->getHeight(), CursorImageComponent::pictureHeight);
    // The ring and its shadow are the window; its middle and its corners show what lies under it.
    EXPECT_TRUE(shapeHolds(window, 9, 3));
    EXPECT_TRUE(shapeHolds(window, 17, 10));
    EXPECT_FALSE(shapeHolds(window, 9, 9));
    EXPECT_FALSE(shapeHolds(window, 22, 29));
    EXPECT_FALSE(shapeHolds(window, 0, 29));

    const auto picture = CursorImageComponent::createPicture(Colours::red);
    EXPECT_EQ(picture.getPixelAt(9, 3), Colours::red);
    EXPECT_EQ(picture.getPixelAt(9, 9).getAlpha(), 0);
    bool shadowSeen = false;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            shadowSeen = shadowSeen || picture.getPixelAt(x, y) == Colour(0xffc8c8c8);
    EXPECT_TRUE(shadowSeen);

    // An area without size leaves the window where it is.
    cursor->setTopLeftPosition(40, 40);
    cursor->setArea({ 100, 100, 0, 30 });
    cursor->applyPosition();
    EXPECT_EQ(cursor->getPosition(), Point<int>(40, 40));
    cursor->setArea({ 100, 110, 23, 30 });
    cursor->applyPosition();
    EXPECT_EQ(cursor->getBounds(), Rectangle<int>(100, 110, 23, 30));

    cursor->setOnDesktop(false);
    EXPECT_TRUE(handles.isEmpty());
    EXPECT_FALSE(cursor->isOnDesktop());
    // Deleted while on the desktop, it leaves the list.
    cursor->setOnDesktop(true);
    EXPECT_EQ(handles.size(), 2);
    cursor.reset();
    EXPECT_TRUE(handles.isEmpty());
}

TEST_F(CursorHandlerTest, PointersLeaveTheDesktopWhileMarkupPausesTheShare)
{
    handler.createCursor(1, Colours::red, "ann");
    handler.setCursorState(1, 3);
    auto* cursor = handler.findCursor(1, false);
    struct Case
    {
        bool sending, paused, drawing, onDesktop;
    };
    const Case cases[] = {
        { true, true, false, false },
        { true, true, true, true },
        { true, false, false, true },
    };
    for (const auto& c : cases)
    {
        sending = c.sending;
        markupPausesShare = c.paused;
        drawing = c.drawing;
        handler.placeCursors();
        EXPECT_EQ(cursor->isOnDesktop(), c.onDesktop) << c.sending << c.paused << c.drawing;
    }
    EXPECT_FALSE(handler.isCursorTimerRunning());
    handler.startCursorTimer();
    EXPECT_TRUE(handler.isCursorTimerRunning());
}

TEST_F(CursorHandlerTest, TheNameShowsAtRestOnlyWithPromptsOn)
{
    for (const bool prompts : { false, true })
    {
        if (prompts)
            services.setSetting("prompts", 1);
        handler.createCursor(1, Colours::red, "ann");
        handler.setCursorState(1, 3);
        handler.addCursorToDesktop(1);
        auto* cursor = handler.findCursor(1, false);
        // Moves keep it hidden.
        for (int i = 0; i < 5; ++i)
        {
            cursor->setTopLeftPosition(200 + 10 * i, 200);
            runLoopFor(300);
        }
        EXPECT_FALSE(cursor->getBubble().isVisible());
        EXPECT_EQ(runLoopUntil([&] { return cursor->getBubble().isVisible(); }, 2500), prompts);
        if (prompts)
        {
            const auto& bubble = cursor->getBubble();
            EXPECT_EQ(bubble.getText(), "ann");
            // A window of its own, which captures leave out with the pointer's; where no compositing
            // manager blends its surround, the window is cut to the bubble.
            ASSERT_NE(bubble.getPeer(), nullptr);
            auto* window = bubble.getPeer()->getNativeHandle();
            EXPECT_TRUE(CursorImageComponent::getWindowHandles().contains(window));
            if (!Desktop::canUseSemiTransparentWindows())
            {
                EXPECT_TRUE(shapeHolds(window, bubble.getWidth() / 2, bubble.getHeight() / 2));
                EXPECT_FALSE(shapeHolds(window, 0, 0));
            }
            EXPECT_TRUE(runLoopUntil([&] { return !cursor->getBubble().isVisible(); }, 4000));
        }
    }
}
