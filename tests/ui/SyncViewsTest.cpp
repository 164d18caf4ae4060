// The views of a received share: the viewer's mouse and keys as the session hears them, the
// window's zoom, and its close button.
#include "framework/KeyDescription.h"
#include "ui/FakeViewHost.h"
#include "ui/MainComponentFixture.h"
#include "ui/SyncComponent.h"

#include <gtest/gtest.h>

namespace tavesk::test
{
namespace
{
// Only release changes what is delivered, since run() then passes no buttons. A move and a press
// are sent alike; the window tells them apart by comparing the buttons with those of the event
// before. The kind also labels a failed step.
enum class Pen
{
    move,
    press,
    release
};

struct PenStep
{
    Pen kind;
    // In the picture component's own coordinates, and allowed to lie outside it, as { 260, 140 }
    // does.
    Point<float> at;
    ModifierKeys buttons;
    const char* expected; // what reaches the session, "" for nothing
};
} // namespace

// Opens a share window on a transparent picture of 200 by 100 for each test. The window is found
// with a dynamic_cast that can give null, which is why the tests of this fixture begin with
// ASSERT_NE before they touch it.
class SyncViewsTest : public MainComponentFixture
{
protected:
    SyncViewsTest()
    {
        make().setViewHost(&host);
        window = dynamic_cast<SyncWindow*>(main->createSyncWindow({ 0, 0, 200, 100 }, picture));
    }
    // The host is a member of this class and dies before the base fixture, which holds the main
    // component. The pointer to it is therefore cleared here, after the window that may still use
    // it has gone.
    ~SyncViewsTest() override
    {
        main->deleteSyncWindow();
        main->setViewHost(nullptr);
    }

    SyncImageComponent& image() { return window->getSyncComponent().getImageComponent(); }

    // The pen at a point of the picture component, delivered as the window's events arrive.
    void pen(Point<float> at, ModifierKeys buttons)
    {
        // The peer takes positions relative to the window, so the picture's offset inside the
        // window has to be added.
        const auto inPeer = window->getLocalPoint(&image(), at);
        // Entering at the peer makes the framework's own hit testing and drag tracking part of the
        // test. The growing tick gives events of the same millisecond different, rising times.
        window->getPeer()->handleMouseEvent(MouseInputSource::InputSourceType::pen, inPeer, buttons,
                                            MouseInputSource::defaultPressure, 0.0f,
                                            Time::currentTimeMillis() + ++tick);
    }

    void run(std::initializer_list<PenStep> steps)
    {
        for (const auto& step : steps)
        {
            // Emptied before each step, so the comparison covers what this step alone has sent.
            controller.mice.clear();
            pen(step.at, step.kind == Pen::release ? ModifierKeys() : step.buttons);
            EXPECT_EQ(controller.mice.joinIntoString("|"), step.expected)
                << (int) step.kind << " at " << step.at.toString();
        }
    }

    const Image picture { Image::ARGB, 200, 100, true };
    FakeViewHost host;
    SyncWindow* window = nullptr;
};

TEST_F(SyncViewsTest, TheViewersMouseReachesTheSessionInThePicturesPixels)
{
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(image().getBounds().withZeroOrigin(), Rectangle<int>(0, 0, 200, 100));
    const ModifierKeys left(ModifierKeys::leftButtonModifier), right(ModifierKeys::rightButtonModifier);
    // Brings the pen onto the picture first. Whatever this reports is thrown away when run()
    // clears the list for its first step.
    pen({ 1, 1 }, {});
    // Positions are cut to whole pixels, not rounded: 50.2, 25.7 becomes 50 25, and so does 50.6,
    // 25.1, hence the silence. A drag that leaves the 200 by 100 picture is held at 199 99. The
    // release out there sends no move before its "up", because that pixel has already been told.
    run({
        { Pen::move, { 50.2f, 25.7f }, {}, "move 50 25 shared" },
        // The same pixel again: nothing new to tell.
        { Pen::move, { 50.6f, 25.1f }, {}, "" },
        // A press elsewhere is a move there first, as the framework reports it.
        { Pen::press, { 10, 10 }, left, "move 10 10 shared|down 10 10 shared" },
        // Dragged out of the view: held at the picture's last pixels, never beyond them.
        { Pen::move, { 260, 140 }, left, "move 199 99 shared" },
        { Pen::release, { 260, 140 }, left, "up 199 99 shared" },
        // Hovering outside the view is none of its business.
        { Pen::move, { -20, -5 }, {}, "" },
        { Pen::press, { 120, 60 }, right, "move 120 60 shared|rdown 120 60 shared" },
        { Pen::release, { 120, 60 }, right, "rup 120 60 shared" },
    });

    // The title bar's right-click toggle turns a left click into a right one.
    window->getTitleButtons()[1]->setToggleState(true, dontSendNotification);
    // Both halves of the click are turned, "rdown" and "rup", so the session is not left with a
    // button that went down and never came up.
    run({ { Pen::press, { 30, 40 }, left, "move 30 40 shared|rdown 30 40 shared" },
          { Pen::release, { 30, 40 }, left, "rup 30 40 shared" } });
    window->getTitleButtons()[1]->setToggleState(false, dontSendNotification);

    // Neither the presenter's lock nor markup lets anything through.
    controller.locked = true;
    // The move that would come ahead of a press elsewhere is held back too, not just the buttons.
    run({ { Pen::press, { 70, 70 }, left, "" },
          { Pen::move, { 80, 80 }, left, "" },
          { Pen::release, { 80, 80 }, left, "" } });
    controller.locked = false;
    // The lock was lifted first, so markup alone has to account for the silence.
    host.markup = true;
    run({ { Pen::press, { 70, 70 }, left, "" }, { Pen::release, { 70, 70 }, left, "" } });
}

TEST_F(SyncViewsTest, ZoomSizesTheContentAndClicksFollowTheZoom)
{
    ASSERT_NE(window, nullptr);
    auto* content = window->getContentComponent();
    struct Case
    {
        int button; // 2 zoom in, 3 zoom out
        Rectangle<int> size;
        Point<float> click;
        const char* expected;
    };
    // The window is kept from case to case, so the order matters: each click on a zoom button
    // changes the size by a quarter of the original, 200 to 250, back to 200, then 150. Clicks are
    // divided by the zoom and cut: 125 / 1.25 = 100 and 62 / 1.25 = 49.6, so 49; at 0.75, 149
    // gives 198 and 74 gives 98.
    for (const auto& c : std::initializer_list<Case> { { 2, { 0, 0, 250, 125 }, { 125, 62 }, "down 100 49 shared" },
                                                       { 3, { 0, 0, 200, 100 }, { 125, 62 }, "down 125 62 shared" },
                                                       { 3, { 0, 0, 150, 75 }, { 149, 74 }, "down 198 98 shared" } })
    {
        window->getTitleButtons()[c.button]->triggerClick();
        // triggerClick() acts through a later message, so the new size has to be waited for.
        // Clicking before that would test the old zoom.
        ASSERT_TRUE(runLoopUntil([&] { return content->getLocalBounds() == c.size; }, 2000))
            << content->getLocalBounds().toString() << " for " << c.size.toString();
        EXPECT_EQ(image().getLocalBounds(), c.size);
        // What the framework finds at the point, for a click that reaches nothing.
        const auto at = image().localPointToGlobal(c.click).roundToInt();
        const auto* found = Desktop::getInstance().findComponentAt(at);
        controller.mice.clear();
        pen(c.click, ModifierKeys::leftButtonModifier);
        pen(c.click, {});
        // Looks for the press among the reports rather than comparing them all, since a move to
        // the new place may come before it.
        EXPECT_TRUE(controller.mice.contains(c.expected))
            << controller.mice.joinIntoString("|") << " (at " << at.toString() << " the framework finds "
            << (found != nullptr ? found->getName() + " of " + found->getTopLevelComponent()->getName() : "nothing")
            << ")";
    }
}

TEST_F(SyncViewsTest, WhatLiesBehindThePictureShowsThroughUntilItIsWholeAndWhilePaused)
{
    ASSERT_NE(window, nullptr);
    auto& view = window->getSyncComponent();
    // The picture's left half still transparent, its right half in.
    Image shown(Image::ARGB, 200, 100, true);
    // Only x from 100 to 199 is filled; the rest keeps an alpha of 0.
    shown.clear({ 100, 0, 100, 100 }, Colours::red);
    view.setPicture(shown);
    const auto background = window->getBackgroundColour();
    // Takes a fresh snapshot of the whole window on each call, so it shows the state after the
    // latest change. It has to be the window and not the picture alone, because what lies behind
    // the picture is part of the question.
    const auto at = [&](int x, int y = 50)
    {
        const auto inWindow = window->getLocalPoint(&image(), Point<int>(x, y));
        return window->createComponentSnapshot(window->getLocalBounds()).getPixelAt(inWindow.x, inWindow.y);
    };
    EXPECT_EQ(at(50), background);
    EXPECT_EQ(at(150), Colours::red);

    // Whole, paused: the picture is shown faint over what lies behind, not over nothing (away
    // from the label in the middle).
    shown.clear({ 0, 0, 100, 100 }, Colours::red);
    view.setPicture(shown);
    // Filling the picture does not by itself make it whole; the view is told so separately.
    view.setPictureWhole(true);
    view.showPaused(true);
    const auto faint = at(195, 3);
    // Red painted at pausedOpacity over the background is the same mix as going that fraction of
    // the way from the background to red.
    const auto expected = background.interpolatedWith(Colours::red, SyncComponent::pausedOpacity);
    // A faint picture over nothing would leave the pixel translucent, so full alpha proves that
    // something opaque lies behind. The channels below may be off by 2 through rounding.
    EXPECT_EQ(faint.getAlpha(), 255) << faint.toString();
    for (const auto& [got, want] :
         { std::pair { faint.getRed(), expected.getRed() }, std::pair { faint.getGreen(), expected.getGreen() },
           std::pair { faint.getBlue(), expected.getBlue() } })
        EXPECT_NEAR(got, want, 2) << faint.toString() << " against " << expected.toString();

    // Ending the pause brings back full strength without a new setPicture().
    view.showPaused(false);
    EXPECT_EQ(at(50), Colours::red);
}

TEST_F(SyncViewsTest, EscapeEndsMarkupAndOtherKeysGoOutAsTheChordTableNamesThem)
{
    ASSERT_NE(window, nullptr);
    struct Case
    {
        KeyPress key;
        bool locked, markup;
        const char* sent; // the "Keyboard" key, "" for nothing
        // Plain Escape asks the host to end markup even when none is running, as the first case
        // shows; with Shift it is an ordinary key and is sent.
        int markupEnds;
    };
    const auto shift = ModifierKeys::shiftModifier, ctrl = ModifierKeys::ctrlModifier;
    // A chord listed in the table goes out under its name, so Ctrl+C is sent as "copy to
    // clipboard". A key without an entry goes out as its description, such as "q" or "shift
    // escape".
    for (const auto& c : std::initializer_list<Case> {
             { KeyPress(KeyPress::escapeKey), false, false, "", 1 },
             { KeyPress(KeyPress::escapeKey, shift, 0), false, false, "shift escape", 0 },
             { KeyPress('c', ctrl, 0), false, false, "copy to clipboard", 0 },
             { KeyPress(KeyPress::F6Key, ModifierKeys(ctrl | shift), 0), false, false, "previous window", 0 },
             { KeyPress('q', {}, 'q'), false, false, "q", 0 },
             // While markup runs only Escape acts; under the lock nothing does.
             { KeyPress('q', {}, 'q'), false, true, "", 0 },
             { KeyPress(KeyPress::escapeKey), false, true, "", 1 },
             { KeyPress(KeyPress::escapeKey), true, false, "", 0 },
             { KeyPress('q', {}, 'q'), true, false, "", 0 },
         })
    {
        // The window, controller and host serve all cases, so the record and the counter start
        // afresh each time.
        controller.calls.clear();
        controller.locked = c.locked;
        host.markup = c.markup;
        host.markupEnds = 0;
        // The key counts as handled even when the lock or markup drops it, so it is not passed on
        // to other components.
        EXPECT_TRUE(image().keyPressed(c.key)) << c.key.getTextDescription();
        JsonObject payload;
        payload["key"] = std::string(c.sent);
        // The payload is built and serialized here with the same JSON code, which keeps the
        // comparison independent of how that code spaces or quotes its output.
        const String expected =
            String(c.sent).isEmpty() ? String() : "send Keyboard /vq " + JsonValue::serialize(payload);
        EXPECT_EQ(controller.calls.joinIntoString("|"), expected) << c.key.getTextDescription();
        EXPECT_EQ(host.markupEnds, c.markupEnds) << c.key.getTextDescription();
    }
}

TEST_F(SyncViewsTest, TextTypedIntoTheWindowGoesToTheSessionAsKeyboardEvents)
{
    ASSERT_NE(window, nullptr);
    controller.calls.clear();
    window->getKeyboardEditor().insertTextAtCaret("Q");
    JsonObject payload;
    // The editor receives a character, not a key press. The capital letter is therefore what
    // yields the "shift" in front, and it keeps its case.
    payload["key"] = std::string("shift Q");
    // The text goes out on a later message, so nothing can be compared before the loop has run.
    ASSERT_TRUE(runLoopUntil([&] { return !controller.calls.isEmpty(); }, 2000));
    const String expected = "send Keyboard /vq " + JsonValue::serialize(payload);
    EXPECT_EQ(controller.calls.joinIntoString("|"), expected);
}

TEST_F(SyncViewsTest, ClosingTheWindowAsksToStopViewingAndMarksSyncStandby)
{
    ASSERT_NE(window, nullptr);
    window->closeButtonPressed();
    // The close request travels by way of the message loop as well, and calls[0] may be read only
    // once it has arrived.
    ASSERT_TRUE(runLoopUntil([&] { return !controller.calls.isEmpty(); }, 2000));
    EXPECT_EQ(controller.calls[0], "message 65551 0 0 ");
    EXPECT_TRUE((bool) main->getToolbarButton(7)->getProperties()["standby"]);
    // The window stays until the session ends the view.
    EXPECT_EQ(main->getSyncWindow(), window);
}

// Checks the naming function alone, with no window or controller.
TEST(KeyDescription, SpellsKeysAsTheChordTableDoes)
{
    const auto ctrl = ModifierKeys::ctrlModifier, shift = ModifierKeys::shiftModifier, alt = ModifierKeys::altModifier;
    struct Case
    {
        KeyPress key;
        const char* description;
    };
    // Modifiers come first, ctrl before shift, and everything is parted by single blanks. Letters
    // are lower-cased, so 'C' with Ctrl is "ctrl c". A KeyPress that holds no key gives an empty
    // string, not a stray blank or modifier.
    for (const auto& c : std::initializer_list<Case> {
             { KeyPress('C', ctrl, 0), "ctrl c" },
             { KeyPress(KeyPress::F6Key, ModifierKeys(ctrl | shift), 0), "ctrl shift f6" },
             { KeyPress(KeyPress::leftKey, alt, 0), "alt left" },
             { KeyPress(KeyPress::returnKey, alt, 0), "alt return" },
             { KeyPress(KeyPress::spaceKey), "spacebar" },
             { KeyPress(KeyPress::pageDownKey, shift, 0), "shift pagedown" },
             { KeyPress(KeyPress::numberPad3), "numpad 3" },
             { KeyPress('+', ctrl, '+'), "ctrl +" },
             { KeyPress(KeyPress::F11Key), "f11" },
             { KeyPress(), "" },
         })
        EXPECT_EQ(framework::keyDescription(c.key), c.description) << c.description;
}
} // namespace tavesk::test
