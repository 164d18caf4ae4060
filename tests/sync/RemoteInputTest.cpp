// Remote input into a real X client on a display of its own: the members' mouse messages and key
// chords as the test client receives them.
#include "platform/WindowSystem.h"
#include "support/PrivateDisplay.h"
#include "support/TestXClient.h"
#include "sync/RemoteInput.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
using juce::Point;
using juce::Rectangle;
using juce::String;
using juce::StringArray;
using tavesk::RemoteInput;
using tavesk::test::runLoopFor;
using tavesk::test::runsOnPrivateDisplay;
using tavesk::test::TestXClient;

constexpr int leftDown = 0x201, leftUp = 0x202, rightDown = 0x204, mouseMove = 0x200, mouseWheel = 0x20A;

StringArray list(std::initializer_list<String> items)
{
    StringArray result;
    for (const auto& item : items)
        result.add(item);
    return result;
}

int packed(int x, int y)
{
    return (int) (((juce::uint32) y << 16) | ((juce::uint32) x & 0xffffu));
}

// The test client's window, from its "ready" line.
void* handleOf(const TestXClient& client)
{
    return (void*) (juce::pointer_sized_uint) StringArray::fromTokens(client.lines()[0], " ", "")[1].getLargeIntValue();
}

// The sharing controller as the remote input sees it, over the client's window.
struct ShareHost : RemoteInput::Host
{
    bool accepted = true, allowed = true;
    // The shared client's window: null for a share of the whole screen.
    void* shared = nullptr;
    Rectangle<int> area;
    float scale = 1.0f;
    RemoteInput::Frame frame;
    std::vector<int> flags;
    StringArray pointerWindows;

    bool isRemoteInputAccepted() override { return accepted; }
    bool isInjectionAllowed() override { return allowed; }
    bool isSharedWindowAt(Point<int> p) override
    {
        return shared == nullptr || tavesk::platform::isWindowOf(tavesk::platform::windowAt(p), shared);
    }
    bool hasSharedFocus() override
    {
        return shared == nullptr || tavesk::platform::isWindowOf(tavesk::platform::focusWindow(), shared);
    }
    Rectangle<int> getCaptureRect() override { return area; }
    float getCaptureScale() override { return scale; }
    bool isApplicationShare() override { return shared != nullptr; }
    RemoteInput::Frame getSharedFrame() override { return frame; }
    void hideRemotePointer(int index) override { pointerWindows.add("hide " + String(index)); }
    void showRemotePointer(int index) override { pointerWindows.add("show " + String(index)); }
    void setHookFlags(int value) override { flags.push_back(value); }
};

class RemoteInputTest : public ::testing::Test
{
protected:
    // Runs the body on a private display only: it moves the pointer and takes the keyboard focus.
    bool start(int releaseTimeoutMs = RemoteInput::clickReleaseMs)
    {
        if (!runsOnPrivateDisplay())
            return false;
        // The window questions go over the framework's X connection, which the desktop opens.
        juce::Desktop::getInstance().getDisplays();
        client = std::make_unique<TestXClient>(Rectangle<int>(200, 150, 400, 300));
        EXPECT_TRUE(client->isReady());
        host.area = client->area();
        input = std::make_unique<RemoteInput>(host, tavesk::platform::InputInjector::x11(), releaseTimeoutMs);
        return client->isReady();
    }

    Point<int> at(int x, int y) const { return host.area.getPosition() + Point<int>(x, y); }
    static String button(const char* event, int xButton, Point<int> p)
    {
        return String(event) + " " + String(xButton) + " " + String(p.x) + " " + String(p.y);
    }
    StringArray buttons() const { return client->events({ "ButtonPress", "ButtonRelease" }); }
    bool waitForButtons(int count)
    {
        return TestXClient::waitFor([&] { return buttons().size() >= count; }, 10000);
    }

    ShareHost host;
    std::unique_ptr<TestXClient> client;
    std::unique_ptr<RemoteInput> input;
};

TEST_F(RemoteInputTest, AClickArrivesAtTheMappedRootPositionAndTheMouseIsFreedAfterTheDoubleClickTime)
{
    if (!start())
        return;
    auto& injector = tavesk::platform::InputInjector::x11();
    injector.setPointerPosition({ 10, 10 });

    // At scale 1.5 the picture's (20, 10) is (30, 15) on the screen.
    host.scale = 1.5f;
    EXPECT_TRUE(input->injectMouse(leftDown, 1, packed(20, 10), 7));
    EXPECT_TRUE(input->injectMouse(leftUp, 1, packed(20, 10), 7));
    ASSERT_TRUE(waitForButtons(2));
    EXPECT_EQ(buttons(), list({ button("ButtonPress", 1, at(30, 15)), button("ButtonRelease", 1, at(30, 15)) }));
    EXPECT_EQ(host.flags, std::vector<int>({ 0x10 }));
    EXPECT_EQ(input->getMouseOwner(), 7);

    ASSERT_TRUE(TestXClient::waitFor([&] { return input->getMouseOwner() == -1; }, 2000));
    EXPECT_EQ(host.flags, std::vector<int>({ 0x10, 0 }));
    EXPECT_EQ(host.pointerWindows, StringArray({ "hide 7", "show 7" }));
    EXPECT_EQ(injector.pointerPosition(), Point<int>(10, 10));
}

TEST_F(RemoteInputTest, ADragPressesMovesAndReleasesWhereTheOwnerWent)
{
    if (!start())
        return;
    // A move with no button down is only the member's pointer: nothing is injected.
    EXPECT_FALSE(input->injectMouse(mouseMove, 0, packed(5, 5), 2));
    input->injectMouse(leftDown, 1, packed(10, 20), 2);
    EXPECT_TRUE(input->injectMouse(mouseMove, 1, packed(150, 120), 2));
    input->injectMouse(leftUp, 1, packed(150, 120), 2);
    ASSERT_TRUE(waitForButtons(2));
    const auto events = client->events({ "ButtonPress", "MotionNotify", "ButtonRelease" });
    const auto press = events.indexOf(button("ButtonPress", 1, at(10, 20)));
    const auto moved = events.indexOf("MotionNotify " + String(at(150, 120).x) + " " + String(at(150, 120).y));
    const auto release = events.indexOf(button("ButtonRelease", 1, at(150, 120)));
    EXPECT_TRUE(press >= 0 && press < moved && moved < release) << events.joinIntoString("\n");
}

TEST_F(RemoteInputTest, TheWheelTurnsUnderTheMembersLastPositionAndPutsTheLocalPointerBack)
{
    if (!start())
        return;
    auto& injector = tavesk::platform::InputInjector::x11();
    injector.setPointerPosition({ 20, 30 });
    // The wheel turns under a member's pointer: one who never moved has nothing under it.
    EXPECT_TRUE(input->injectMouse(mouseWheel, packed(0, 120), packed(0, 0), 3));
    input->injectMouse(mouseMove, 0, packed(40, 50), 3);
    EXPECT_TRUE(input->injectMouse(mouseWheel, packed(0, 120), packed(0, 0), 3));
    EXPECT_TRUE(input->injectMouse(mouseWheel, packed(0, -240), packed(0, 0), 3));
    ASSERT_TRUE(waitForButtons(6)) << client->lines().joinIntoString("\n");
    EXPECT_EQ(buttons(), list({ button("ButtonPress", 4, at(40, 50)), button("ButtonRelease", 4, at(40, 50)),
                                button("ButtonPress", 5, at(40, 50)), button("ButtonRelease", 5, at(40, 50)),
                                button("ButtonPress", 5, at(40, 50)), button("ButtonRelease", 5, at(40, 50)) }));
    EXPECT_EQ(injector.pointerPosition(), Point<int>(20, 30));
    // Nobody owned the mouse: it is held for the turn only.
    EXPECT_EQ(host.flags, std::vector<int>({ 0x10, 0, 0x10, 0 }));
}

TEST_F(RemoteInputTest, KeyChordsArriveModifiersFirstAndReleasedInTheSameOrder)
{
    if (!start())
        return;
    struct Case
    {
        const char* description;
        StringArray keys;
    };
    const Case cases[] = {
        { "ctrl shift x",
          { "KeyPress Shift_L", "KeyPress Control_L", "KeyPress x", "KeyRelease x", "KeyRelease Shift_L",
            "KeyRelease Control_L" } },
        // The key-chord table's own spelling, and the framework's.
        { "alt left", { "KeyPress Alt_L", "KeyPress Left", "KeyRelease Left", "KeyRelease Alt_L" } },
        { "ctrl + cursor right",
          { "KeyPress Control_L", "KeyPress Right", "KeyRelease Right", "KeyRelease Control_L" } },
        { "F11", { "KeyPress F11", "KeyRelease F11" } },
        { "backspace", { "KeyPress BackSpace", "KeyRelease BackSpace" } },
        // "+" is typed with shift here.
        { "ctrl +",
          { "KeyPress Shift_L", "KeyPress Control_L", "KeyPress equal", "KeyRelease equal", "KeyRelease Shift_L",
            "KeyRelease Control_L" } },
    };
    for (const auto& c : cases)
    {
        const auto before = client->events({ "KeyPress", "KeyRelease" }).size();
        EXPECT_TRUE(input->injectKey(c.description)) << c.description;
        ASSERT_TRUE(TestXClient::waitFor(
            [&] {
                return client->events({ "KeyPress", "KeyRelease" }).size() >= before + c.keys.size();
            }))
            << c.description;
        auto keys = client->events({ "KeyPress", "KeyRelease" });
        keys.removeRange(0, before);
        EXPECT_EQ(keys, c.keys) << c.description;
    }

    // No key by that name, and a shared application that is not in front: nothing is typed.
    const auto before = client->events({ "KeyPress" }).size();
    EXPECT_FALSE(input->injectKey("ctrl drag"));
    EXPECT_FALSE(input->injectKey(""));
    host.allowed = false;
    EXPECT_FALSE(input->injectKey("a"));
    runLoopFor(200);
    EXPECT_EQ(client->events({ "KeyPress" }).size(), before);
}

TEST_F(RemoteInputTest, PressesOutsideTheShareOrWhileInputIsRefusedAreDropped)
{
    if (!start())
        return;
    const int w = host.area.getWidth(), h = host.area.getHeight();
    for (const auto& p :
         { Point<int>(w, 5), Point<int>(-1, 5), Point<int>(5, h), Point<int>(5, -1), Point<int>(32767, 32767) })
        EXPECT_FALSE(input->injectMouse(leftDown, 1, packed(p.x, p.y), 1)) << p.toString();
    host.accepted = false;
    EXPECT_FALSE(input->injectMouse(leftDown, 1, packed(5, 5), 1));
    host.accepted = true;
    host.allowed = false;
    input->injectMouse(leftDown, 1, packed(5, 5), 1);
    input->injectMouse(leftUp, 1, packed(5, 5), 1);
    runLoopFor(300);
    EXPECT_TRUE(buttons().isEmpty()) << buttons().joinIntoString("\n");
}

TEST_F(RemoteInputTest, PressesOnTheCaptionsButtonsAndTheBordersOfASharedApplicationAreNotPassedOn)
{
    if (!start())
        return;
    host.shared = handleOf(*client);
    const int w = host.area.getWidth();
    // A window the window manager frames has no border inside the area: its edges take presses.
    StringArray expected;
    for (const auto& p : { Point<int>(0, 100), Point<int>(1, 0), Point<int>(w - 1, 100) })
    {
        input->injectMouse(leftDown, 1, packed(p.x, p.y), 1);
        input->injectMouse(leftUp, 1, packed(p.x, p.y), 1);
        ASSERT_TRUE(TestXClient::waitFor([&] { return input->getMouseOwner() == -1; })) << p.toString();
        expected.addArray({ button("ButtonPress", 1, at(p.x, p.y)), button("ButtonRelease", 1, at(p.x, p.y)) });
    }

    // The client's window shared as an application that draws its own caption: 27 pixels high with
    // its window menu at the left and three buttons of 23 at the right, inside borders of 4.
    host.frame = { 4, 4, 27, 23, true, true, true, true };
    struct Case
    {
        Point<int> at;
        bool passed;
    };
    const Case cases[] = {
        { { 10, 10 }, false },     // the window menu
        { { 29, 10 }, false },     // its last pixel
        { { 30, 10 }, true },      // the caption's title, first pixel
        { { w - 78, 10 }, true },  // the title's last pixel
        { { w - 77, 10 }, false }, // the minimise button
        { { w - 10, 10 }, false }, // the close button
        { { 5, 100 }, false },     // the left border
        { { 6, 100 }, true },      // the client area
        { { 10, 26 }, false },     // the caption row's last line, still the window menu
        { { 10, 27 }, true },      // the line below: client area
        { { w - 5, 100 }, false }, // the right border
        { { w - 6, 100 }, true },
    };
    for (const auto& c : cases)
    {
        input->injectMouse(leftDown, 1, packed(c.at.x, c.at.y), 1);
        input->injectMouse(leftUp, 1, packed(c.at.x, c.at.y), 1);
        ASSERT_TRUE(TestXClient::waitFor([&] { return input->getMouseOwner() == -1; })) << c.at.toString();
        if (c.passed)
            expected.addArray(
                { button("ButtonPress", 1, at(c.at.x, c.at.y)), button("ButtonRelease", 1, at(c.at.x, c.at.y)) });
    }
    // A press at the border the member holds already goes no further either: the second press of
    // a double click there.
    input->injectMouse(leftDown, 1, packed(50, 100), 1);
    input->injectMouse(leftUp, 1, packed(50, 100), 1);
    input->injectMouse(leftDown, 1, packed(2, 100), 1);
    input->injectMouse(leftUp, 1, packed(2, 100), 1);
    ASSERT_TRUE(TestXClient::waitFor([&] { return input->getMouseOwner() == -1; }));
    expected.addArray({ button("ButtonPress", 1, at(50, 100)), button("ButtonRelease", 1, at(50, 100)) });

    // A drag from the caption's title: the press, and the release where it went down; the window
    // never sees the drag. The next click in the client area drags again.
    input->injectMouse(leftDown, 1, packed(100, 10), 1);
    EXPECT_FALSE(input->injectMouse(mouseMove, 1, packed(150, 100), 1));
    EXPECT_FALSE(input->injectMouse(mouseMove, 1, packed(200, 150), 1));
    input->injectMouse(leftUp, 1, packed(200, 150), 1);
    ASSERT_TRUE(TestXClient::waitFor([&] { return input->getMouseOwner() == -1; }));
    expected.addArray({ button("ButtonPress", 1, at(100, 10)), button("ButtonRelease", 1, at(100, 10)) });
    input->injectMouse(leftDown, 1, packed(100, 100), 1);
    EXPECT_TRUE(input->injectMouse(mouseMove, 1, packed(150, 150), 1));
    input->injectMouse(leftUp, 1, packed(150, 150), 1);
    expected.addArray({ button("ButtonPress", 1, at(100, 100)), button("ButtonRelease", 1, at(150, 150)) });

    ASSERT_TRUE(waitForButtons(expected.size()));
    EXPECT_EQ(buttons(), expected) << buttons().joinIntoString("\n");
    const auto motions = client->events({ "MotionNotify" });
    const auto dragged = [&](Point<int> p)
    { return motions.contains("MotionNotify " + String(at(p.x, p.y).x) + " " + String(at(p.x, p.y).y)); };
    EXPECT_FALSE(dragged({ 150, 100 }) || dragged({ 200, 150 })) << motions.joinIntoString("\n");
    EXPECT_TRUE(dragged({ 150, 150 })) << motions.joinIntoString("\n");
}

TEST_F(RemoteInputTest, OnlyTheFirstOfTwoMembersPressingAtOnceIsInjected)
{
    if (!start())
        return;
    input->injectMouse(leftDown, 1, packed(10, 10), 1);
    EXPECT_TRUE(input->injectMouse(rightDown, 1, packed(300, 200), 2));
    EXPECT_FALSE(input->injectMouse(mouseMove, 1, packed(310, 210), 2));
    input->injectMouse(0x205, 1, packed(300, 200), 2);
    input->injectMouse(leftUp, 1, packed(12, 12), 1);
    ASSERT_TRUE(waitForButtons(2));
    runLoopFor(200);
    EXPECT_EQ(buttons(), list({ button("ButtonPress", 1, at(10, 10)), button("ButtonRelease", 1, at(12, 12)) }));
    EXPECT_EQ(host.pointerWindows, StringArray({ "hide 1" }));
}

TEST_F(RemoteInputTest, StoppingMidClickReleasesTheButtonAndFreesTheLocalMouse)
{
    if (!start())
        return;
    input->injectMouse(leftDown, 1, packed(30, 40), 4);
    input->injectMouse(mouseMove, 1, packed(60, 70), 4);
    input->stop();
    ASSERT_TRUE(waitForButtons(2));
    EXPECT_EQ(buttons()[1], button("ButtonRelease", 1, at(60, 70)));
    EXPECT_EQ(host.flags, std::vector<int>({ 0x10, 0 }));
    EXPECT_FALSE(input->isClickActive());
    EXPECT_EQ(input->getMouseOwner(), -1);
}

TEST_F(RemoteInputTest, AButtonNeverReleasedIsReleasedAfterTheTimeOutWhichFurtherPressesDoNotExtend)
{
    if (!start(600))
        return;
    const auto started = juce::Time::getMillisecondCounter();
    input->injectMouse(leftDown, 1, packed(50, 50), 5);
    // A flood of presses of the held button, and another member's: none presses again.
    for (int i = 0; i < 5; ++i)
    {
        runLoopFor(80);
        input->injectMouse(leftDown, 1, packed(50, 50), 5);
        input->injectMouse(leftDown, 1, packed(80, 80), 6);
    }
    ASSERT_TRUE(TestXClient::waitFor([&] { return input->getMouseOwner() == -1; }, 3000));
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    EXPECT_LT(elapsed, 1000u);
    ASSERT_TRUE(waitForButtons(2));
    EXPECT_EQ(buttons(), list({ button("ButtonPress", 1, at(50, 50)), button("ButtonRelease", 1, at(50, 50)) }));
    EXPECT_EQ(host.flags, std::vector<int>({ 0x10, 0 }));
}

TEST_F(RemoteInputTest, TheOwnersReleaseOutsideTheShareStillLetsGoAtItsEdge)
{
    if (!start())
        return;
    input->injectMouse(leftDown, 1, packed(10, 10), 1);
    // Markup began meanwhile, and the release came from beyond the right edge.
    host.accepted = false;
    input->injectMouse(leftUp, 1, packed(5000, 10), 1);
    ASSERT_TRUE(waitForButtons(2));
    EXPECT_EQ(buttons()[1], button("ButtonRelease", 1, at(host.area.getWidth() - 1, 10)));
}

TEST_F(RemoteInputTest, NothingReachesAnotherProgramsWindowOverTheSharedOneAndKeysOnlyTheFocusedShare)
{
    if (!start())
        return;
    // The window of another program over the share's right part; it takes the focus as it shows.
    host.shared = handleOf(*client);
    const auto over = Rectangle<int>(host.area.getX() + 250, host.area.getY() + 50, 300, 150);
    TestXClient other(over);
    ASSERT_TRUE(other.isReady());
    // The local pointer rests away from both, where the click's end puts it back.
    tavesk::platform::InputInjector::x11().setPointerPosition({ 5, 5 });
    const auto inOther = [&](int x, int y)
    { return packed(other.area().getX() + x - host.area.getX(), other.area().getY() + y - host.area.getY()); };

    // A hostile member's presses on every part of the other window: none takes the mouse.
    for (int y = 0; y < 150; y += 30)
        for (int x = 0; x < 150; x += 30)
        {
            EXPECT_FALSE(input->injectMouse(leftDown, 1, inOther(x, y), 1));
            input->injectMouse(leftUp, 1, inOther(x, y), 1);
        }
    EXPECT_EQ(input->getMouseOwner(), -1);
    EXPECT_TRUE(host.flags.empty());

    // A drag that begins on the share and passes over the other window, then is let go there: the
    // share has the press, the moves on its own part and the release.
    input->injectMouse(leftDown, 1, packed(20, 20), 1);
    input->injectMouse(mouseMove, 1, inOther(10, 10), 1);
    input->injectMouse(mouseMove, 1, packed(30, 30), 1);
    input->injectMouse(mouseMove, 1, inOther(40, 40), 1);
    input->injectMouse(leftUp, 1, inOther(40, 40), 1);
    ASSERT_TRUE(waitForButtons(2));
    ASSERT_TRUE(TestXClient::waitFor([&] { return input->getMouseOwner() == -1; }));
    // The wheel under the member's last position, over the other window, and keys while the other
    // window has the focus.
    input->injectMouse(mouseWheel, 120 << 16, 0, 1);
    EXPECT_FALSE(input->injectKey("a"));
    runLoopFor(300);
    EXPECT_EQ(buttons(), list({ button("ButtonPress", 1, at(20, 20)), button("ButtonRelease", 1, at(30, 30)) }));
    const StringArray everything { "ButtonPress", "ButtonRelease", "MotionNotify", "KeyPress", "KeyRelease" };
    EXPECT_TRUE(other.events(everything).isEmpty()) << other.events(everything).joinIntoString("\n");
    EXPECT_TRUE(client->events({ "KeyPress" }).isEmpty());

    // With the focus given to the share, its keys arrive there.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetInputFocus(display, (Window) (juce::pointer_sized_uint) host.shared, RevertToParent, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(input->injectKey("a"));
    EXPECT_TRUE(TestXClient::waitFor([&] { return client->events({ "KeyPress" }).size() == 1; }));
    EXPECT_TRUE(other.events(everything).isEmpty()) << other.events(everything).joinIntoString("\n");
}
} // namespace
