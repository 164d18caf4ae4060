/*
 * Drives BaseWindow through real windows and compares its bounds, buttons, scale and commands with
 * worked-out values. A test opens a TestWindow on the fixture's services and monitors; its
 * content, a CommandLog, collects the commands the window sends. Clicks, key reports and window
 * manager answers arrive later, so a test runs the message loop before it checks them. Saved
 * bounds are read while a window opens and written when it is destroyed, so settings go in before
 * the one and are read after the other. The last three tests open their own X connection, and
 * return at once when not on a private display.
 */
#include "framework/HelpCursor.h"
#include "framework/Monitors.h"
#include "framework/WindowStyle.h"
#include "platform/WindowManager.h"
#include "support/FakePeer.h"
#include "support/MessageLoop.h"
#include "support/PrivateDisplay.h"
#include "ui/BaseWindow.h"
#include "ui/ThemeFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
// The X headers name an event type KeyPress, as the framework names its key class.
#undef KeyPress

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::framework::Monitor;
using tavesk::framework::ScopedMonitors;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::runsOnPrivateDisplay;
using tavesk::test::ThemeFixture;

namespace
{
// The content of a window: notes the commands it was sent, in order.
struct CommandLog : Component
{
    void handleCommandMessage(int id) override { commands.add(id); }
    int count(int id) const { return (int) std::count(commands.begin(), commands.end(), id); }
    Array<int> commands;
};

// The content is a member, so the window is told it does not own it.
struct TestWindow : BaseWindow
{
    // The services are the fixture's stand-in.
    TestWindow(AppServices& services, Rectangle<int> bounds, int titleButtons = 0, int buttons = closeButton,
               const String& name = "Camera 1")
        : BaseWindow(name, Colours::white, buttons, bounds, titleButtons, &services)
    {
        // With false the window keeps the size it was given, and the log is laid out to fill the
        // inside.
        setContentNonOwned(&log, false);
        setVisible(true);
    }
    // This body runs before log is destroyed, and the base destructor after that: the content has
    // to be detached here, while it still exists.
    ~TestWindow() override { clearContentComponent(); }

    void helpButtonPressed() override { ++helpClicks; }

    CommandLog log;
    int helpClicks = 0;
};

// A window whose peer is a stand-in: it moves at once and only when told, as no window manager
// gets between, and takes the scale of the monitor it is on.
struct StandInWindow : TestWindow
{
    StandInWindow(AppServices& services, Rectangle<int> bounds) : TestWindow(services, bounds)
    {
        // The base made its peer before this class existed: made again, it is the stand-in.
        removeFromDesktop();
        // During the base constructor a virtual call reaches the base's createNewPeer. Here the
        // object is a StandInWindow, so the same call ends in the override below.
        addToDesktop(getDesktopWindowStyleFlags());
    }
    ComponentPeer* createNewPeer(int styleFlags, void*) override
    {
        // The component takes ownership of the peer, and removeFromDesktop deletes it.
        return new tavesk::test::FakePeer(*this, styleFlags, 0.0);
    }
};

// One monitor the size of the test display with a 40-pixel panel at the bottom.
Monitor monitor(Rectangle<int> area, float scale, Rectangle<int> userArea = {})
{
    // An empty user area means that no panel takes room, so the whole monitor is usable. The dots
    // per inch follow from the scale, 2.0 giving 192, and the last field is true only for a
    // monitor with its corner at 0, 0.
    return { area, userArea.isEmpty() ? area : userArea, scale, 96.0f * scale, area.getPosition().isOrigin() };
}
} // namespace

class BaseWindowTest : public ThemeFixture
{
protected:
    BaseWindowTest() { framework::getMonitors(); }

    // Has to stay above monitors: members are initialised in the order of declaration, and
    // monitors reads it.
    const Rectangle<int> userArea { 0, 0, 1920, 1040 };
    ScopedMonitors monitors { { monitor({ 0, 0, 1920, 1080 }, 1.0f, userArea) } };
};

// A saved text of x, y, width and height is used only when the setting "positions" is on and the
// text gives a real size; otherwise the initial bounds stand. Usable bounds are fitted into the
// user area, not refused.
TEST_F(BaseWindowTest, SavedBoundsAreRestoredAndKeptInsideTheUserArea)
{
    const Rectangle<int> initial(50, 60, 400, 300);
    struct Case
    {
        const char* saved;
        int positions;
        Rectangle<int> expected;
    };
    // In "1500 200 5000 600" the width is first cut to 1920, which leaves no room to the right of
    // 0, so x goes from 1500 to 0. In "300 300 5 5" both sides grow to 100. With 2147483647 in all
    // four places x plus width exceeds an int, and the result must still be the whole user area.
    for (const auto& c :
         { Case { "100 200 800 600", 1, { 100, 200, 800, 600 } }, Case { "100 200 800 600", 0, initial },
           Case { "0 0 0 0", 1, initial }, Case { "the window's place", 1, initial },
           Case { "100 200 -800 600", 1, initial }, Case { "1500 200 5000 600", 1, { 0, 200, 1920, 600 } },
           Case { "-5000 -7000 800 600", 1, { 0, 0, 800, 600 } },
           Case { "99999999999 99999999999 99999999999 600", 1, { 0, 0, 1920, 600 } },
           Case { "2147483647 2147483647 2147483647 2147483647", 1, { 0, 0, 1920, 1040 } },
           Case { "300 300 5 5", 1, { 300, 300, 100, 100 } } })
    {
        SCOPED_TRACE(c.saved);
        // The window of the round before wrote its own bounds when it was destroyed, so each round
        // starts from empty settings.
        services.settings.clear();
        services.setSetting("positions", c.positions);
        // The key is the window's name, here the default name of TestWindow, and it must be set
        // before the window is made.
        services.setSetting("Camera 1", c.saved);
        TestWindow window(services, initial);
        const auto bounds = window.getBounds();
        if (String(c.saved).startsWith("99999999999"))
        {
            // Digits beyond an int wrap as the settings reader reads them: whatever they give, the
            // window stays inside the area and keeps its size to it.
            EXPECT_TRUE(userArea.contains(bounds)) << bounds.toString();
            EXPECT_GE(bounds.getWidth(), BaseWindow::minimumSize);
            continue;
        }
        EXPECT_EQ(bounds, c.expected) << bounds.toString();
    }
}

// The main window's kept bounds go through the same reading when a session or standby ends: a
// damaged text once gave a window of 0 by 0.
TEST_F(BaseWindowTest, KeptBoundsWithoutASizeLeaveTheWindowAsItIs)
{
    // One side of zero or less is enough to refuse the text, as in "10 10 800 0". A side that is
    // positive but too small is raised to 100 instead. An empty optional tells the caller that
    // there is nothing to apply.
    const std::pair<const char*, std::optional<Rectangle<int>>> cases[] = {
        { "a,b;;", std::nullopt },
        { "", std::nullopt },
        { "0 0 0 0", std::nullopt },
        { "10 10 800 0", std::nullopt },
        { "100 200 -800 600", std::nullopt },
        { "100 200 800 600", Rectangle<int>(100, 200, 800, 600) },
        { "300 300 5 5", Rectangle<int>(300, 300, 100, 100) },
        { "1500 200 5000 600", Rectangle<int>(0, 200, 1920, 600) },
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text);
        // The function is static and needs no window; the results are fitted to the fixture's
        // monitor, with its user area of 1920 by 1040.
        EXPECT_EQ(BaseWindow::boundsFromSetting(text), expected);
    }
}

TEST_F(BaseWindowTest, ClosingSavesTheBoundsUnderTheWindowsNameUnlessTold)
{
    {
        TestWindow window(services, { 100, 200, 640, 480 }, 0, BaseWindow::closeButton, "My Camera");
        // Moved after opening, so the text checked below can only come from the bounds at closing,
        // not from those given to the constructor.
        window.setBounds(110, 220, 500, 400);
    }
    EXPECT_EQ(services.getSetting("My Camera"), "110 220 500 400");

    {
        TestWindow window(services, { 100, 200, 640, 480 }, 0, BaseWindow::closeButton, "Tavesk");
        window.setSavesBoundsOnClose(false);
    }
    // The key must be missing altogether: an entry with an empty text would fail here too.
    EXPECT_FALSE(services.settings.contains("Tavesk"));
}

// All eight title buttons exist whatever the mask says; those outside the mask have no parent and
// are not visible. The shown ones stand side by side from the left with no holes, so the third and
// fourth button take the first two places.
TEST_F(BaseWindowTest, TitleButtonsOfTheMaskAreShownAndTheZoomButtonsStepTheMagnification)
{
    TestWindow window(services, { 100, 100, 600, 400 }, BaseWindow::zoomInTitleButton | BaseWindow::zoomOutTitleButton);
    const auto& buttons = window.getTitleButtons();
    ASSERT_EQ(buttons.size(), 8);
    // With a title bar of 27 pixels s is 25, f is 5, gap is 2 and top is 1. The two buttons then
    // start at x 2 and 29, and the right end is at 54. The divisions are integer divisions, so the
    // order of the steps matters.
    const int s = window.getTitleBarHeight() - 2, f = s / 5, gap = f / 2, top = f / 4;
    for (int i = 0; i < 8; ++i)
    {
        const bool shown = i == 2 || i == 3;
        EXPECT_EQ(buttons[i]->getParentComponent() == &window, shown) << i;
        EXPECT_EQ(buttons[i]->isVisible(), shown) << i;
    }
    EXPECT_EQ(buttons[2]->getBounds(), Rectangle<int>(gap, top, s, s));
    EXPECT_EQ(buttons[3]->getBounds(), Rectangle<int>(2 * gap + s, top, s, s));
    EXPECT_EQ(window.getTitleButtonsRight(), 2 * gap + 2 * s);

    auto* zoomIn = buttons[2];
    auto* zoomOut = buttons[3];
    // One click adds 0.25, so four clicks lead from 1.0 to the upper limit of 2.0.
    for (const float expected : { 1.25f, 1.5f, 1.75f, 2.0f })
    {
        zoomIn->triggerClick();
        // triggerClick only posts the click; without a turn of the loop the magnification would
        // still be the old one.
        runLoopFor(20);
        EXPECT_FLOAT_EQ(window.getMagnify(), expected);
    }
    runLoopUntil([&] { return window.log.count(BaseWindow::zoomInCommandId) == 4; }, 2000);
    EXPECT_EQ(window.log.count(BaseWindow::zoomInCommandId), 4);
    EXPECT_FALSE(zoomIn->isEnabled()) << "at the largest size";
    // The toggle state tells on which side of 1.0 the window stands: zoom in is lit at 2.0, zoom
    // out at 0.5, and neither at 1.0.
    EXPECT_TRUE(zoomIn->getToggleState());

    // The four clicks are queued without running the loop in between, and each must still count:
    // 2.0 less four times 0.25 is 1.0.
    for (int i = 0; i < 4; ++i)
        zoomOut->triggerClick();
    runLoopUntil([&] { return window.log.count(BaseWindow::zoomOutCommandId) == 4; }, 2000);
    EXPECT_FLOAT_EQ(window.getMagnify(), 1.0f);
    EXPECT_TRUE(zoomIn->isEnabled());
    EXPECT_FALSE(zoomIn->getToggleState());
    EXPECT_FALSE(zoomOut->getToggleState());

    window.log.commands.clear();
    window.setMagnify(0.5f);
    EXPECT_FLOAT_EQ(window.getMagnify(), 0.5f);
    EXPECT_TRUE(zoomOut->getToggleState());
    EXPECT_TRUE(zoomIn->isEnabled() && zoomOut->isEnabled());
    // 1.1 is not one of the steps and lands on 1.0.
    window.setMagnify(1.1f);
    EXPECT_FLOAT_EQ(window.getMagnify(), 1.0f);
    runLoopFor(50);
    // Comparing the whole list, not a count, shows that the two setMagnify calls sent this single
    // command and nothing else.
    EXPECT_EQ(window.log.commands, Array<int>({ BaseWindow::zoomOutCommandId }));
}

TEST_F(BaseWindowTest, TheHelpButtonIsThereOnlyWhenAskedForAndCallsItsHandler)
{
    TestWindow plain(services, { 100, 100, 400, 300 }, 0, BaseWindow::allButtons);
    // allButtons covers the framework's own buttons and does not contain the bit of the help
    // button, which has to be added to it.
    EXPECT_EQ(plain.getHelpButton(), nullptr);

    TestWindow helped(services, { 100, 100, 400, 300 }, 0, BaseWindow::allButtons | BaseWindow::helpButton);
    auto* help = helped.getHelpButton();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->getParentComponent(), &helped);
    EXPECT_LT(help->getRight(), helped.getMinimiseButton()->getX()) << "left of the framework's buttons";
    help->triggerClick();
    runLoopUntil([&] { return helped.helpClicks == 1; }, 2000);
    EXPECT_EQ(helped.helpClicks, 1);

    // A new set replaces the old one, so leaving the bit out takes the help button away.
    helped.setTitleBarButtonsRequired(BaseWindow::closeButton, false);
    EXPECT_EQ(helped.getHelpButton(), nullptr);
}

// The main window's buttons change when the vendor record arrives; a window manager's or a
// taskbar's request made of the window before must still find it.
TEST_F(BaseWindowTest, NewTitleBarButtonsKeepTheSameNativeWindow)
{
    TestWindow window(services, { 100, 100, 400, 300 }, 0, BaseWindow::minimiseButton | BaseWindow::closeButton);
    ASSERT_NE(window.getPeer(), nullptr);
    const auto* handle = window.getPeer()->getNativeHandle();
    // The sets add the help button, drop it, bring it back and end with no buttons at all. The
    // window stays resizable for the first three and loses that with the last, so both kinds of
    // change are made on a living window.
    for (const int buttons : { BaseWindow::allButtons | BaseWindow::helpButton, (int) BaseWindow::minimiseButton,
                               BaseWindow::closeButton | BaseWindow::helpButton, 0 })
    {
        window.setTitleBarButtonsRequired(buttons, false);
        window.setResizable(buttons != 0, false);
        ASSERT_NE(window.getPeer(), nullptr);
        EXPECT_EQ(window.getPeer()->getNativeHandle(), handle) << buttons;
    }
}

TEST_F(BaseWindowTest, AMoveOntoAMonitorOfAnotherScaleResetsTheContentOnce)
{
    // Two monitors side by side, each 960 wide, stand in place of the fixture's single one until
    // the test ends.
    const ScopedMonitors two({ monitor({ 0, 0, 960, 1080 }, 1.0f), monitor({ 960, 0, 960, 1080 }, 2.0f) });
    StandInWindow window(services, { 100, 100, 600, 300 });
    // It opens on the monitor under the pointer, wherever that is: it starts on the first.
    window.setTopLeftPosition(100, 100);
    runLoopFor(100);
    // Opening and the first move may have sent commands of their own; the counts below are to
    // cover only the change of monitor.
    window.log.commands.clear();
    // The window's size less the content's is the frame. Adding it makes the content exactly 600
    // by 300: with a frame 10 wide the window is set to 610.
    window.setSize(600 + window.getWidth() - window.log.getWidth(), 300 + window.getHeight() - window.log.getHeight());
    ASSERT_FLOAT_EQ(window.getWindowScale(), 1.0f);
    EXPECT_EQ(window.getScaledBounds(), Rectangle<int>(100, 100, 600, 300));

    window.setTopLeftPosition(1000, 100);
    runLoopFor(100);
    EXPECT_FLOAT_EQ(window.getWindowScale(), 2.0f);
    // Position and size are the unscaled 100, 100, 600, 300 times 2. The place where the window
    // now stands, 1000, 100, does not enter into it.
    EXPECT_EQ(window.getScaledBounds(), Rectangle<int>(200, 200, 1200, 600));
    EXPECT_EQ(window.log.count(BaseWindow::windowResizedCommandId), 1);
    EXPECT_EQ(window.log.count(BaseWindow::fittedToDisplayCommandId), 1) << "1200 wide on a monitor 960 wide";
    EXPECT_LE(window.getWidth(), 960);
    // Only the width had to give way: 600 high still fits a monitor of 1080.
    EXPECT_EQ(window.log.getHeight(), 600);

    // With a title bar of 52 pixels s is 50 and f is 10, so button 0 starts at x 10 and button 3
    // at 160. The mask is 0 and none of them is shown, yet all eight are laid out for the new
    // scale.
    const int s = window.getTitleBarHeight() - 2, f = s / 5;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(window.getTitleButtons()[i]->getBounds(), Rectangle<int>(f + i * s, f, s, s)) << i;

    window.setTopLeftPosition(1100, 120);
    runLoopFor(100);
    EXPECT_EQ(window.log.count(BaseWindow::windowResizedCommandId), 1) << "same monitor, no second reset";
}

TEST_F(BaseWindowTest, TheHiddenEditorReportsEachTypedKeyToItsOwner)
{
    TestWindow window(services, { 100, 100, 400, 300 });
    StringArray keys;
    // The handler refers to keys, which is destroyed before the window; it is taken off again
    // before the test ends.
    window.onKeyboardKey = [&](const String& key) { keys.add(key); };
    auto& editor = window.getKeyboardEditor();
    // The editor tells its listeners later, from the message loop.
    for (const auto* typed : { "a", "B", "7" })
    {
        const auto before = keys.size();
        editor.insertTextAtCaret(typed);
        EXPECT_TRUE(runLoopUntil([&] { return keys.size() > before; }, 2000)) << typed;
    }
    // A capital is reported as its key with the modifier in front, so B comes out as "shift B".
    EXPECT_EQ(keys.joinIntoString("|"), "a|shift B|7");

    // Without a handler the text is kept and nothing else happens.
    window.onKeyboardKey = nullptr;
    editor.insertTextAtCaret("c");
    runLoopFor(20);
    EXPECT_EQ(keys.size(), 3);
    // Reporting a key does not take it out of the editor: the three earlier characters are still
    // there beside the new one.
    EXPECT_EQ(editor.getText(), "aB7c");
}

TEST_F(BaseWindowTest, TheHiddenEditorsBufferStaysBoundedAndKeepsTheLastCharacter)
{
    TestWindow window(services, { 100, 100, 400, 300 });
    auto& editor = window.getKeyboardEditor();
    // The editor neither takes the focus nor uses key presses itself; its text comes in by
    // insertion alone.
    EXPECT_FALSE(editor.getWantsKeyboardFocus());
    EXPECT_FALSE(editor.keyPressed(KeyPress('a')));
    // Three times the limit goes in, so the buffer has to be shortened along the way. The loop
    // turns after each character because the editor's notice of a change comes later.
    for (int i = 0; i < 3 * BaseWindow::keyboardBufferLimit; ++i)
    {
        editor.insertTextAtCaret(String::charToString((juce_wchar) ('a' + i % 26)));
        runLoopFor(1);
    }
    runLoopFor(50);
    EXPECT_LE(editor.getTotalNumChars(), BaseWindow::keyboardBufferLimit);
    // The last character has the index 3 * limit - 1. With a limit of 100 that is 299, and 299 %
    // 26 is 13, the letter n.
    EXPECT_EQ(editor.getText().getLastCharacter(), (juce_wchar) ('a' + (3 * BaseWindow::keyboardBufferLimit - 1) % 26));
}

TEST_F(BaseWindowTest, AlwaysOnTopAndActivationGoThroughTheWindowManagerAfterTheWindowExists)
{
    TestWindow window(services, { 200, 200, 400, 300 });
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    // The window manager needs time to take the new window in before it can be asked for anything.
    runLoopFor(300);
    framework::keepAbove(window, true);
    // The state is read back through the native handle, not from the component, and polled, since
    // the window manager answers in its own time.
    EXPECT_TRUE(runLoopUntil([&] { return platform::isKeptAbove(peer->getNativeHandle()); }, 3000));
    framework::keepAbove(window, false);
    EXPECT_TRUE(runLoopUntil([&] { return !platform::isKeptAbove(peer->getNativeHandle()); }, 3000));

    // This window opens later and over part of the first, which then has to be brought back to the
    // front.
    TestWindow other(services, { 300, 300, 400, 300 });
    runLoopFor(300);
    framework::bringToFrontWithFocus(window);
    EXPECT_TRUE(runLoopUntil([&] { return window.isActiveWindow(); }, 3000));
}

namespace
{
// The test's own connection to its private display.
struct XConnection
{
    // XOpenDisplay gives null when it cannot connect. The other methods do not check for that, so
    // a test asserts display before it calls them.
    XConnection() : display(XOpenDisplay(nullptr)) {}
    ~XConnection()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // The cursor the server shows now, as its pixels.
    std::vector<unsigned long> cursorPixels()
    {
        // Waits until the server has handled all earlier requests, so the picture belongs to the
        // latest pointer position.
        XSync(display, False);
        std::vector<unsigned long> pixels;
        if (auto* image = XFixesGetCursorImage(display))
        {
            pixels.assign(image->pixels, image->pixels + image->width * image->height);
            // Width and hot spot are part of the comparison: an image of 2 by 8 and one of 4 by 4
            // have equally many pixels.
            pixels.push_back(image->width);
            pixels.push_back(image->xhot);
            // The pixels lie in the same block as the image, so they are copied out before it is
            // freed.
            XFree(image);
        }
        return pixels;
    }

    void movePointer(Point<int> to)
    {
        // The extension feeds the motion in as real input, so the program's windows see it too. A
        // screen of -1 means the one the pointer is on.
        XTestFakeMotionEvent(display, -1, to.x, to.y, CurrentTime);
        XSync(display, False);
    }

    void click(bool press)
    {
        XTestFakeButtonEvent(display, 1, press ? True : False, CurrentTime);
        XSync(display, False);
    }

    // A window of the test's own with a cursor of the cursor font.
    ::Window windowWithCursor(Rectangle<int> area, unsigned int shape)
    {
        XSetWindowAttributes attributes {};
        // Keeps the window manager from framing or moving the window, so it lies exactly at the
        // given area.
        attributes.override_redirect = True;
        attributes.cursor = XCreateFontCursor(display, shape);
        auto window = XCreateWindow(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                    (unsigned) area.getWidth(), (unsigned) area.getHeight(), 0, CopyFromParent,
                                    InputOutput, CopyFromParent, CWOverrideRedirect | CWCursor, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
        // Nobody destroys the window: the server does so when the connection closes.
        return window;
    }

    ::Display* display;
};
} // namespace

TEST_F(BaseWindowTest, HelpModeShowsTheQuestionArrowOverEveryWindowUntilAReleasePlusATenthOfASecond)
{
    // On a shared desktop the test would move and click the user's own pointer.
    if (!runsOnPrivateDisplay())
        return;

    XConnection x;
    ASSERT_NE(x.display, nullptr);
    // Two small windows with known cursors give the pictures to compare with: the pointer goes to
    // the middle of each and the shown cursor is recorded.
    x.windowWithCursor({ 1400, 1000, 100, 100 }, XC_question_arrow);
    x.movePointer({ 1450, 1050 });
    const auto questionArrow = x.cursorPixels();
    x.windowWithCursor({ 1200, 1000, 100, 100 }, XC_X_cursor);
    x.movePointer({ 1250, 1050 });
    const auto xCursor = x.cursorPixels();
    // If the server showed the same picture for both cursors, the comparisons below would prove
    // nothing.
    ASSERT_NE(questionArrow, xCursor);

    TestWindow first(services, { 50, 50, 400, 300 });
    TestWindow second(services, { 600, 50, 400, 300 });
    TextEditor field;
    field.setBounds(0, 0, 400, 300);
    first.log.addAndMakeVisible(field); // a component with a cursor of its own, the I-beam
    runLoopFor(500);
    // Read only after the loop has run, as the window manager may have moved the windows while
    // showing them.
    const auto overFirst = first.getScreenBounds().getCentre(), overSecond = second.getScreenBounds().getCentre();

    x.movePointer(overFirst);
    runLoopFor(200);
    const auto beam = x.cursorPixels();
    EXPECT_NE(beam, questionArrow);

    framework::startHelpCursorMode();
    runLoopFor(200);
    EXPECT_EQ(x.cursorPixels(), questionArrow) << "over the first window";
    x.movePointer(overSecond);
    runLoopFor(200);
    EXPECT_EQ(x.cursorPixels(), questionArrow) << "over the second window";
    x.movePointer(overFirst);
    runLoopFor(200);
    EXPECT_EQ(x.cursorPixels(), questionArrow) << "back over the editor";

    x.click(true);
    runLoopFor(200);
    EXPECT_TRUE(framework::isHelpCursorActive()) << "a press alone ends nothing";
    x.click(false);
    runLoopFor(40);
    EXPECT_TRUE(framework::isHelpCursorActive()) << "40 ms after the release";
    EXPECT_EQ(x.cursorPixels(), questionArrow);
    EXPECT_TRUE(runLoopUntil([] { return !framework::isHelpCursorActive(); }, 1000));
    runLoopFor(100);
    EXPECT_EQ(x.cursorPixels(), beam) << "the editor's own cursor is back";
}

TEST_F(BaseWindowTest, AtXftDpi144AHundredProgramPixelsMeasureAHundredAndFiftyOnTheScreen)
{
    if (!runsOnPrivateDisplay())
        return;

    XConnection x;
    ASSERT_NE(x.display, nullptr);
    const char resources[] = "Xft.dpi:\t144\n";
    // Replaces the whole resource text on the root window. The length leaves out the closing zero
    // byte of the array.
    XChangeProperty(x.display, DefaultRootWindow(x.display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), (int) sizeof(resources) - 1);
    XSync(x.display, False);

    // The framework scaling the display itself (as it does for a desktop's window scaling
    // factor) must not stack on the program's own scale.
    auto& displays = const_cast<Displays&>(Desktop::getInstance().getDisplays()).displays;
    ASSERT_EQ(displays.size(), 1);
    // At a scale of 1.5 the display of 1600 by 1200 counts as 1067 by 800. refreshMonitors must
    // bring back a scale of 1.0 and the full number of pixels.
    displays.getReference(0).scale = 1.5;
    displays.getReference(0).totalArea = displays.getReference(0).userArea = { 0, 0, 1067, 800 };
    framework::refreshMonitors();
    EXPECT_EQ(displays[0].scale, 1.0);
    EXPECT_EQ(displays[0].totalArea, Rectangle<int>(0, 0, 1600, 1200));

    // Declared before the window and so destroyed after it, also when an assertion leaves the test
    // early.
    struct Red : Component
    {
        void paint(Graphics& g) override { g.fillAll(Colours::red); }
    } red;

    TestWindow window(services, { 100, 100, 100, 100 });
    // 144 dots per inch over the usual 96 give 1.5.
    ASSERT_FLOAT_EQ(window.getWindowScale(), 1.5f);
    EXPECT_EQ(window.getPeer()->getPlatformScaleFactor(), 1.0);
    const auto scaled = window.getScaledBounds();
    red.setSize(scaled.getWidth(), scaled.getHeight());
    window.setContentNonOwned(&red, true);
    window.setTopLeftPosition(100, 100);
    runLoopFor(800);

    const auto area = window.getScreenBounds();
    // Reads from the root window, which gives what really stands on the screen, after all scaling.
    auto* image = XGetImage(x.display, DefaultRootWindow(x.display), area.getX(), area.getY(),
                            (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int widest = 0, tallest = 0;
    // Counts the red pixels of each row and the rows that have any. The mask drops the bits above
    // the 24 of the colour.
    for (int y = 0; y < image->height; ++y)
    {
        int run = 0;
        for (int x0 = 0; x0 < image->width; ++x0)
            run += (XGetPixel(image, x0, y) & 0xffffff) == 0xff0000 ? 1 : 0;
        widest = jmax(widest, run);
        tallest += run > 0 ? 1 : 0;
    }
    XDestroyImage(image);
    window.clearContentComponent();
    EXPECT_EQ(widest, 150) << "not 100 (unscaled) nor 225 (scaled twice)";
    EXPECT_EQ(tallest, 150);
}

TEST_F(BaseWindowTest, ANewXftDpiOnTheDesktopTakesTheWindowsToTheNewScaleOnce)
{
    if (!runsOnPrivateDisplay())
        return;

    XConnection x;
    ASSERT_NE(x.display, nullptr);
    // Replaces the fixture's made-up monitors with those of the display, which the rest of the
    // test depends on.
    framework::refreshMonitors();
    framework::followMonitorChanges();
    TestWindow window(services, { 100, 100, 300, 200 });
    runLoopFor(300);
    ASSERT_FLOAT_EQ(window.getWindowScale(), 1.0f);
    window.log.commands.clear();

    // The wanted entry comes second, so it has to be found among other resources.
    const char resources[] = "Xft.antialias:\t1\nXft.dpi:\t144\n";
    XChangeProperty(x.display, DefaultRootWindow(x.display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), (int) sizeof(resources) - 1);
    XSync(x.display, False);
    EXPECT_TRUE(runLoopUntil([&] { return window.getWindowScale() == 1.5f; }, 5000));
    // Time for a second reset to arrive, if there were one; the count of 1 below means little
    // without it.
    runLoopFor(300);
    EXPECT_EQ(window.log.count(BaseWindow::windowResizedCommandId), 1);
    // 300 by 200 times 1.5.
    EXPECT_EQ(window.log.getWidth(), 450);
    EXPECT_EQ(window.log.getHeight(), 300);
    // An empty callback ends the watching, so later changes no longer reach this test's handler.
    platform::watchMonitorChanges({});
}
