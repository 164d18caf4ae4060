// An open menu takes the keys, as a desktop's menus do, while the keyboard focus is in another
// client's window inside the program's window (an embedded page's), and gives them back when it
// closes.
#include "support/MessageLoop.h"
#include "support/PrivateDisplay.h"
#include "ui/ThemeFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopUntil;
using tavesk::test::runsOnPrivateDisplay;
using tavesk::test::ThemeFixture;

namespace
{
// A window of another client inside the program's window, which logs the keys it gets.
struct EmbeddedClientWindow
{
    explicit EmbeddedClientWindow(::Window parent) : display(XOpenDisplay(nullptr))
    {
        window =
            XCreateSimpleWindow(display, parent, 0, 0, 200, 100, 0, 0, WhitePixel(display, DefaultScreen(display)));
        XSelectInput(display, window, KeyPressMask);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~EmbeddedClientWindow()
    {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    void takeFocus()
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ::Window focusWindow()
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused;
    }
    bool hasFocus() { return focusWindow() == window; }
    // An event for the framework's connection (a property change of the window), which has it read
    // what waits in its queue.
    void touch(::Window other)
    {
        const long value = 1;
        XChangeProperty(display, other, XInternAtom(display, "TAVESK_TEST_TOUCH", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display, False);
    }
    // The keys it got so far, by their keysyms' names.
    const StringArray& keys()
    {
        XSync(display, False);
        XEvent event;
        while (XCheckTypedWindowEvent(display, window, KeyPress, &event))
            if (const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0)))
                got.add(name);
        return got;
    }

    ::Display* display;
    ::Window window = 0;
    StringArray got;
};

// The program's window; it notes when the framework saw the X server give it the focus.
struct FocusedProgramWindow : Component
{
    FocusedProgramWindow()
    {
        setWantsKeyboardFocus(true);
        setBounds(300, 300, 400, 300);
        addToDesktop(0);
        setVisible(true);
    }
    void focusGained(FocusChangeType) override { focusSeen = true; }
    bool focusSeen = false;
};

bool runXdotool(const StringArray& arguments)
{
    ChildProcess tool;
    StringArray command { "xdotool" };
    command.addArray(arguments);
    return tool.start(command, 0) && tool.waitForProcessToFinish(10000) && tool.getExitCode() == 0;
}

bool typeKeys(StringArray keys)
{
    keys.insert(0, "key");
    return runXdotool(keys);
}

// Until every message posted before now was delivered.
bool deliverPostedMessages()
{
    auto delivered = std::make_shared<bool>(false);
    MessageManager::callAsync([delivered] { *delivered = true; });
    return runLoopUntil([delivered] { return *delivered; }, 3000);
}
} // namespace

using MenuKeyboard = ThemeFixture;

TEST_F(MenuKeyboard, AnOpenMenuTakesTheKeysWhereverTheFocusIsAndGivesThemBack)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    if (!runXdotool({ "version" }))
        GTEST_SKIP() << "xdotool is not installed";
    // Without a window manager, which would move the focus and the window on its own.
    if (!runsOnPrivateDisplay())
        return;

    // The program's window, in front and focused, with another client's window in it.
    FocusedProgramWindow programWindow;
    ASSERT_TRUE(runLoopUntil([&] { return programWindow.isShowing(); }, 5000));
    const auto programHandle = (::Window)(pointer_sized_uint) programWindow.getPeer()->getNativeHandle();
    EmbeddedClientWindow page(programHandle);
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            if (!programWindow.focusSeen)
            {
                programWindow.getPeer()->grabFocus();
                page.touch(programHandle);
            }
            return programWindow.focusSeen && Process::isForegroundProcess();
        },
        5000));
    ASSERT_TRUE(deliverPostedMessages());

    PopupMenu menu;
    menu.addItem(1, "Visit the main site");
    menu.addItem(2, "View a tutorial");
    int chosen = -1;
    menu.showMenuAsync(PopupMenu::Options().withTargetScreenArea({ 350, 420, 1, 1 }),
                       [&chosen](int result) { chosen = result; });
    ASSERT_TRUE(runLoopUntil([] { return Component::getCurrentlyModalComponent() != nullptr; }, 3000));
    ASSERT_TRUE(deliverPostedMessages());
    // The page takes the focus while the menu is open, as an embedded page may.
    page.takeFocus();
    ASSERT_TRUE(page.hasFocus());
    ASSERT_TRUE(deliverPostedMessages());

    ASSERT_TRUE(typeKeys({ "Down", "Down", "Return" }));
    EXPECT_TRUE(runLoopUntil([&] { return chosen >= 0; }, 5000)) << "the menu got no keys";
    EXPECT_EQ(chosen, 2);
    EXPECT_TRUE(page.keys().isEmpty()) << page.keys().joinIntoString(" ");

    // Closed, it leaves the keyboard to the window with the focus.
    ASSERT_TRUE(runLoopUntil([] { return Component::getCurrentlyModalComponent() == nullptr; }, 3000));
    ASSERT_TRUE(deliverPostedMessages());
    page.takeFocus();
    ASSERT_TRUE(typeKeys({ "a" }));
    EXPECT_TRUE(runLoopUntil([&] { return page.keys().contains("a"); }, 5000));
}
