// The menu commands: their id ranges and the last action, the session, page and help commands,
// and the preference switches, which change the settings file and the program at once.
#include "support/RunningAppServices.h"
#include "MenuFixture.h"
#include "session/SessionMenus.h"

#include "browser/BrowserComponent.h"
#include "core/PostDelay.h"
#include "ui/BaseWindow.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MediaWindow.h"
#include "ui/MenuTables.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::LineLog;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
// A main window on a display of scale 1.5.
class ScaledWindow : public BaseWindow
{
public:
    ScaledWindow()
        : BaseWindow("Tavesk", Colours::black, 0, { 50, 60, 800, 600 }, 0,
                     &tavesk::test::RunningAppServices::instance())
    {
    }
    // The reset-size test depends on this factor: the default 1024 x 768 becomes 1536 x 1152 under
    // it.
    float getWindowScale() const override { return 1.5f; }
};

class MenuCommandsTest : public tavesk::test::MenuSessionTest
{
protected:
    // The value the settings file on disk holds for the key, as a fresh reader sees it.
    String onDisk(const String& key) const
    {
        // The file is parsed anew on each call, so a value that was changed only in memory does
        // not show up here. The first entry with a matching name wins. A missing key and an
        // unreadable file both give "absent", while a key stored with an empty value gives "", a
        // difference the window-bounds test relies on.
        if (auto xml = parseXML(userFile()))
            for (auto* value : xml->getChildIterator())
                if (value->getStringAttribute("name") == key)
                    return value->getStringAttribute("val");
        return "absent";
    }

    // Parses the payload of the newest frame recorded for the event. With no frame the result is a
    // void var, whose properties also read as void, so a comparison on it fails instead of
    // crashing.
    static var lastFrameOf(const std::string& event)
    {
        const auto frames = framesOf(event);
        return frames.empty() ? var() : JSON::parse(String(frames.back().second));
    }
};
} // namespace

// One controller runs the whole table, so the last action carries over from row to row. A row that
// repeats the text of the row before it shows that its id left the note alone, and for that reason
// the rows cannot be reordered freely.
TEST_F(MenuCommandsTest, IdsRunTheirCommandsAndNoteTheLastAction)
{
    LineLog log;
    auto& controller = makeController();
    struct Case
    {
        int id;
        String lastAction;
        // Null skips the log check for the row.
        const char* logged;
    };
    // For example, 21 notes "Cloud storage manager" and 63 keeps it; 59 notes "Public", which 66
    // and 4095 keep. Zero and negative ids are ignored as well. Toolbar buttons start at 4096, so
    // 4096 + 1 is button 1, while 4095 falls just below that range.
    const Case cases[] = {
        { 8, "Normal", nullptr },
        { 50, "Use compatibility-mode for sync", nullptr },
        { 21, "Cloud storage manager", "filesCommand: 21" },
        { 63, "Cloud storage manager", nullptr },
        { 16, "Line", nullptr },
        { 59, "Public", nullptr },
        { 66, "Public", nullptr },
        { 4095, "Public", nullptr },
        { 46, "Audio settings", nullptr },
        { 0, "Audio settings", nullptr },
        { -3, "Audio settings", nullptr },
        { 4096 + 1, "Sessions", nullptr },
    };
    for (const auto& c : cases)
    {
        controller.menus().menuCommand(c.id);
        EXPECT_EQ(controller.state().page.lastActionText, c.lastAction) << c.id;
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.contains({ c.logged })) << c.id;
        }
        // Commands such as About (63) leave a modal box open; it is dismissed so that the next row
        // starts without one.
        ModalComponentManager::getInstance()->cancelAllModalComponents();
    }
    // The navigation is not finished when menuCommand returns, so the address is polled while the
    // message loop runs.
    EXPECT_TRUE(runLoopUntil([&] { return browserOf(controller).lastAddress == site(); }, 3000))
        << "4097 is a click on the Sessions button";

    // A dismissed menu and menus that are gone run nothing.
    SessionMenus::menuItemChosenCallback(0, &controller.menus());
    SessionMenus::menuItemChosenCallback(21, nullptr);
    // The text from the table's last row is still there, which covers both calls above: result 0
    // of a dismissed menu and a null menus pointer. The call with 53 then shows that the same
    // callback does run a command when it gets a real id and live menus.
    EXPECT_EQ(controller.state().page.lastActionText, "Sessions");
    SessionMenus::menuItemChosenCallback(53, &controller.menus());
    EXPECT_EQ(controller.state().page.lastActionText, "Clear cookies and cache");
}

TEST_F(MenuCommandsTest, HelpOpensAtTheLastActionAndReusesItsWindow)
{
    LineLog log;
    configure(R"(,"help":"https://www.tavesk.example/help")");
    auto& controller = makeController();
    // Run only to set the last action. Help turns that text into the page's fragment with
    // underscores for spaces, so "Clear cookies and cache" becomes "#Clear_cookies_and_cache".
    controller.menus().menuCommand(menu::CLEARCOOKIES);
    controller.menus().menuCommand(menu::HELP);
    EXPECT_TRUE(log.contains({ "https://www.tavesk.example/help#Clear_cookies_and_cache" }));
    auto* window = controller.state().windows.helpWindow.get();
    ASSERT_NE(window, nullptr);

    // Button 1 notes "Sessions" and button 10 is Help, which must build its address from the note
    // left by the button before it.
    controller.menus().toolbarButtonClicked(1);
    controller.menus().toolbarButtonClicked(10);
    EXPECT_EQ(controller.state().windows.helpWindow.get(), window) << "the open window shows the new page";
    EXPECT_TRUE(log.contains({ "help#Sessions" }));
    // The window's closing reaches the controller as a posted message, so the pointer is cleared
    // only once the loop has run. The message queue takes ownership of the VQMessage.
    controller.postMessage(new VQMessage(BrowserController::HELPCLOSED, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(runLoopUntil([&] { return controller.state().windows.helpWindow == nullptr; }, 2000));
}

TEST_F(MenuCommandsTest, HidingThePointerTellsTheSessionBothWays)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    controller.menus().menuCommand(menu::HIDECURSOR);
    EXPECT_TRUE(controller.state().members.pointerHidden);
    // Sent while the pointer is hidden, so it must add no "Mouse" frame between the two that the
    // switches send.
    controller.actions().sendMouse(5.0f, 5.0f, "down", false, 0, 0, 0);
    controller.menus().menuCommand(menu::HIDECURSOR);
    EXPECT_FALSE(controller.state().members.pointerHidden);
    // Waits for two frames or more, then runs the loop a little longer so that a late third one
    // would be counted. The exact count is asserted because both frames are indexed below.
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Mouse").size() >= 2; }, 3000));
    runLoopFor(100);
    const auto frames = framesOf("Mouse");
    ASSERT_EQ(frames.size(), 2u) << "nothing between the two";
    const auto actions = sessionwire::mouseActions();
    EXPECT_EQ((int) JSON::parse(String(frames[0].second))["n"], actions.indexOf("disabled"));
    EXPECT_EQ((int) JSON::parse(String(frames[1].second))["n"], actions.indexOf("enabled"));
}

TEST_F(MenuCommandsTest, PresenterTakesAndGivesBackTheSession)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    // The same command takes the session and gives it back: the first run sends "enabled" and sets
    // presenterManaged, the second sends "disabled" and clears it.
    controller.menus().menuCommand(menu::PRESENTER);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Presenter").size() == 1; }, 3000));
    auto sent = lastFrameOf("Presenter");
    EXPECT_EQ(sent["state"].toString(), "enabled");
    EXPECT_EQ((int) sent["index"], 0);
    EXPECT_FALSE(sent.hasProperty("bounds")) << "no bounds while the window is not resizable";
    EXPECT_TRUE(controller.state().members.presenterManaged);

    // Bounds join the frame once the configuration makes the window resizable. They are written as
    // x, y, width and height with spaces between them, here "10 20 900 700".
    configure(R"(,"resizable":1)");
    controller.getMainComponent()->setBounds(10, 20, 900, 700);
    controller.menus().menuCommand(menu::PRESENTER);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Presenter").size() == 2; }, 3000));
    sent = lastFrameOf("Presenter");
    EXPECT_EQ(sent["state"].toString(), "disabled");
    EXPECT_EQ(sent["bounds"].toString(), "10 20 900 700");
    EXPECT_FALSE(controller.state().members.presenterManaged);
}

TEST_F(MenuCommandsTest, CommandsWithoutAConnectionChangeOnlyThisClient)
{
    auto& controller = makeController();
    // HIDECURSOR is in the list twice and PRESENTER once, so the pointer must end up shown and the
    // presenter state on.
    for (int id : { menu::HIDECURSOR, menu::PRESENTER, menu::HIDECURSOR, menu::CLEARCOOKIES, menu::DEBUGMENU,
                    menu::TUTORIAL, menu::VISITVQ, menu::LAYERS, menu::SWITCHPROVIDER })
        controller.menus().menuCommand(id);
    // Nothing can be waited for when the expected result is that no frame goes out, so the loop
    // runs for a fixed time to let posted work finish.
    runLoopFor(300);
    EXPECT_FALSE(controller.state().members.pointerHidden);
    EXPECT_TRUE(controller.state().members.presenterManaged);
    EXPECT_TRUE(framesOf("").empty());
    EXPECT_EQ(browserOf(controller).clearedCookies.size(), 1) << "the browser is signed out all the same";
}

TEST_F(MenuCommandsTest, ModeratedPagesAreOpenedOnlyByTheAuthor)
{
    configure(R"(,"defaultmainpage":"http://127.0.0.1/main","defaultlayerspage":"http://127.0.0.1/layers")");
    auto& controller = makeController();
    // The presenter locks the members' pages.
    controller.actions().handleMessage(
        VQMessage(BrowserController::ONPRESENTER, 0, 0, new String(R"({"state":"enabled"})"), nullptr));
    // While the lock holds, a user who is not the author gets the notice in the bubble and the
    // browser does not navigate.
    controller.menus().menuCommand(menu::VISITVQ);
    runLoopFor(200);
    EXPECT_EQ(browserOf(controller).navigations, 0);
    EXPECT_EQ(controller.parts().bubble.getText(), MainComponent::lockNotice);

    // This user is the session's author.
    controller.actions().handleMessage(
        VQMessage(BrowserController::ONUSER, 0, 0, new String(R"({"userid":"u1","author":"u1"})"), nullptr));
    // The presenter's lock is still in place here. The page opens because the user id and the
    // author id are now both "u1".
    controller.menus().menuCommand(menu::LAYERS);
    EXPECT_TRUE(runLoopUntil([&] { return browserOf(controller).lastAddress == "http://127.0.0.1/layers"; }, 3000));
}

TEST_F(MenuCommandsTest, ResetSizeScalesTheDefaultSizeAndKeepsThePlace)
{
    auto& controller = makeController();
    ScaledWindow window;
    // The window does not own the component, and false keeps it from resizing itself to fit the
    // content, so the bounds checked below come from the command.
    window.setContentNonOwned(controller.getMainComponent(), false);
    const auto place = window.getPosition();
    controller.menus().menuCommand(menu::RESETSIZE);
    // 1024 x 768 times the window's scale of 1.5; the top left corner stays where it was.
    EXPECT_EQ(window.getBounds(), Rectangle<int>(place.x, place.y, 1536, 1152));
    // Detaches the controller's component before the local window is destroyed.
    window.clearContentComponent();
}

TEST_F(MenuCommandsTest, TranslateWindowOpensOnTheRightHalfAndCloses)
{
    auto& controller = makeController();
    controller.getMainComponent()->setBounds(0, 0, 1000, 700);
    controller.menus().menuCommand(menu::TRANSLATE);
    // The cast of a null window is null too, so the assertion below covers both a missing window
    // and one of another type.
    auto* window = dynamic_cast<MediaWindow*>(controller.state().windows.translateWindow.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Translate");
    EXPECT_EQ(window->getCloseMessageId(), BrowserController::TRANSLATECLOSED);
    // The main component is 1000 wide, so its right half starts 500 from its left edge.
    EXPECT_EQ(window->getScreenX(), controller.getMainComponent()->getScreenX() + 500);
    controller.menus().menuCommand(menu::TRANSLATE);
    // Checked without running the loop: the second command must close the window before it
    // returns.
    EXPECT_EQ(controller.state().windows.translateWindow, nullptr);
}

TEST_F(MenuCommandsTest, PreferenceSwitchesChangeTheFileAtOnce)
{
    auto& app = MainApp::getApp();
    auto& controller = makeController();
    struct Case
    {
        int id;
        const char* key;
    };
    const Case cases[] = { { menu::SHOWMENU, "showmenu" },
                           { menu::PROMPTS, "prompts" },
                           { menu::POSITIONS, "positions" },
                           { menu::GOOGLEDOCS, "docsviewer" },
                           { menu::NORMALCAPTURE, "gdicapture" } };
    for (const auto& c : cases)
    {
        // An absent switch reads as off.
        EXPECT_EQ(onDisk(c.key), "absent") << c.key;
        // Each switch is run twice, from absent to "1" and then to "0", and the file is read after
        // each step without running the loop.
        controller.menus().menuCommand(c.id);
        EXPECT_EQ(onDisk(c.key), "1") << c.key;
        controller.menus().menuCommand(c.id);
        EXPECT_EQ(onDisk(c.key), "0") << c.key;
    }
    EXPECT_EQ(controller.menus().preferences().showMenu, 0);
    EXPECT_EQ(controller.menus().preferences().promptsEnabled, 0);
    EXPECT_EQ(controller.menus().preferences().savePositions, 0);

    // Rapid toggling ends where the count says.
    for (int i = 0; i < 51; ++i)
        controller.menus().menuCommand(menu::SHOWMENU);
    // The switch stood at 0 and 51 is odd, so it ends at 1.
    EXPECT_EQ(onDisk("showmenu"), "1");
    EXPECT_EQ(controller.menus().preferences().showMenu, 1);

    // Hints come back when prompts are turned on, and stay as they are when turned off.
    for (int id = 8192; id <= 8196; ++id)
        app.setSetting("hint" + String(id), 0);
    app.setSetting("hint-8192", 0);
    // The table above left prompts at 0, so this run turns them on and sets the five hints 8192 to
    // 8196 back to 1.
    controller.menus().menuCommand(menu::PROMPTS);
    for (int id = 8192; id <= 8196; ++id)
        EXPECT_EQ(onDisk("hint" + String(id)), "1") << id;
    EXPECT_EQ(onDisk("hint-8192"), "0") << "the engine notice is not a hint";
    app.setSetting("hint8193", 0);
    // Prompts are on now, so this run turns them off, and the hint that was just set to 0 must
    // stay 0.
    controller.menus().menuCommand(menu::PROMPTS);
    EXPECT_EQ(onDisk("hint8193"), "0");
}

TEST_F(MenuCommandsTest, TurningPositionsOffForgetsTheSavedWindowBounds)
{
    auto& app = MainApp::getApp();
    auto& controller = makeController();
    const StringArray names { "Tavesk", "Chat", "Tutorial", "Translate", "Help", "Draw", "Sync", "My Camera" };
    for (const auto& name : names)
        app.setSetting(name, "1 2 300 400");
    app.setSetting("x", 7);
    // Starting from 0 makes the first command below turn positions on and the second turn them
    // off.
    app.setSetting("positions", 0);

    controller.menus().menuCommand(menu::POSITIONS);
    EXPECT_EQ(onDisk("Chat"), "1 2 300 400") << "turning positions on clears nothing";
    controller.menus().menuCommand(menu::POSITIONS);
    // The entries stay in the file with an empty value; a removed one would read as "absent". The
    // unrelated key "x" keeps its 7.
    for (const auto& name : names)
        EXPECT_EQ(onDisk(name), "") << name;
    EXPECT_EQ(onDisk("x"), "7");
}

TEST_F(MenuCommandsTest, HardwareAccelerationRebuildsTheBrowserAndEndsTheSession)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    // Kept only to be compared with the browser that replaces it, and not to be used once the
    // command has run.
    auto* before = controller.getMainComponent()->getBrowser();
    controller.menus().menuCommand(menu::GPUACCELERATION);
    // The key is a negative one: "1" means that acceleration is off.
    EXPECT_EQ(onDisk("nohardwareacceleration"), "1");
    ASSERT_TRUE(runLoopUntil([&] { return controller.getMainComponent()->getBrowser() != before; }, 5000));
    // The new page view is the engine's; the page is not loaded in it here.
    PostDelay::cancel(BrowserController::LOADURL);
    EXPECT_NE(controller.getMainComponent()->getBrowserComponent(), nullptr);
    EXPECT_TRUE(runLoopUntil([&] { return !controller.isConnected(); }, 3000));
    EXPECT_TRUE(controller.actions().getCookies().isEmpty());
}

TEST_F(MenuCommandsTest, ExperimentalFeaturesWarnOnlyWhenTurnedOn)
{
    auto& controller = makeController();
    controller.menus().menuCommand(menu::EXPERIMENTAL);
    EXPECT_EQ(onDisk("experimental"), "1");
    auto* box = dynamic_cast<AlertWindow*>(Component::getCurrentlyModalComponent());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "WARNING!");
    EXPECT_TRUE(box->getDescription().contains("may leave Acme in an unusable state"));
    // The first box must be gone before the second command, or the check for no modal component at
    // the end would find it.
    ModalComponentManager::getInstance()->cancelAllModalComponents();
    runLoopFor(50);

    controller.menus().menuCommand(menu::EXPERIMENTAL);
    EXPECT_EQ(onDisk("experimental"), "0");
    EXPECT_EQ(Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F(MenuCommandsTest, AboutNamesTheProgramItsVersionAndLicence)
{
    configure(R"(,"description":"Co-browsing","creator":"Acme Labs")");
    auto& controller = makeController();
    controller.menus().menuCommand(menu::ABOUT);
    auto* box = dynamic_cast<AlertWindow*>(Component::getCurrentlyModalComponent());
    ASSERT_NE(box, nullptr);
    // The title joins the configured brand and description with " - ".
    EXPECT_EQ(box->getName(), "Acme - Co-browsing");
    EXPECT_TRUE(box->getDescription().contains(". Version: " + MainApp::getApp().getApplicationVersion()));
    EXPECT_TRUE(box->getDescription().contains("Built by Acme Labs"));
    EXPECT_TRUE(box->getDescription().contains("General Public License"));
}
