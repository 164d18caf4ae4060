// Sharing another application's window and the desktop: the sync menu's windows, the first
// capture, then the per-tick check as the shared window is moved, resized, minimised, restored,
// put off the screen and closed.
#include "session/SessionFixture.h"
#include "support/PrivateDisplay.h"

#include "browser/BrowserComponent.h"
#include "framework/Monitors.h"
#include "platform/OverlayWindows.h"
#include "platform/WindowSystem.h"
#include "ui/BaseWindow.h"
#include "support/MenuDescription.h"
#include "support/TestWindows.h"
#include "support/TestXClient.h"

#include <optional>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

namespace
{
bool runTool(const StringArray& command)
{
    ChildProcess tool;
    return tool.start(command, 0) && tool.waitForProcessToFinish(10000) && tool.getExitCode() == 0;
}

// Gives the window a title of those bytes, as a client may: nothing makes them UTF-8.
void setTitle(TestWindows& windows, unsigned long window, const std::string& bytes)
{
    XChangeProperty(windows.display, window, XInternAtom(windows.display, "_NET_WM_NAME", False),
                    XInternAtom(windows.display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), (int) bytes.size());
    XSync(windows.display, False);
}

// Counts the diagnostic lines that hold a text.
class CountingLog : public Logger
{
public:
    CountingLog()
    {
        MainApp::setDebugging(true);
        Logger::setCurrentLogger(this);
    }
    ~CountingLog() override
    {
        Logger::setCurrentLogger(nullptr);
        MainApp::setDebugging(false);
    }
    int count(const String& part) const
    {
        const ScopedLock lock(m_lock);
        int n = 0;
        for (const auto& line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    void logMessage(const String& message) override
    {
        const ScopedLock lock(m_lock);
        m_lines.add(message);
    }
    CriticalSection m_lock;
    StringArray m_lines;
};
} // namespace

class ShareTest : public SessionTest
{
protected:
    // Runs startSending as the controller's STARTSYNCSEND does, again after each wait it asks for.
    static bool startSharing(BrowserController& controller, int choice)
    {
        for (int i = 0; i <= SessionShare::maxStartRetries && !controller.screenSync().sender().isSending(); ++i)
        {
            controller.share().startSending(choice);
            if (!controller.screenSync().sender().isSending())
                runLoopFor(150);
        }
        return controller.screenSync().sender().isSending();
    }

    // Shares another application's window as its item of the sync menu does.
    static bool shareWindow(BrowserController& controller, unsigned long window)
    {
        controller.makeSyncMenu();
        const int index = controller.share().getShareableWindows().indexOf((void*) (pointer_sized_uint) window);
        return index >= 0 && startSharing(controller, BrowserController::firstWindowChoice + index);
    }

    // The private display's desktop: the test's windows under a window manager.
    bool startDesktop()
    {
        windows.emplace();
        programs.emplace();
        return windows->display != nullptr && programs->startWindowManager(*windows);
    }
    std::optional<TestWindows> windows;
    std::optional<TestPrograms> programs;

    static std::vector<std::string> pauses()
    {
        std::vector<std::string> states;
        for (const auto& frame : framesOf("Pause"))
            states.push_back(frame.second.find("\"enabled\"") != std::string::npos ? "enabled" : "disabled");
        return states;
    }
};

TEST_F(ShareTest, AWindowShareFollowsTheWindowUntilItCloses)
{
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    TestPrograms programs;
    ASSERT_TRUE(programs.startWindowManager(windows));
    auto& xlogo = programs.start({ "xlogo", "-geometry", "200x150+300+200", "-title", "Shared Logo" });
    unsigned long logo = 0;
    ASSERT_TRUE(runLoopUntil([&] { return (logo = windows.clientNamed("Shared Logo")) != 0; }, 10000));
    // Another application's window, which takes the front later.
    const auto other =
        programs.startWindow(windows, { "xlogo", "-geometry", "100x100+900+600", "-title", "Other" }, "Other");
    ASSERT_NE(other, 0u);

    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    CountingLog log;

    // The choice of the logo from the shareable windows; it is not in front, so the start waits for it.
    auto& share = controller.share();
    ASSERT_TRUE(shareWindow(controller, logo));
    EXPECT_EQ(controller.screenSync().sender().getSyncType(), 0);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("StartSync").size() == 1; }, 5000));
    const auto start = framesOf("StartSync").front().second;
    EXPECT_NE(start.find("\"width\":200"), std::string::npos) << start;
    EXPECT_NE(start.find("\"height\":150"), std::string::npos) << start;
    // The first picture is the logo's window: xlogo paints it white.
    ASSERT_NE(share.getCapture(), nullptr);
    EXPECT_EQ(share.getCapture()->getImage().getPixelAt(2, 2).getARGB(), 0xffffffffu);

    // The test makes the ticks' checks itself, with a capture always requested.
    controller.screenSync().stopTimer();
    controller.screenSync().tickState().captureRequested = true;
    const String id = "0x" + String::toHexString((int64) logo);
    const auto tick = [&](const std::function<bool()>& until)
    {
        return runLoopUntil(
            [&]
            {
                controller.share().postMessage();
                return until();
            },
            5000);
    };
    EXPECT_FALSE(controller.share().postMessage()) << "a frame is captured while the logo is in front";

    // A move follows the window with no resize.
    const auto before = share.getCaptureRect();
    ASSERT_TRUE(runTool({ "wmctrl", "-i", "-r", id, "-e", "0,400,260,-1,-1" }));
    EXPECT_TRUE(tick([&] { return share.getCaptureRect().getPosition() != before.getPosition(); }))
        << share.getCaptureRect().toString();
    EXPECT_EQ(share.getCaptureRect().getWidth(), before.getWidth());
    EXPECT_EQ(log.count("RESIZESYNC"), 0);

    // A resize: one RESIZESYNC, however many ticks follow; the share is paused until a later tick
    // finds the window in front, which then says "Pause" disabled.
    ASSERT_TRUE(runTool({ "wmctrl", "-i", "-r", id, "-e", "0,-1,-1,260,180" }));
    EXPECT_TRUE(tick([&] { return log.count("RESIZESYNC") > 0; }));
    for (int i = 0; i < 5; ++i)
        controller.share().postMessage();
    EXPECT_EQ(log.count("RESIZESYNC"), 1);
    EXPECT_EQ(share.getCaptureRect().getWidth(), 260);
    ASSERT_TRUE(runLoopUntil([&] { return pauses().size() == 1; }, 5000));
    // A resize, once handled (after the sending thread has ended), starts the timer again, whose
    // ticks would take the requested capture; the window manager can resize the window on its own
    // too (a restore may show only part of it at first). After each step only the test's ticks run.
    const auto onlyTestTicks = [&]
    {
        const bool handled =
            runLoopUntil([&] { return log.count("RESIZESYNC - ") >= log.count("postMessage - RESIZESYNC"); }, 5000);
        controller.screenSync().stopTimer();
        controller.screenSync().tickState().captureRequested = true;
        return handled;
    };
    ASSERT_TRUE(onlyTestTicks());

    // Minimised: one "Pause" enabled and no capture; restored: "Pause" disabled.
    ASSERT_TRUE(runTool({ "xdotool", "windowminimize", String(logo) }));
    EXPECT_TRUE(tick([&] { return share.isSendPaused(); }));
    EXPECT_TRUE(controller.share().postMessage());
    platform::restoreWindow((void*) (pointer_sized_uint) logo);
    EXPECT_TRUE(tick([&] { return !share.isSendPaused(); }));
    ASSERT_TRUE(onlyTestTicks());
    ASSERT_TRUE(runLoopUntil([&] { return pauses().size() >= 3; }, 5000));
    EXPECT_EQ(pauses(), (std::vector<std::string> { "disabled", "enabled", "disabled" }));

    // Nothing of it on the screen (the window manager keeps only its title bar there), as a window
    // being restored can be for a moment: the share pauses as for a minimised window, with no
    // resize to nothing; back on the screen at its size, it goes on.
    const auto resizes = log.count("RESIZESYNC");
    ASSERT_TRUE(runTool({ "wmctrl", "-i", "-r", id, "-e", "0,400,5000,-1,-1" }));
    EXPECT_TRUE(tick([&] { return share.isSendPaused(); })) << share.getCaptureRect().toString();
    EXPECT_TRUE(controller.share().postMessage());
    ASSERT_TRUE(runTool({ "wmctrl", "-i", "-r", id, "-e", "0,400,260,-1,-1" }));
    EXPECT_TRUE(tick([&] { return !share.isSendPaused(); }));
    EXPECT_EQ(log.count("RESIZESYNC"), resizes);
    EXPECT_EQ(share.getCaptureRect().getWidth(), 260);
    ASSERT_TRUE(runLoopUntil([&] { return pauses().size() >= 5; }, 5000));
    EXPECT_EQ(pauses(), (std::vector<std::string> { "disabled", "enabled", "disabled", "enabled", "disabled" }));

    // The program's own camera window in front leaves the share as it is, and so does its
    // "Buffering" box, which the framework brings to the front whenever the camera window takes the
    // focus.
    ASSERT_TRUE(onlyTestTicks());
    auto* camera = controller.getMainComponent()->createCameraWindow("cem", 2, 0);
    ASSERT_NE(camera, nullptr);
    auto* cameraWindow = camera->getPeer()->getNativeHandle();
    ASSERT_NE(camera->getProgressWindow(), nullptr);
    auto* box = camera->getProgressWindow()->getPeer()->getNativeHandle();
    const auto inFront = [&](std::initializer_list<void*> windows)
    {
        return runLoopUntil(
            [&] { return std::find(windows.begin(), windows.end(), platform::foregroundWindow()) != windows.end(); },
            10000);
    };
    const auto describe = [&](void* window)
    {
        return String::toHexString((int64) (pointer_sized_uint) window) + " \"" + platform::windowTitle(window)
               + "\" (camera " + String::toHexString((int64) (pointer_sized_uint) cameraWindow) + ", box "
               + String::toHexString((int64) (pointer_sized_uint) box) + ")";
    };
    // Ticks between the framework's events, as the timer gives them, until one of the windows is
    // in front and for a while after (the framework may bring the box in front of its camera
    // window when that takes the focus); what was in front when a tick paused the share is kept
    // for the report.
    String pausedWith;
    const auto tickNoting = [&]
    {
        auto* shownFront = platform::foregroundWindow();
        if (controller.share().postMessage() && pausedWith.isEmpty())
            pausedWith = describe(shownFront);
        return shownFront;
    };
    for (auto* window : { cameraWindow, box })
    {
        platform::restoreWindow(window);
        EXPECT_TRUE(runLoopUntil(
            [&]
            {
                auto* shownFront = tickNoting();
                return shownFront == window || shownFront == box;
            },
            10000))
            << describe(platform::foregroundWindow());
        for (int i = 0; i < 6; ++i)
        {
            tickNoting();
            runLoopFor(50);
        }
        EXPECT_FALSE(share.isSendPaused())
            << "the share paused while its own camera window was in front: " << pausedWith;
    }
    controller.getMainComponent()->closeWindow("cem");
    platform::restoreWindow((void*) (pointer_sized_uint) logo);
    ASSERT_TRUE(inFront({ (void*) (pointer_sized_uint) logo }));
    EXPECT_FALSE(controller.share().postMessage());
    runLoopFor(200);
    EXPECT_EQ(pauses().size(), 5u);

    // Another application in front pauses the share once.
    platform::restoreWindow((void*) (pointer_sized_uint) other);
    EXPECT_TRUE(tick([&] { return share.isSendPaused(); }));
    controller.share().postMessage();
    ASSERT_TRUE(runLoopUntil([&] { return pauses().size() >= 6; }, 5000));
    EXPECT_EQ(pauses().size(), 6u);
    EXPECT_EQ(pauses().back(), "enabled");

    // Closed: the share is to stop.
    xlogo.kill();
    EXPECT_TRUE(tick([&] { return log.count("STOPSYNCSEND") > 0; }));
    // The stop is a posted message: it ends this share, not the next one.
    EXPECT_TRUE(runLoopUntil([&] { return !controller.screenSync().sender().isSending(); }, 5000));

    // A desktop share never pauses, whatever is in front.
    controller.screenSync().sender().closeServer(true);
    ASSERT_TRUE(startSharing(controller, SYNC_DESKTOP));
    controller.screenSync().stopTimer();
    const auto pausesBefore = pauses().size();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(controller.share().postMessage());
    runLoopFor(200);
    EXPECT_EQ(pauses().size(), pausesBefore);
    EXPECT_TRUE(controller.share().isInjectionAllowed());
}

// Markup over a shared application window is drawn on the window as the share shows it: a
// minimised window is restored and one behind another is brought to the front before markup
// starts, and when markup ends the shared window has the front again.
TEST_F(ShareTest, MarkupOverASharedWindowStartsWithTheWindowInFrontAndGivesItTheFrontAfter)
{
    if (!runsOnPrivateDisplay())
        return;
    ASSERT_TRUE(startDesktop());
    const auto logo = programs->startWindow(
        *windows, { "xlogo", "-geometry", "200x150+300+200", "-title", "Shared Logo" }, "Shared Logo");
    const auto other =
        programs->startWindow(*windows, { "xlogo", "-geometry", "100x100+900+600", "-title", "Other" }, "Other");
    ASSERT_NE(logo, 0u);
    ASSERT_NE(other, 0u);
    auto* logoWindow = (void*) (pointer_sized_uint) logo;
    auto* otherWindow = (void*) (pointer_sized_uint) other;
    const auto inFront = [&](void* window)
    { return runLoopUntil([&] { return platform::foregroundWindow() == window; }, 5000); };

    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    ASSERT_TRUE(shareWindow(controller, logo));
    auto& draw = controller.markup().getDrawController();

    // Each start: where the shared window was when markup came on.
    struct Case
    {
        const char* what;
        std::function<bool()> putAway;
    };
    const Case cases[] = {
        { "minimised",
          [&]
          {
              return runTool({ "xdotool", "windowminimize", String(logo) })
                     && runLoopUntil([&] { return isWindowHiddenOrMinimized(logoWindow); }, 5000);
          } },
        { "behind another window",
          [&]
          {
              platform::restoreWindow(otherWindow);
              return inFront(otherWindow);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.putAway());
        // Markup waits for the window, which comes back on its own.
        draw.handleMessage(VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
        EXPECT_FALSE(draw.isDrawing()) << "markup started with the shared window away";
        ASSERT_TRUE(runLoopUntil([&] { return draw.isDrawing(); }, 10000));
        EXPECT_FALSE(isWindowHiddenOrMinimized(logoWindow));

        // Another window takes the front while markup runs; the end of markup gives it back.
        platform::restoreWindow(otherWindow);
        ASSERT_TRUE(inFront(otherWindow));
        draw.postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
        ASSERT_TRUE(runLoopUntil([&] { return !draw.isDrawing(); }, 5000));
        EXPECT_TRUE(inFront(logoWindow));
    }
    controller.screenSync().sender().closeServer(true);
}

// Markup over a shared display is drawn in a window that takes the display's user area (below a
// panel at its top here) with the picture lined up with the screen under it.
TEST_F(ShareTest, MarkupOverASharedDisplayLiesOverTheScreenItShows)
{
    if (!runsOnPrivateDisplay())
        return;
    ASSERT_TRUE(startDesktop());
    const framework::Monitor display { { 0, 0, 1600, 1200 }, { 0, 40, 1600, 1160 }, 1.0f, 96.0f, true };
    const framework::ScopedMonitors monitors({ display });
    windows->solid({ 700, 500, 60, 60 }, 0xff0000);

    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    ASSERT_TRUE(startSharing(controller, SYNC_DESKTOP));
    controller.screenSync().stopTimer();
    auto& draw = controller.markup().getDrawController();
    draw.postMessage(new VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return draw.isDrawing(); }, 5000));

    auto* window = controller.getMainComponent()->getDrawWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getBounds(), display.userArea);
    // What the overlay shows at a point of the screen is what the screen showed there.
    auto* overlay = draw.getDrawImage();
    ASSERT_NE(overlay, nullptr);
    const auto shownAt = [&](int x, int y)
    {
        const auto at = overlay->getLocalPoint(nullptr, Point<int>(x, y));
        return overlay->getImage().getPixelAt(at.x, at.y).getARGB();
    };
    EXPECT_EQ(shownAt(700, 500), 0xffff0000u);
    EXPECT_EQ(shownAt(759, 559), 0xffff0000u);
    EXPECT_NE(shownAt(699, 500), 0xffff0000u);
    EXPECT_NE(shownAt(700, 499), 0xffff0000u);

    draw.postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return !draw.isDrawing(); }, 5000));
    controller.screenSync().sender().closeServer(true);
}

// A menu of the program open over the shared page holds the capture back: the viewers never see
// it, and the page is taken again once it closes.
TEST_F(ShareTest, NoFrameOfTheSharedPageIsTakenWhileAMenuOfTheProgramIsOpen)
{
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    TestPrograms programs;
    ASSERT_TRUE(programs.startWindowManager(windows));
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    auto* main = controller.getMainComponent();
    main->setBounds(100, 100, 800, 600);
    main->addToDesktop(0);
    main->setVisible(true);
    // The page's view, the engine's, as the program makes it; the page need not be loaded in it.
    // Without a main window the main component lays nothing out: the view covers it.
    main->createBrowser();
    ASSERT_NE(main->getBrowserComponent(), nullptr);
    main->getBrowserComponent()->setBounds(main->getLocalBounds());
    ASSERT_TRUE(startSharing(controller, SYNC_DOCUMENT));
    controller.screenSync().stopTimer();
    controller.screenSync().tickState().captureRequested = true;
    auto& share = controller.share();
    platform::restoreWindow(main->getPeer()->getNativeHandle());
    ASSERT_TRUE(runLoopUntil([&] { return !controller.share().postMessage(); }, 5000)) << "the page is not captured";

    // A red square over the page's corner, in the picture; it takes no focus.
    const auto page = share.getCaptureRect();
    const auto square = windows.solid(page.withSize(40, 40), 0xff0000);
    // The sync thread would take each captured frame into the picture; here the test does.
    controller.screenSync().stopThread(2000);
    const auto corner = [&]
    {
        share.getCapture()->copyMagnifierImage();
        return share.getCapture()->getImage().getPixelAt(5, 5).getARGB();
    };
    const auto cornerBecomes = [&](bool isRed)
    {
        return runLoopUntil(
            [&]
            {
                controller.share().postMessage();
                return (corner() == 0xffff0000u) == isRed;
            },
            5000);
    };
    ASSERT_TRUE(cornerBecomes(true));

    // With a menu open the square turns blue, and the picture keeps it red.
    PopupMenu menu;
    menu.addItem(1, "One");
    menu.showMenuAsync(PopupMenu::Options().withTargetScreenArea({ page.getCentreX(), page.getCentreY(), 1, 1 }));
    const auto menuShown = []
    {
        for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
            if (auto& shown = ComponentPeer::getPeer(i)->getComponent(); shown.getName() == "menu" && shown.isVisible())
                return true;
        return false;
    };
    ASSERT_TRUE(runLoopUntil(menuShown, 5000));
    // Blue from now on. The square stays: one that went would move the focus, and the framework
    // hides its menus while the program is not in front.
    XSetWindowBackground(windows.display, square, 0x0000ff);
    XClearWindow(windows.display, square);
    XSync(windows.display, False);
    runLoopFor(100);
    // The framework closes its menus when the program loses the focus, which a loaded window
    // manager may take away: only the ticks made with the menu open count.
    int ticksWithMenu = 0;
    for (int i = 0; i < 5 && menuShown(); ++i)
    {
        EXPECT_FALSE(controller.share().postMessage());
        if (!menuShown())
            break;
        ++ticksWithMenu;
        EXPECT_EQ(corner(), 0xffff0000u) << "a frame was taken with the menu open";
    }
    if (ticksWithMenu == 0)
        GTEST_SKIP() << "the framework closed the menu before a tick";
    EXPECT_FALSE(share.isSendPaused());

    // Closed, the page is taken again.
    PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(runLoopUntil([&] { return !menuShown(); }, 5000));
    EXPECT_TRUE(cornerBecomes(false));
    controller.screenSync().sender().closeServer(true);
    main->removeFromDesktop();
}

// The sync menu offers the other applications' windows by their titles, whatever bytes those are;
// a chosen window that has nothing to share (it closed after the menu was made, or it has not a
// pixel at its display's scale) ends the start with the sync error, sharing nothing.
TEST_F(ShareTest, TheMenuOffersWindowsByTitleAndAChoiceWithNothingToShareEndsTheStart)
{
    if (!runsOnPrivateDisplay())
        return;
    framework::Monitor monitor;
    monitor.totalArea = monitor.userArea = { 0, 0, 1600, 1200 };
    monitor.scale = 1.5f;
    monitor.isMain = true;
    const framework::ScopedMonitors monitors({ monitor });
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    TestPrograms programs;
    ASSERT_TRUE(programs.startWindowManager(windows));
    struct Window
    {
        const char* title;
        Rectangle<int> area;
        unsigned long id = 0;
    };
    Window made[] = {
        { "Plain", { 100, 100, 200, 150 } },
        // A valid character, bytes that are no UTF-8, and a character cut short at the end.
        { "Caf\xc3\xa9 \xff\xfe end\xe2\x82", { 400, 100, 200, 150 } },
        { "Gone", { 100, 400, 200, 150 } },
        { "Tiny", { 500, 500, 1, 1 } },
    };
    for (auto& window : made)
    {
        window.id = windows.solid(window.area, 0x336699, false);
        setTitle(windows, window.id, window.title);
    }
    ASSERT_TRUE(runLoopUntil(
        [&] { return std::all_of(std::begin(made), std::end(made), [&](auto& w) { return windows.isClient(w.id); }); },
        10000));

    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    const auto items = describe(controller.makeSyncMenu());
    const auto& listed = controller.share().getShareableWindows();
    // The menu's item of a window: its id and its text.
    const auto itemOf = [&](unsigned long window)
    {
        const int id = BrowserController::firstWindowChoice + listed.indexOf((void*) (pointer_sized_uint) window);
        for (const auto& item : items)
            if (item.upToFirstOccurrenceOf(" ", false, false).getIntValue() == id)
                return std::make_pair(id, item.fromFirstOccurrenceOf(" ", false, false));
        return std::make_pair(0, String());
    };
    EXPECT_EQ(itemOf(made[0].id).second, "Plain");
    const auto odd = itemOf(made[1].id).second;
    EXPECT_TRUE(odd.startsWith(String::fromUTF8("Caf\xc3\xa9 "))) << odd;
    EXPECT_TRUE(odd.contains(" end")) << odd;
    EXPECT_TRUE(CharPointer_UTF8::isValidString(odd.toRawUTF8(), (int) strlen(odd.toRawUTF8()))) << odd;

    auto* modal = ModalComponentManager::getInstance();
    auto* syncButton = controller.getMainComponent()->getToolbarButton(BrowserController::SYNC);
    for (const auto* window : { &made[2], &made[3] })
    {
        SCOPED_TRACE(window->title);
        const int id = itemOf(window->id).first;
        ASSERT_GT(id, 0);
        if (window == &made[2])
            windows.destroy(window->id);
        BrowserController::syncItemChosenCallback(id, &controller);
        ASSERT_TRUE(runLoopUntil([&] { return modal->getNumModalComponents() == 1; }, 10000));
        auto* box = dynamic_cast<AlertWindow*>(modal->getModalComponent(0));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "Sync Error");
        EXPECT_FALSE(controller.screenSync().sender().isSending());
        EXPECT_EQ(controller.share().getSharedWindow(), nullptr);
        EXPECT_FALSE(syncButton->getToggleState());
        modal->cancelAllModalComponents();
        runLoopUntil([&] { return modal->getNumModalComponents() == 0; }, 2000);
    }
    EXPECT_TRUE(framesOf("StartSync").empty());
}

// Another application's window on a monitor at scale 2 is shared at half its size: a member's
// click lands on the window's pixel under the picture's. That window draws its own caption: a
// press on its close button is not passed on.
TEST_F(ShareTest, RemoteClicksLandAtTheScaleOfTheMonitorUnderTheShareAndMissItsCaptionButtons)
{
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    TestPrograms programs;
    ASSERT_TRUE(programs.startWindowManager(windows));
    const framework::ScopedMonitors monitors({ { { 0, 0, 800, 1200 }, { 0, 0, 800, 1200 }, 1.0f, 96.0f, true },
                                               { { 800, 0, 800, 1200 }, { 800, 0, 800, 1200 }, 2.0f, 192.0f, false } });
    TestXClient client({ 900, 200, 400, 300 });
    ASSERT_TRUE(client.isReady());
    const auto window = (unsigned long) StringArray::fromTokens(client.lines()[0], " ", "")[1].getLargeIntValue();

    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    ASSERT_TRUE(shareWindow(controller, window));
    controller.screenSync().stopTimer();
    const auto area = controller.share().getCaptureRect();
    ASSERT_EQ(area.getWidth(), 400);
    ASSERT_TRUE(runLoopUntil([&] { return controller.share().isInjectionAllowed(); }, 5000));

    const auto packed = [](int x, int y) { return (int) (((uint32) y << 16) | ((uint32) x & 0xffffu)); };
    const auto click = [&](int x, int y)
    {
        controller.injectMouse(0x201, 1, packed(x, y), 1);
        controller.injectMouse(0x202, 1, packed(x, y), 1);
        return runLoopUntil([&] { return !controller.isRemoteClickActive(); }, 5000);
    };
    const auto clicked = [&](int x, int y)
    {
        const auto at = area.getPosition() + Point<int>(x, y);
        const auto where = " 1 " + String(at.x) + " " + String(at.y);
        return StringArray { "ButtonPress" + where, "ButtonRelease" + where };
    };
    // The picture's bottom-right pixel and its middle.
    ASSERT_TRUE(click(199, 149));
    ASSERT_TRUE(click(100, 75));
    // From now on its caption is its own, below a shadow of 10 pixels: the close button (23 pixels
    // at scale 1, inside the shadow and the border) and a point of the caption's title.
    const long shadow[] = { 10, 10, 10, 10 };
    XChangeProperty(windows.display, window, XInternAtom(windows.display, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(shadow), 4);
    XSync(windows.display, False);
    ASSERT_TRUE(click(185, 10));
    ASSERT_TRUE(click(100, 10));
    StringArray expected;
    for (const auto& pixel : { Point<int>(398, 298), Point<int>(200, 150), Point<int>(200, 20) })
        expected.addArray(clicked(pixel.x, pixel.y));
    ASSERT_TRUE(runLoopUntil([&] { return client.events({ "ButtonPress", "ButtonRelease" }).size() >= 6; }, 5000));
    runLoopFor(200);
    const auto buttons = client.events({ "ButtonPress", "ButtonRelease" });
    EXPECT_EQ(buttons, expected) << buttons.joinIntoString("\n");
}

// The program's main window shared and then dragged partly off the screen's left and top edges:
// its picture keeps the window's place (the part off the screen black), and every block still
// goes out at a corner of the viewers' 128-pixel grid, which is all a viewer places.
TEST_F(ShareTest, AMainWindowDraggedPartlyOffTheScreenKeepsItsBlocksOnTheGrid)
{
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    TestPrograms programs;
    ASSERT_TRUE(programs.startWindowManager(windows));
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    auto* main = controller.getMainComponent();
    main->setBounds(200, 150, 700, 500);
    main->addToDesktop(ComponentPeer::windowAppearsOnTaskbar);
    main->setVisible(true);
    main->toFront(true);
    auto* peer = main->getPeer();
    ASSERT_NE(peer, nullptr);
    const auto window = (unsigned long) (pointer_sized_uint) peer->getNativeHandle();
    ASSERT_TRUE(runLoopUntil([&] { return windows.isClient(window); }, 10000));
    ASSERT_TRUE(startSharing(controller, SYNC_BROWSER));

    // The corners of the blocks sent so far, from their "StoreBlock" keys.
    int64_t seen = 0;
    std::vector<Point<int>> corners;
    const auto keys = [&]() -> const std::vector<Point<int>>&
    {
        for (const auto& frame : framesSince(seen, "StoreBlock"))
        {
            const auto key =
                StringArray::fromTokens(String(frame.second).upToFirstOccurrenceOf("#", false, false), ":", "");
            if (key.size() >= 4 && key[key.size() - 3] == "block")
                corners.push_back({ key[key.size() - 2].getIntValue(), key[key.size() - 1].getIntValue() });
        }
        return corners;
    };
    ASSERT_TRUE(runLoopUntil([&] { return !keys().empty(); }, 10000));
    const auto before = keys().size();
    ASSERT_TRUE(
        runTool({ "wmctrl", "-i", "-r", "0x" + String::toHexString((int64) window), "-e", "0,-150,-90,-1,-1" }));
    const auto& share = controller.share();
    ASSERT_TRUE(
        runLoopUntil([&] { return share.getCaptureRect().getX() < 0 && share.getCaptureRect().getY() < 0; }, 10000))
        << share.getCaptureRect().toString();
    // The part now off the screen went black: its blocks go out again.
    ASSERT_TRUE(runLoopUntil([&] { return keys().size() > before; }, 10000));
    runLoopFor(300);
    for (const auto& corner : keys())
        EXPECT_TRUE(corner.x % 128 == 0 && corner.y % 128 == 0 && corner.x < 700 && corner.y < 500)
            << corner.toString();
    controller.screenSync().sender().closeServer(true);
    main->removeFromDesktop();
}
} // namespace tavesk::test
