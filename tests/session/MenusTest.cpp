// The toolbar's actions and the controller's menus: what each menu holds in which state, where it
// opens, and what the toolbar buttons do in and out of a session.
#include "support/RunningAppServices.h"
#include "MenuFixture.h"
#include "session/SessionMenus.h"

#include "core/PostDelay.h"
#include "support/MenuDescription.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MenuTables.h"
#include "support/X11Desktop.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::describe;
using tavesk::test::LineLog;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::tooltipOf;

namespace
{
// Reports the second engine, for which the toolbar menu leaves out its hardware acceleration item.
class SecondEngineBrowser : public AddressOnlyBrowser
{
public:
    bool isUsingInternetExplorer() const override { return true; }
};

class MenusTest : public tavesk::test::MenuSessionTest
{
protected:
    // Gives all five switches the same value, so one call ticks or clears their items together.
    // The hardware item reads "Disable hardware acceleration", so its tick goes with 1 like the
    // others.
    static void setSwitches(int value)
    {
        for (auto* key : { "showmenu", "prompts", "positions", "docsviewer", "nohardwareacceleration" })
            MainApp::getApp().setSetting(key, value);
    }

    // The menu the popup shows now, or null.
    static Component* shownMenu() { return Component::getCurrentlyModalComponent(); }
};
} // namespace

TEST_F(MenusTest, ToolbarMenuFollowsTheSwitchesTheEngineAndTheConfiguration)
{
    auto& controller = makeController();
    setSwitches(0);
    // In these descriptions each item is its id and text, "--" is a separator, "> " opens a
    // submenu whose items are indented, "[x]" marks a tick and "(off)" a disabled item. With the
    // switches off the menu starts with "1 Toolbar menu" and a separator, and both are gone from
    // the list further down, where the switches are on.
    EXPECT_EQ(describe(controller.menus().makeToolbarMenu()), (StringArray { "1 Toolbar menu",
                                                                             "--",
                                                                             "38 Visit the main site",
                                                                             "39 View a tutorial",
                                                                             "40 Show layers",
                                                                             "--",
                                                                             "41 Show menu buttons",
                                                                             "42 Show hints",
                                                                             "43 Remember window positions",
                                                                             "44 Use online file viewer",
                                                                             "--",
                                                                             "45 Camera settings",
                                                                             "46 Audio settings",
                                                                             "--",
                                                                             "52 Disable hardware acceleration",
                                                                             "53 Clear cookies and cache",
                                                                             "--",
                                                                             "62 Help ",
                                                                             "63 About ",
                                                                             "64 Quit Acme" }));
    EXPECT_EQ(tooltipOf(controller.menus().makeToolbarMenu(), "Quit Acme"),
              "Immediately exit the session and quit the application");

    setSwitches(1);
    // A resizable window adds "54 Reset window to default size", which the first list does not
    // have.
    configure(R"(,"resizable":1)");
    controller.menus().menuCommand(menu::TUTORIAL);
    // The window has to be open before the menu is built, since its existence is what ticks "39
    // View a tutorial".
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.tutorialWindow != nullptr; }, 2000));
    EXPECT_EQ(describe(controller.menus().makeToolbarMenu()),
              (StringArray { "38 Visit the main site", "39 View a tutorial [x]", "40 Show layers", "--",
                             "41 Show menu buttons [x]", "42 Show hints [x]", "43 Remember window positions [x]",
                             "44 Use online file viewer [x]", "--", "45 Camera settings", "46 Audio settings", "--",
                             "52 Disable hardware acceleration [x]", "53 Clear cookies and cache",
                             "54 Reset window to default size", "--", "62 Help ", "63 About ", "64 Quit Acme" }));

    controller.getMainComponent()->setBrowser(std::make_unique<SecondEngineBrowser>());
    const auto lines = describe(controller.menus().makeToolbarMenu());
    // The list above has 19 lines. Without item 52 there are 18, and item 53 moves up to index 12,
    // directly after the separator at 11.
    ASSERT_EQ(lines.size(), 18);
    EXPECT_EQ(lines[11], "--");
    EXPECT_EQ(lines[12], "53 Clear cookies and cache") << "no hardware acceleration on the second engine";
}

TEST_F(MenusTest, ToolbarAsAMenuEnablesItsButtonsBySessionAndSignIn)
{
    auto& controller = makeController();
    const StringArray labels { "Sign In",  "Sessions", "Invite", "Chat",   "Markup", "Files",
                               "Bookmark", "Sync",     "Manage", "Office", "Help" };
    // Builds the expected lines from two conditions: Sign In is enabled in every case, Sessions
    // depends on the sign-in cookies, and the remaining buttons, Help included, depend on being in
    // a session. Ids are 4096 plus the button's index, so Sessions is 4097.
    const auto expected = [&](bool cookies, bool inSession)
    {
        StringArray lines;
        for (int i = 0; i < labels.size(); ++i)
        {
            const bool enabled = i == 0 || (i == 1 ? cookies : inSession);
            lines.add(String(4096 + i) + " " + labels[i] + (enabled ? "" : " (off)"));
        }
        return lines;
    };
    EXPECT_EQ(describe(controller.menus().makeToolbarButtonsMenu()), expected(false, false));
    // Joining this way gives a session without sign-in cookies, so Sessions stays off while the
    // buttons after it come on. That keeps the two conditions apart.
    ASSERT_TRUE(joinAs(controller, "ann"));
    EXPECT_EQ(describe(controller.menus().makeToolbarButtonsMenu()), expected(false, true));
}

TEST_F(MenusTest, ChatMenuListsTheNotesAndTicksTheOpenWindows)
{
    auto& controller = makeController();
    // With no notes the Remove Note submenu is disabled and empty.
    EXPECT_EQ(describe(controller.menus().makeButtonMenu(3)),
              (StringArray { "2 Enable chat window", "3 Enable camera", "--", "> Add Note", "  59 Public",
                             "  60 Private", "> Remove Note (off)", "61 Show all notes" }));

    controller.menus().menuCommand(menu::CHAT);
    // The window opens from the message loop; building the menu earlier would miss its tick.
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.chatWindow != nullptr; }, 2000));
    // The last note has an empty title and must still get an item of its own.
    for (const char* title : { "A", "B", "" })
    {
        // A note is created under a fresh id and gets its title from the update that follows,
        // which finds it by the same id.
        const auto uuid = StickyNotes::newUuid();
        ASSERT_NE(controller.notes().getNotes().create(uuid, "ann", false, nullptr, nullptr,
                                                       &tavesk::test::RunningAppServices::instance()),
                  nullptr);
        controller.notes().getNotes().update(uuid, title, {}, std::nullopt);
    }
    // Notes take ids from 65 in the order they were created, so A is 65, B is 66 and the untitled
    // one 67. The ids therefore exist only as far as there are notes: id 66 does nothing in a
    // controller without them.
    const auto menu = controller.menus().makeButtonMenu(3);
    EXPECT_EQ(describe(menu),
              (StringArray { "2 Enable chat window [x]", "3 Enable camera", "--", "> Add Note", "  59 Public",
                             "  60 Private", "> Remove Note", "  65 A", "  66 B", "  67 ", "61 Show all notes" }));
    EXPECT_EQ(tooltipOf(menu, "B"), "Delete the note from the session");
}

TEST_F(MenusTest, MarkupMenuOffersTheStartOrTheSingleItemAndWaitsForDrawing)
{
    auto& controller = makeController();
    // While drawing is off, markup can be started in two ways, 7 and 9, and the drawing items wait
    // disabled. Freehand keeps its tick even then, as the tool that is selected.
    EXPECT_EQ(describe(controller.menus().makeButtonMenu(4)),
              (StringArray { "> Enable Markup", "  7 Normal", "  9 Copy page and share with session", "10 Undo (off)",
                             "11 Whiteboard (off)", "13 Change color (off)", "> Change tool (off)",
                             "  15 Freehand [x] (off)", "  16 Line (off)", "  17 Rectangle (off)", "  18 Ellipse (off)",
                             "  19 ", "12 Save markup (off)" }));
    EXPECT_EQ(tooltipOf(controller.menus().makeButtonMenu(4), "Normal"), "Enable markup on the current page");

    // Viewing and sharing each get their own controller so that neither state affects the other or
    // the first controller, which goes on to draw below. Index 2 is the line of item 9, after the
    // submenu's title and "7 Normal".
    auto& viewer = makeController();
    startView(viewer, SYNC_DOCUMENT);
    EXPECT_EQ(describe(viewer.menus().makeButtonMenu(4))[2], "  9 Copy page and share with session (off)");
    auto& sharer = makeController();
    startShare(sharer);
    EXPECT_EQ(describe(sharer.menus().makeButtonMenu(4))[2], "  9 Copy page and share with session (off)");

    controller.getMainComponent()->setDrawView(std::make_unique<Component>());
    // The message is handed straight to the draw controller, so drawing is on when the call
    // returns and no loop has to run.
    controller.markup().getDrawController().handleMessage(VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
    // The submenu gives way to a single ticked item that keeps id 7, so the same command both
    // starts and ends markup. Its tooltip changes with it.
    EXPECT_EQ(describe(controller.menus().makeButtonMenu(4)),
              (StringArray { "7 Enable Markup [x]", "10 Undo", "11 Whiteboard", "13 Change color", "> Change tool",
                             "  15 Freehand [x]", "  16 Line", "  17 Rectangle", "  18 Ellipse", "  19 ",
                             "12 Save markup" }));
    EXPECT_EQ(tooltipOf(controller.menus().makeButtonMenu(4), "Enable Markup"),
              "Enable/disable markup on the current page");
}

TEST_F(MenusTest, FilesManageAndOfficeMenusFollowTheSessionState)
{
    auto& controller = makeController();
    EXPECT_EQ(describe(controller.menus().makeButtonMenu(5)),
              (StringArray { "21 Cloud storage manager", "22 Upload to the cloud", "23 Screenshot Acme",
                             "24 Screenshot desktop" }));

    // The "managed" state sets presenterManaged but does not make this user the author, so the
    // item is ticked and disabled at once.
    controller.actions().handleMessage(
        VQMessage(BrowserController::ONPRESENTER, 0, 0, new String(R"({"state":"managed"})"), nullptr));
    ASSERT_TRUE(controller.state().members.presenterManaged);
    EXPECT_EQ(describe(controller.menus().makeButtonMenu(8)),
              (StringArray { "32 Hide cursor", "33 Enable Presenter mode [x] (off)", "34 Show Translation tool" }))
        << "only the session's author may present; the tick still shows the state";
    // Equal user and author ids make this user the author, which enables the Presenter item and
    // leaves its tick as it was.
    controller.actions().handleMessage(
        VQMessage(BrowserController::ONUSER, 0, 0, new String(R"({"userid":"u1","author":"u1"})"), nullptr));
    controller.menus().menuCommand(menu::HIDECURSOR);
    EXPECT_EQ(describe(controller.menus().makeButtonMenu(8)),
              (StringArray { "32 Hide cursor [x]", "33 Enable Presenter mode [x]", "34 Show Translation tool" }));

    // Office: nothing to resume, a window to resume, standby; greyed while drawing. A connected
    // client's edit page names the window and enters standby, an ordinary page ends it.
    configure(R"(,"menuitems":[)" + String::repeatedString("\"\",", 40) + R"("Carry on"])");
    // "Carry on" is entry 40 of menuitems, counted from zero, and replaces the text of item 35.
    // The item is disabled because this controller has not opened an edit page, so there is no
    // office window to resume.
    EXPECT_EQ(
        describe(controller.menus().makeButtonMenu(9)),
        (StringArray { "35 Carry on (off)", "36 Create new office document", "37 Open office document from disk" }));
    // A second, signed-in controller is used because the first one is not connected.
    auto& editor = makeController();
    ASSERT_TRUE(signIn(editor, "ann"));
    const auto edit = site() + "/edit?file=doc&x";
    // The edit address is remembered as the office window, and the ordinary page after it ends
    // standby. This leaves a window to resume with standby off, the state the next checks need.
    editor.pageHooks().pageFinishedLoading(edit, "Edit");
    editor.pageHooks().pageFinishedLoading(site() + "/main", "Main");
    ASSERT_FALSE(editor.state().windows.standby);
    // Has to be read before the menu is built, since building it sets this flag.
    EXPECT_FALSE(editor.state().page.following);
    EXPECT_EQ(describe(editor.menus().makeButtonMenu(9))[0], "35 Carry on");
    EXPECT_TRUE(editor.state().page.following) << "building the menu follows the window, chosen or not";
    // Loading the edit page again brings standby back, and item 35 then reads "Standby" in place
    // of the configured text.
    editor.pageHooks().pageFinishedLoading(edit, "Edit");
    ASSERT_TRUE(editor.state().windows.standby);
    // Drawing disables the three office items together, whatever the office window's state.
    editor.markup().getDrawController().handleMessage(VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
    EXPECT_EQ(describe(editor.menus().makeButtonMenu(9)),
              (StringArray { "35 Standby (off)", "36 Create new office document (off)",
                             "37 Open office document from disk (off)" }));
}

TEST_F(MenusTest, ToolbarButtonsActInASessionAndShowTheNoticeWhileLocked)
{
    configure(R"(,"signin":"/signin","sessioninvite":"/invite")");
    // The address and last action are those found after the click, and empty when the button did
    // nothing. The notice tells whether the bubble shows the lock text.
    struct Case
    {
        int index;
        bool inSession, locked;
        String lastAction, address;
        bool notice;
    };
    // Button 0 works even while locked, and button 1 needs no session. Button 2 does nothing
    // outside a session, but when locked it shows the notice there as well. Buttons 11 and 12 note
    // their action without navigating, and a lock stops 12 before it notes anything. The indexes
    // 15 and -1 match no button and are ignored.
    const Case cases[] = {
        { 0, false, true, "Sign In", site() + "/signin", false },
        { 1, false, false, "Sessions", site(), false },
        { 2, false, false, "", "", false },
        { 2, false, true, "", "", true },
        { 2, true, false, "Invite", site() + "/invite", false },
        { 5, true, true, "", "", true },
        { 11, true, false, "End Toolbar", "", false },
        { 12, true, false, "Sign out", "", false },
        { 12, true, true, "", "", true },
        { 15, true, false, "", "", false },
        { -1, true, false, "", "", false },
    };
    for (const auto& c : cases)
    {
        const auto label =
            "button " + String(c.index) + (c.inSession ? " in a session" : "") + (c.locked ? " locked" : "");
        // Each row gets a new controller, so its last action, address and bubble start out empty
        // and an empty expectation means that this click changed nothing.
        auto& controller = makeController();
        if (c.inSession)
        {
            ASSERT_TRUE(joinAs(controller, "ann"));
        }
        if (c.locked)
            controller.actions().handleMessage(
                VQMessage(BrowserController::ONPRESENTER, 0, 0, new String(R"({"state":"enabled"})"), nullptr));
        controller.menus().toolbarButtonClicked(c.index);
        // Several rows expect nothing to happen, so the loop runs for a fixed time instead of
        // waiting for a result.
        runLoopFor(300);
        EXPECT_EQ(controller.state().page.lastActionText, c.lastAction) << label;
        EXPECT_EQ(browserOf(controller).lastAddress, c.address) << label;
        EXPECT_EQ(controller.parts().bubble.getText(), c.notice ? MainComponent::lockNotice : "") << label;
        // Button 5 has a menu, and the lock must keep it from opening.
        EXPECT_EQ(shownMenu(), nullptr) << label;
    }

    // Signed in, button 0 opens the sign-out page and still notes "Sign In".
    auto& signedIn = makeController();
    // The button's toggle state is what tells signed in from signed out here. It is set without
    // notification so that no click handler runs before the click under test.
    signedIn.getMainComponent()->getToolbarButton(0)->setToggleState(true, dontSendNotification);
    signedIn.menus().toolbarButtonClicked(0);
    runLoopFor(300);
    EXPECT_EQ(browserOf(signedIn).lastAddress, site() + "/signout");
    EXPECT_EQ(signedIn.state().page.lastActionText, "Sign In");
}

TEST_F(MenusTest, MenusOpenUnderTheirButtonOrAtThePointer)
{
    // The program's main window, as the toolbar is laid out in it.
    auto owned = std::make_unique<DocumentWindow>("Tavesk", Colours::black, 0);
    // The application takes over the window on the next line, so the test keeps a reference to go
    // on using it.
    auto& window = *owned;
    app->setMainWindow(std::move(owned));
    // A failed ASSERT returns from the test at once; the guard releases the main window on that
    // path too.
    const ScopeGuard release { [&] { app->setMainWindow(nullptr); } };
    auto& controller = makeController();
    // The controller's component is not owned by the window and is not deleted with it.
    window.setContentNonOwned(controller.getMainComponent(), true);
    // The toolbar across the middle of the screen: buttons on both of its halves.
    window.setBounds(600, 80, 1024, 700);
    // Menu positions are compared on the screen, so the window needs a native peer and must really
    // be showing before any button's screen bounds are read.
    window.addToDesktop();
    window.setVisible(true);
    ASSERT_TRUE(runLoopUntil([&] { return controller.getMainComponent()->isShowing(); }, 3000));
    MainApp::getApp().setSetting("showmenu", 1);
    // Lays the component out again after the showmenu switch has changed, before any button
    // position is read.
    controller.getMainComponent()->resized();
    ASSERT_TRUE(joinAs(controller, "ann"));

    // Each button's menu opens at the button's left edge, one toolbar square below its top, where
    // the X server shows it, on either half of the screen.
    const auto s = getWindowScaling(nullptr, MainApp::getApp().getMainWindow());
    const auto middle = Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getCentreX();
    // Checks that the chosen buttons do lie on both halves. Otherwise the loop could pass without
    // having tried a menu on one of them.
    ASSERT_LT(controller.getMainComponent()->getToolbarButton(3)->getScreenBounds().getCentreX(), middle);
    ASSERT_GT(controller.getMainComponent()->getToolbarButton(9)->getScreenBounds().getCentreX(), middle);
    tavesk::test::X11Desktop desktop;
    for (const int index : { 3, 4, 5, 6, 7, 8, 9 })
    {
        auto* button = controller.getMainComponent()->getToolbarButton(index);
        controller.menus().toolbarButtonClicked(index);
        // A menu can already be the modal component before it is on the screen, so both are
        // awaited before its native window is used.
        ASSERT_TRUE(runLoopUntil([&] { return shownMenu() != nullptr && shownMenu()->isShowing(); }, 3000)) << index;
        // The position is asked of the X server through the native handle, so it is where the
        // window really stands and not where JUCE placed it.
        const auto [x, y] = desktop.screenPosition((pointer_sized_uint) shownMenu()->getPeer()->getNativeHandle());
        // The offset is added to the button's top as a float and the sum is then cut to whole
        // pixels, so the fraction is dropped once, at the end.
        EXPECT_EQ(Point<int>(x, y).toString(),
                  Point<int>(button->getScreenX(), (int) ((float) button->getScreenY() + s)).toString())
            << "button " << index << " at " << button->getScreenBounds().toString();
        PopupMenu::dismissAllActiveMenus();
        // The old menu must be gone first, or the wait in the next round would be satisfied by it
        // and the wrong position would be measured.
        ASSERT_TRUE(runLoopUntil([&] { return shownMenu() == nullptr; }, 3000));
    }
    MainApp::getApp().setSetting("showmenu", 0);
    const auto pointer = Desktop::getInstance().getMainMouseSource().getScreenPosition().toInt();
    // With showmenu off, a button's menu is aimed at an empty rectangle at the pointer. The
    // toolbar menu keeps the Settings button as its target.
    EXPECT_EQ(controller.menus().buttonMenuTarget(5), Rectangle<int>(pointer.x, pointer.y, 0, 0));
    EXPECT_EQ(controller.menus().toolbarMenuTarget(),
              controller.getMainComponent()->getSettingsButton()->getScreenBounds());

    // The Settings button and the tray's message open the toolbar menu, against the button.
    controller.menus().toolbarButtonClicked(MainComponent::settingsButtonAction);
    ASSERT_TRUE(runLoopUntil([&] { return shownMenu() != nullptr && shownMenu()->isShowing(); }, 3000));
    const auto settings = controller.menus().toolbarMenuTarget();
    const auto placed = shownMenu()->getScreenBounds();
    // Two rectangles do not overlap as soon as one lies wholly below, above, right or left of the
    // other, so one of the four conditions is enough. Touching edges are allowed.
    EXPECT_TRUE(placed.getY() >= settings.getBottom() || placed.getBottom() <= settings.getY()
                || placed.getX() >= settings.getRight() || placed.getRight() <= settings.getX())
        << placed.toString() << " against " << settings.toString();
    // Lying beside the button is not enough; the menu must also be near it. A menu of 200 x 400,
    // for instance, may have its centre less than 600 pixels from the button's.
    EXPECT_LT(placed.getCentre().getDistanceFrom(settings.getCentre()), placed.getWidth() + placed.getHeight());
    PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(runLoopUntil([&] { return shownMenu() == nullptr; }, 3000));

    // The tray's route is a posted message, so the menu appears only once the loop has handled it.
    controller.postMessage(new VQMessage(BrowserController::SHOWTOOLBARMENU, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return shownMenu() != nullptr; }, 3000));

    // Its last item quits: the application is closing.
    shownMenu()->keyPressed(KeyPress(KeyPress::upKey));
    shownMenu()->keyPressed(KeyPress(KeyPress::returnKey));
    EXPECT_TRUE(runLoopUntil([] { return MainApp::getApp().isClosing(); }, 3000));
    EXPECT_TRUE(runLoopUntil([&] { return shownMenu() == nullptr; }, 3000));
}
