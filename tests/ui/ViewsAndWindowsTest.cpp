// The main component's views, camera windows, fit hints, active view and mouse tracker, with a
// session stand-in for the state they read.
#include "framework/Monitors.h"
#include "support/PrivateDisplay.h"
#include "ui/FakeViewHost.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponentFixture.h"
#include "ui/MainComponentMouseTracker.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;
using framework::Monitor;
using framework::ScopedMonitors;

namespace
{
// A page view that is a component, as the engine's is.
class PageComponent : public Component, public AddressOnlyBrowser
{
};

Monitor monitorOf(Rectangle<int> area, float scale = 1.0f)
{
    return { area, area, scale, 96.0f * scale, true };
}
} // namespace

class ViewsAndWindowsTest : public MainComponentFixture
{
protected:
    MainComponent& makeWithHost()
    {
        auto& content = make();
        content.setViewHost(&host);
        host.services = &services;
        auto page = std::make_unique<PageComponent>();
        pageView = page.get();
        content.setBrowser(std::move(page));
        return content;
    }
    ~ViewsAndWindowsTest() override
    {
        if (main != nullptr)
        {
            main->closeAllChildWindows();
            main->setViewHost(nullptr);
        }
    }

    StringArray fitHints() const
    {
        StringArray hints;
        for (const auto& call : controller.calls)
            if (call.startsWith("message 153 "))
                hints.add(call.upToFirstOccurrenceOf(" The", false, false));
        return hints;
    }

    FakeViewHost host;
    PageComponent* pageView = nullptr;
};

TEST(CameraWindowBounds, FollowTheConfigurationAndSurviveWhatMakesNoWindow)
{
    struct Case
    {
        int width;
        const char* ratio;
        Rectangle<int> bounds;
    };
    for (const auto& c : std::initializer_list<Case> { { 320, "0.75", { 0, 0, 320, 240 } },
                                                       { 320, "0.5625", { 0, 0, 320, 180 } },
                                                       { 640, " 0.5 ", { 0, 0, 640, 320 } },
                                                       { 0, "0.75", { 0, 0, 320, 240 } },
                                                       { -40, "0.75", { 0, 0, 320, 240 } },
                                                       { 320, "abc", { 0, 0, 320, 240 } },
                                                       { 320, "0", { 0, 0, 320, 240 } },
                                                       { 320, "-1", { 0, 0, 320, 240 } },
                                                       { 320, "1e9", { 0, 0, 320, 240 } } })
        EXPECT_EQ(MainComponent::cameraWindowBounds(c.width, c.ratio), c.bounds) << c.width << " " << c.ratio;
}

TEST_F(ViewsAndWindowsTest, CameraWindowsArePlacedAndFoundByTheirExactName)
{
    services.setRecord(R"({"squarescaling":"1.352","maxcamerawidth":320,"cameraratio":"0.5625"})");
    auto& content = makeWithHost();
    // Without a saved place the own camera opens at the screen's corner.
    auto* own = content.createCameraWindow("My Camera", 1, 108);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(host.madeBounds[0], Rectangle<int>(0, 0, 320, 180));
    EXPECT_EQ(own->getPosition(), Point<int>(0, 0));

    // A member's camera is offset from the last child window by one size unit.
    auto* ann = content.createCameraWindow("ann", 2, 140);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->getPosition(), own->getPosition() + Point<int>(S, S));
    auto* bob = content.createCameraWindow("bob", 2, 140);
    EXPECT_EQ(bob->getPosition(), ann->getPosition() + Point<int>(S, S));

    EXPECT_EQ(content.findWindow("My Camera"), own);
    EXPECT_EQ(content.findWindow("my camera"), nullptr);
    EXPECT_EQ(content.findWindow("Ann"), nullptr);
    content.closeWindow("nobody");
    EXPECT_EQ(content.getNumChildWindows(), 3);
    content.closeWindow("ann");
    EXPECT_EQ(content.findWindow("ann"), nullptr);
    EXPECT_EQ(content.findWindow("bob"), bob);

    // The own camera comes back where it was saved; a garbled text reads its missing numbers as 0.
    content.closeWindow("My Camera");
    services.setSetting("My Camera", "30 40 320 180");
    EXPECT_EQ(content.createCameraWindow("My Camera", 1, 108)->getPosition(), Point<int>(30, 40));
    content.closeWindow("My Camera");
    services.setSetting("My Camera", "x;55;;");
    EXPECT_EQ(content.createCameraWindow("My Camera", 1, 108)->getPosition(), Point<int>(0, 55));
}

TEST_F(ViewsAndWindowsTest, FitHintsFollowThePromptSwitches)
{
    // A display smaller than the windows: every one of them does not fit.
    const ScopedMonitors small({ monitorOf({ 0, 0, 300, 200 }) });
    const Image picture(Image::ARGB, 400, 300, true);
    struct Case
    {
        const char* prompts;
        const char* hint8193;
        const char* hint8194;
        StringArray expected;
    };
    const std::initializer_list<Case> cases {
        { nullptr, nullptr, nullptr, {} },
        { "0", "1", "1", {} },
        { "1", nullptr, nullptr, { "message 153 8193 2", "message 153 8193 2", "message 153 8194 2" } },
        { "1", "0", "1", { "message 153 8194 2" } },
        { "1", "1", "0", { "message 153 8193 2", "message 153 8193 2" } },
    };
    for (const auto& c : cases)
    {
        services.settings.clear();
        for (const auto& [key, value] : { std::pair { "prompts", c.prompts }, std::pair { "hint8193", c.hint8193 },
                                          std::pair { "hint8194", c.hint8194 } })
            if (value != nullptr)
                services.setSetting(key, String(value).getIntValue());
        controller.calls.clear();
        auto& content = makeWithHost();
        content.createCameraWindow("My Camera", 1, 108);
        content.createDrawWindow(picture);
        content.createSyncWindow({ 50, 60, 400, 300 }, picture);
        runLoopFor(20);
        EXPECT_EQ(fitHints(), c.expected) << c.prompts << " " << c.hint8193 << " " << c.hint8194;
        // The sync window alone is moved into the corner, whatever the switches say.
        EXPECT_EQ(content.getSyncWindow()->getPosition(), Point<int>(0, 0));
        content.closeAllChildWindows();
    }
}

TEST_F(ViewsAndWindowsTest, ASyncWindowTellsTheSessionWhenItIsMinimisedOrRestored)
{
    // The main component that made the window tells its own view host, whichever window holds it.
    auto& content = makeWithHost();
    services.mainWindow = nullptr;
    auto* syncWindow = content.createSyncWindow({ 0, 0, 64, 48 }, Image(Image::ARGB, 64, 48, true));
    ASSERT_NE(syncWindow, nullptr);
    syncWindow->minimisationStateChanged(true);
    syncWindow->minimisationStateChanged(false);
    EXPECT_EQ(host.minimisations, std::vector<bool>({ true, false }));
    content.deleteSyncWindow();
    services.mainWindow = &window;
}

TEST_F(ViewsAndWindowsTest, FitHintNamesTheWindowAndComesOnlyForOneThatDoesNotFit)
{
    services.setSetting("prompts", 1);
    // Away from the corner, so that the next window's place, a step beyond it, tells whether the
    // fit check moved it into the corner.
    services.setSetting("My Camera", "30 40 320 180");
    const ScopedMonitors large({ monitorOf({ 0, 0, 1920, 1080 }) });
    auto& content = makeWithHost();
    content.createCameraWindow("My Camera", 1, 108);
    runLoopFor(20);
    EXPECT_TRUE(fitHints().isEmpty());

    const ScopedMonitors small({ monitorOf({ 0, 0, 300, 200 }) });
    auto* window = content.createCameraWindow("ann", 2, 140);
    runLoopFor(20);
    ASSERT_EQ(fitHints().size(), 1);
    EXPECT_TRUE(controller.calls.contains("message 153 8193 2 The Camera window cannot fit inside this display.\nUse "
                                          "the Zoom Out button to show the entire window."));
    EXPECT_EQ(controller.promptComponent, window);
    // It keeps its place (read once the window manager's framing has settled: while it reparents
    // the window, the place can read as the corner).
    EXPECT_TRUE(runLoopUntil([&] { return window->getPosition() != Point<int>(0, 0); }, 3000))
        << window->getPosition().toString();
}

TEST_F(ViewsAndWindowsTest, ActiveViewFollowsMarkupSharesAndEndsTheTracker)
{
    auto& content = makeWithHost();
    const Image picture(Image::ARGB, 64, 48, true);
    auto* inlineDraw = content.showDrawComponent(picture);
    auto* inlineSync = content.showSyncComponent(picture);
    content.startMouseTracker(nullptr);
    auto* tracker = content.getMouseTracker();
    ASSERT_NE(tracker, nullptr);

    struct Case
    {
        bool markup, received, sent;
        int syncType;
        Component* expected;
    };
    for (const auto& c : std::initializer_list<Case> { { true, true, true, 1, inlineDraw },
                                                       { false, true, true, 1, inlineSync },
                                                       // No sync window yet.
                                                       { false, true, false, 4, nullptr },
                                                       { false, false, true, 1, pageView },
                                                       { false, false, true, 2, &content },
                                                       { false, false, true, 4, tracker } })
    {
        host.markup = c.markup;
        host.received = c.received;
        host.sent = c.sent;
        host.syncType = c.syncType;
        EXPECT_EQ(content.getActiveView(), c.expected) << c.markup << c.received << c.sent << c.syncType;
    }

    // The windows take the place of the inline views once they exist.
    host.received = host.sent = false;
    host.markup = true;
    auto* drawWindow = content.createDrawWindow(picture);
    EXPECT_EQ(content.getActiveView(), drawWindow->getContentComponent());
    EXPECT_EQ(content.getDrawComponent(), drawWindow->getContentComponent());
    host.markup = false;
    host.received = true;
    auto* syncWindow = content.createSyncWindow({ 0, 0, 64, 48 }, picture);
    EXPECT_EQ(content.getActiveView(), syncWindow->getContentComponent());
    // A draw window hides the sync window.
    content.createDrawWindow(picture);
    EXPECT_FALSE(syncWindow->isVisible());

    // Nothing shown or shared: the page view, and the tracker is gone for good.
    host.received = false;
    EXPECT_EQ(content.getActiveView(), pageView);
    EXPECT_EQ(content.getMouseTracker(), nullptr);
    EXPECT_EQ(content.getActiveView(), pageView);

    content.removeSyncComponent();
    EXPECT_TRUE(pageView->isVisible());
    EXPECT_EQ(content.getSyncComponent(), syncWindow->getContentComponent());
    content.deleteSyncWindow();
    EXPECT_EQ(content.getSyncComponent(), nullptr);
}

/** The X server's pointer, moved through XTest on a connection of the test's own, on a display of
    the test's own (no window manager there: the main component sits in a window of the program's
    kind, which needs none). */
class MouseTrackerTest : public ThemeFixture
{
protected:
    MouseTrackerTest() : display(XOpenDisplay(nullptr)) {}
    ~MouseTrackerTest() override
    {
        if (owner != nullptr)
            owner->clearContentComponent();
        owner.reset();
        main.reset();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    MainComponent& makeOwner()
    {
        main = std::make_unique<MainComponent>(nullptr, &services);
        main->setViewHost(&host);
        owner = std::make_unique<BaseWindow>("Tavesk", Colours::black, DocumentWindow::closeButton,
                                             Rectangle<int>(100, 100, 1200, 800), 0, &services);
        owner->setContentNonOwned(main.get(), false);
        owner->setVisible(true);
        return *main;
    }

    void movePointer(Point<int> to)
    {
        XTestFakeMotionEvent(display, -1, to.x, to.y, CurrentTime);
        XSync(display, False);
        // Three ticks of the tracker.
        runLoopFor(3 * MainComponent::MouseTracker::intervalMs + 30);
    }

    ::Display* display;
    FakeViewHost host;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<BaseWindow> owner;
};

TEST_F(MouseTrackerTest, SendsMovesInsideTheCaptureAreaOnce)
{
    // The pointer is the display's: other tests must not move it meanwhile.
    if (!runsOnPrivateDisplay())
        return;
    ASSERT_NE(display, nullptr);
    auto& content = makeOwner();
    host.capture = { 200, 100, 300, 200 };
    movePointer({ 10, 10 });
    content.startMouseTracker(nullptr);
    // The same pointer once more, after a restart: still one tracker, which starts from (0, 0).
    content.startMouseTracker(nullptr);

    struct Step
    {
        Point<int> pointer;
        std::vector<Point<float>> sent;
    };
    for (const auto& step :
         std::initializer_list<Step> { { { 10, 10 }, {} },   // outside
                                       { { 200, 100 }, {} }, // the corner is offset (0, 0), the start
                                       { { 250, 130 }, { { 50, 30 } } },
                                       { { 250, 130 }, {} },            // resting
                                       { { 500, 150 }, {} },            // right edge: outside
                                       { { 260, 300 }, {} },            // bottom edge: outside
                                       { { 250, 130 }, {} },            // back where it was last sent
                                       { { 200, 150 }, { { 0, 50 } } }, // the left edge is inside
                                       { { 499, 299 }, { { 299, 199 } } } })
    {
        host.moves.clear();
        movePointer(step.pointer);
        EXPECT_EQ(host.moves, step.sent) << step.pointer.toString();
    }

    // Nothing while a member's click holds a button, while markup runs, or with no capture area.
    for (auto setUp :
         std::initializer_list<std::function<void()>> { [&] { host.buttonsDown = true; }, [&] { host.markup = true; },
                                                        [&] {
                                                            host.capture = { 200, 100, 0, 200 };
                                                        },
                                                        [&] {
                                                            host.capture = { 200, 100, 300, -1 };
                                                        } })
    {
        host.buttonsDown = host.markup = false;
        host.capture = { 200, 100, 300, 200 };
        setUp();
        host.moves.clear();
        movePointer({ 210, 110 });
        movePointer({ 220, 120 });
        EXPECT_TRUE(host.moves.empty());
    }
}

TEST_F(MouseTrackerTest, DividesTheOffsetByTheWindowScale)
{
    // The pointer is the display's: other tests must not move it meanwhile.
    if (!runsOnPrivateDisplay())
        return;
    ASSERT_NE(display, nullptr);
    const ScopedMonitors scaled({ monitorOf({ 0, 0, 4000, 3000 }, 1.5f) });
    auto& content = makeOwner();
    host.capture = { 100, 100, 600, 400 };
    movePointer({ 10, 10 });
    content.startMouseTracker(nullptr);
    movePointer({ 250, 175 });
    ASSERT_EQ(host.moves.size(), 1u);
    EXPECT_FLOAT_EQ(host.moves[0].x, 100.0f);
    EXPECT_FLOAT_EQ(host.moves[0].y, 50.0f);
}
} // namespace tavesk::test
