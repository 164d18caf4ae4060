// The events about the members: who this user is, the session's state, page following and the
// other members' pointers. Most cases go straight to the event handler as the receive task would
// post them; the relay cases go through the test peer between two controllers.
#include "support/RunningAppServices.h"
#include "SessionFixture.h"

#include "markup/CursorHandler.h"
#include "ui/BaseWindow.h"
#include "ui/CustomBubbleMessage.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::LineLog;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;

namespace
{
// Records what a member's pointer asks of the shared screen, and takes it or not as told.
class RecordingController : public BrowserController
{
public:
    using BrowserController::BrowserController;

    bool injectMouse(int message, int wParam, int lParam, int pointerIndex) override
    {
        injected.push_back({ message, wParam, lParam, pointerIndex });
        return takes;
    }

    std::vector<std::array<int, 4>> injected;
    bool takes = true;
};

// Counts the server's requests to fetch the configuration again.
class RefetchCountingApp : public MainApp
{
public:
    void refetchConfiguration() override { ++refetches; }
    int refetches = 0;
};

class MemberEventsTest : public SessionTest
{
protected:
    static void event(BrowserController& controller, int code, const String& payload)
    {
        controller.actions().handleMessage(VQMessage(code, 0, 0, new String(payload), nullptr));
    }

    RecordingController& makeRecordingController()
    {
        components.push_back(std::make_unique<MainComponent>(nullptr, &tavesk::test::RunningAppServices::instance()));
        controllers.push_back(std::make_unique<RecordingController>(components.back().get(), String(),
                                                                    tavesk::test::RunningAppServices::instance()));
        return static_cast<RecordingController&>(*controllers.back());
    }

    static std::vector<std::pair<std::string, std::string>> pagesOf(const BrowserController& controller)
    {
        std::vector<std::pair<std::string, std::string>> pages;
        for (auto* page : controller.state().members.participantPages)
            pages.emplace_back(page->name.toStdString(), page->url.toStdString());
        return pages;
    }
};

// A member's "Mouse" payload with the keys the receiver requires.
String mouse(int index, const String& colour, double x, double y, int action, int shared, const String& extra = {})
{
    return "{\"i\":" + String(index) + ",\"c\":\"" + colour + "\",\"x\":" + String(x) + ",\"y\":" + String(y)
           + ",\"n\":" + String(action) + ",\"s\":" + String(shared) + extra + "}";
}
} // namespace

// The server's greeting names this user; the other members' joining and leaving never change who
// this user is, and only this user's own "exit" leaves the session.
TEST_F(MemberEventsTest, WhoThisUserIsAndTheOtherMembersComingAndGoing)
{
    auto& ann = makeController();
    auto& bob = makeController();
    ASSERT_TRUE(signIn(ann, "ann"));
    // The pointer's colour comes in an event of its own after the greeting.
    ASSERT_TRUE(runLoopUntil([&] { return ann.isInSession() && ann.state().members.cursorIndex != 0; }, 3000));
    EXPECT_EQ(ann.identity().userId, "u1");
    EXPECT_EQ(ann.identity().userName, "ann");
    EXPECT_EQ(ann.state().members.storageId, "st1");
    EXPECT_EQ(ann.identity().session, "sess1");
    EXPECT_TRUE(ann.state().members.isAuthor);
    EXPECT_TRUE(ann.parts().cursors.isCursorTimerRunning());
    // Its pointer index and colour, for its own pointer and its markup.
    EXPECT_EQ(ann.state().members.cursorIndex, 1);
    EXPECT_EQ(ann.state().members.cursorColour, 0xff3cb44bu);
    ASSERT_NE(ann.parts().cursors.findCursor(1, true), nullptr);
    EXPECT_EQ(ann.parts().cursors.findCursor(1, true)->getColour(), Colour(0xff3cb44b));
    EXPECT_EQ(ann.markup().getDrawController().getColour(), Colour(0xff3cb44b));

    ASSERT_TRUE(signIn(bob, "bob"));
    // Each learns of the other from an event of its own, which the relay sends to both at once.
    ASSERT_TRUE(
        runLoopUntil([&] { return bob.isInSession() && pagesOf(ann).size() == 1 && pagesOf(bob).size() == 1; }, 3000));
    EXPECT_EQ(ann.identity().userId, "u1");
    EXPECT_EQ(ann.identity().userName, "ann");
    EXPECT_TRUE(ann.state().members.isAuthor);
    EXPECT_EQ(bob.identity().userId, "u2");
    EXPECT_FALSE(bob.state().members.isAuthor);
    EXPECT_EQ(pagesOf(bob), (std::vector<std::pair<std::string, std::string>> { { "ann", "" } }));

    // Bob leaves: Ann is told twice (the member's "exit", the notice) and stays in the session.
    bob.shutdown(true);
    ASSERT_TRUE(runLoopUntil([&] { return pagesOf(ann).empty(); }, 3000));
    runLoopFor(100);
    EXPECT_TRUE(ann.isInSession());
    EXPECT_EQ(ann.identity().userId, "u1");

    // Only the key's presence counts: Ann's own exit, even false, sends the main window's bounds
    // under the session's name and leaves.
    peer->pushText(R"({"User":{"exit":false}})");
    ASSERT_TRUE(runLoopUntil([&] { return !ann.isInSession(); }, 3000));
    ASSERT_TRUE(runLoopUntil([&] { return !framesOf("Window").empty(); }, 3000));
    EXPECT_NE(framesOf("Window")[0].second.find(R"("name":"sess1")"), std::string::npos);
}

TEST_F(MemberEventsTest, IdentityAuthorAndSyncFromTheUsersOwnEvents)
{
    auto& controller = makeController();
    struct Case
    {
        const char* payload;
        const char* userId;
        bool author;
        bool syncAvailable;
    };
    const Case cases[] = {
        { R"({"userid":"u1","author":"u1"})", "u1", true, false },
        // Another member's event: the author is still compared with this user's id.
        { R"({"userid":"u2","author":"u2","syncavailable":true})", "u1", false, true },
        { R"({"author":"u1","syncavailable":false})", "u1", true, false },
        { R"({"author":"u2"})", "u1", false, false },
        // Payloads that are no object change nothing.
        { "5", "u1", false, false },
        { "[1]", "u1", false, false },
    };
    for (const auto& c : cases)
    {
        event(controller, BrowserController::ONUSER, c.payload);
        EXPECT_EQ(controller.identity().userId, c.userId) << c.payload;
        EXPECT_EQ(controller.state().members.isAuthor, c.author) << c.payload;
        EXPECT_EQ(controller.state().sync.syncAvailable, c.syncAvailable) << c.payload;
    }
    event(controller, BrowserController::ONUSER, R"({"name":"My Camera","join":"s2"})");
    EXPECT_EQ(controller.identity().userName, "My Camera");
    EXPECT_EQ(controller.identity().session, "s2");
    ASSERT_TRUE(runLoopUntil([&] { return controller.isInSession(); }, 2000));
}

TEST_F(MemberEventsTest, AlertsAreBoxesOrBubblesByTheirExactKind)
{
    auto& controller = makeController();
    auto* main = controller.getMainComponent();
    main->setBounds(0, 0, 800, 600);
    main->addToDesktop(0);
    main->setVisible(true);
    controller.setParticipantPage("Bob Smith", "127.0.0.1/x", -1);
    auto* modal = ModalComponentManager::getInstance();

    event(controller, BrowserController::ONALERT, R"({"id":"alert","message":"lower case"})");
    event(controller, BrowserController::ONALERT, R"({"id":"Popup"})");
    runLoopFor(50);
    EXPECT_EQ(modal->getNumModalComponents(), 0);
    EXPECT_FALSE(controller.parts().bubble.isVisible());

    event(controller, BrowserController::ONALERT, R"({"id":"Popup","message":"User Bob Smith has left the session"})");
    EXPECT_TRUE(controller.parts().bubble.isVisible());
    EXPECT_EQ(controller.parts().bubble.getText(), "User Bob Smith has left the session");
    EXPECT_EQ(controller.parts().bubble.getAllowedPlacement(), BubbleComponent::above);
    EXPECT_EQ(controller.parts().bubble.getArrowSize(), 5.0f);
    EXPECT_TRUE(pagesOf(controller).empty());

    // An endless notice is cut to what can be read.
    const auto huge = String::repeatedString("x", 100000);
    event(controller, BrowserController::ONALERT, R"({"id":"Popup","message":")" + huge + "\"}");
    EXPECT_LT(controller.parts().bubble.getText().length(), 5000);
    event(controller, BrowserController::ONALERT, R"({"id":"Alert","message":")" + huge + "\"}");
    ASSERT_TRUE(runLoopUntil([&] { return modal->getNumModalComponents() == 1; }, 3000));
    auto* box = dynamic_cast<AlertWindow*>(modal->getModalComponent(0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Acme");
    box->exitModalState(0);
    main->removeFromDesktop();
}

// A server's flood of alerts opens one box at a time: the next when the user has closed it, and
// only so many wait.
TEST_F(MemberEventsTest, AlertBoxesOpenOneAtATime)
{
    auto& controller = makeController();
    auto* main = controller.getMainComponent();
    main->setBounds(0, 0, 800, 600);
    main->addToDesktop(0);
    main->setVisible(true);
    auto* modal = ModalComponentManager::getInstance();
    const auto alert = [&](const String& text)
    { event(controller, BrowserController::ONALERT, R"({"id":"Alert","message":")" + text + "\"}"); };
    // The boxes shown until none comes after the last was closed.
    const auto closeAll = [&]
    {
        int shown = 0;
        while (shown <= 300 && runLoopUntil([&] { return modal->getNumModalComponents() > 0; }, 500))
        {
            EXPECT_EQ(modal->getNumModalComponents(), 1) << "one at a time";
            ++shown;
            modal->getModalComponent(0)->exitModalState(0);
            runLoopUntil([&] { return modal->getNumModalComponents() == 0; }, 2000);
        }
        return shown;
    };

    for (int i = 0; i < 300; ++i)
        alert("Notice " + String(i));
    EXPECT_EQ(modal->getNumModalComponents(), 1);
    EXPECT_EQ(closeAll(), 1 + (int) BrowserController::maxWaitingAlerts);

    // The same text over and over is one box; a later alert opens a box again.
    for (int i = 0; i < 50; ++i)
        alert("The session ends in five minutes");
    alert("Session ended");
    EXPECT_EQ(closeAll(), 2);
    alert("Welcome back");
    EXPECT_EQ(closeAll(), 1);
    main->removeFromDesktop();
}

TEST_F(MemberEventsTest, ColourAndReload)
{
    auto& app = openApp<RefetchCountingApp>();
    app.setSetting("runonce", 1);
    auto& controller = makeController();
    struct Case
    {
        const char* payload;
        int index;
        uint32 colour;
        int refetches;
    };
    const Case cases[] = {
        { R"({"index":2,"color":"#ff8000"})", 2, 0xffff8000, 0 },
        // Characters that are no hexadecimal digit are skipped; more than six digits keep the last six.
        { R"({"index":3,"color":"#zz12x34y56"})", 3, 0xff123456, 0 },
        { R"({"index":4,"color":"1234567890ab"})", 4, 0xff7890ab, 0 },
        { R"({"index":5,"color":"#00ff00","reload":1})", 5, 0xff00ff00, 0 },
        { R"({"reload":1,"index":6})", 5, 0xff00ff00, 1 },
        { R"({"color":"#0000ff"})", 5, 0xff00ff00, 1 },
    };
    for (const auto& c : cases)
    {
        event(controller, BrowserController::ONCOLOR, c.payload);
        EXPECT_EQ(controller.state().members.cursorIndex, c.index) << c.payload;
        EXPECT_EQ(controller.state().members.cursorColour, c.colour) << c.payload;
        EXPECT_EQ(app.refetches, c.refetches) << c.payload;
    }
    // One local record per index, the latest colour.
    ASSERT_NE(controller.parts().cursors.findCursor(2, true), nullptr);
    event(controller, BrowserController::ONCOLOR, R"({"index":2,"color":"#010203"})");
    EXPECT_EQ(controller.parts().cursors.findCursor(2, true)->getColour(), Colour(0xff010203));
    EXPECT_EQ(controller.parts().cursors.getCursorCount(), 0);
}

TEST_F(MemberEventsTest, PresenterModeHidesAndShowsThePointers)
{
    auto& controller = makeController();
    auto& cursors = controller.parts().cursors;
    const auto named = [&](int index)
    {
        controller.setParticipantPage("m" + String(index), {}, -1);
        return R"(,"name":"m)" + String(index) + "\"";
    };
    for (int index : { 1, 2 })
        event(controller, BrowserController::ONMOUSE, mouse(index, "ff0000", 5, 5, 5, 0, named(index)));
    ASSERT_EQ(cursors.getCursorState(1), 3);

    event(controller, BrowserController::ONPRESENTER, R"({"state":"enabled","index":2})");
    EXPECT_TRUE(controller.state().members.presenterLocked);
    EXPECT_FALSE(controller.state().members.presenterManaged);
    EXPECT_EQ(cursors.getCursorState(1), 0);
    EXPECT_EQ(cursors.getCursorState(2), 2);
    EXPECT_FALSE(cursors.findCursor(2, false)->isVisible());

    event(controller, BrowserController::ONPRESENTER, R"({"state":"managed"})");
    EXPECT_FALSE(controller.state().members.presenterLocked);
    EXPECT_TRUE(controller.state().members.presenterManaged);
    // A new member's pointer under managed presenter mode is made hidden.
    event(controller, BrowserController::ONMOUSE, mouse(3, "00ff00", 5, 5, 0, 0, named(3)));
    EXPECT_EQ(cursors.getCursorState(3), 1);

    event(controller, BrowserController::ONPRESENTER, R"({"state":"other"})");
    EXPECT_EQ(cursors.getCursorState(1), 0);
    event(controller, BrowserController::ONPRESENTER, R"({"state":"disabled"})");
    EXPECT_FALSE(controller.state().members.presenterLocked);
    EXPECT_TRUE(controller.state().members.presenterManaged);
    for (int index : { 1, 2, 3 })
    {
        EXPECT_EQ(cursors.getCursorState(index), 3) << index;
        EXPECT_TRUE(cursors.findCursor(index, false)->isVisible()) << index;
    }
}

TEST_F(MemberEventsTest, WindowBoundsFromTheServerAreFittedToADisplay)
{
    auto& controller = makeController();
    auto* camera = controller.getMainComponent()->createCameraWindow("bob", 2, 140);
    ASSERT_NE(camera, nullptr);
    // The program's other windows are not among the windows the server names.
    BaseWindow chat("Chat", Colours::black, DocumentWindow::closeButton, { 50, 50, 320, 240 }, 0,
                    &tavesk::test::RunningAppServices::instance());
    chat.setName("Chat");
    chat.addToDesktop();
    const auto area = Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto settingsBefore = MainApp::getApp().getSetting("subdomain");

    struct Case
    {
        const char* name;
        const char* bounds;
        const char* flags;
        bool moved;
        // The window's zoom afterwards; 1 where it stays as it was.
        float magnify;
    };
    const Case cases[] = {
        { "bob", "10 20 300 200", "1000", true, 1.0f },
        { "bob", "-5000 -5000 300 200", "1250", true, 1.25f },
        { "bob", "10 20 300 200", "1999", true, 1.75f },
        { "bob", "10 20 0 -5", "0", true, 0.25f },
        { "bob", "10 20 300 200", "-4000", true, 0.25f },
        { "bob", "10 20 300 200", "1e9", true, 2.0f },
        { "bob", "10 20 300 200", "1e300", true, 2.0f },
        { "bob", "a b c d", "1250", false, 1.0f },
        { "bob", "1 2 3", "1250", false, 1.0f },
        { "bob", "10 20 300 200 9", "1e9", false, 1.0f },
        { "subdomain", "10 20 300 200", "1250", false, 1.0f },
        { "Chat", "10 20 300 200", "1250", false, 1.0f },
        { "", "10 20 300 200", "1250", false, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto& window = String(c.name) == "Chat" ? chat : *camera;
        for (auto* each : { camera, &chat })
        {
            each->setMagnify(1.0f);
            each->setBounds(50, 50, 320, 240);
        }
        event(controller, BrowserController::ONWINDOW,
              String(R"({"name":")") + c.name + R"(","bounds":")" + c.bounds + R"(","flags":)" + c.flags + "}");
        const auto bounds = window.getBounds();
        EXPECT_EQ(bounds != Rectangle<int>(50, 50, 320, 240), c.moved) << c.name << " " << c.bounds;
        EXPECT_TRUE(area.contains(bounds)) << bounds.toString();
        EXPECT_GE(bounds.getWidth(), BaseWindow::minimumSize);
        EXPECT_EQ(window.getMagnify(), c.magnify) << c.name << " " << c.bounds << " " << c.flags;
    }
    // Without "flags" nothing is done.
    event(controller, BrowserController::ONWINDOW, R"({"name":"bob","bounds":"10 20 300 200"})");
    EXPECT_EQ(camera->getBounds(), Rectangle<int>(50, 50, 320, 240));
    EXPECT_EQ(MainApp::getApp().getSetting("subdomain"), settingsBefore);
}

TEST_F(MemberEventsTest, ChatAndBookmarks)
{
    auto& controller = makeController();
    event(controller, BrowserController::ONCHAT, R"({"state":"disabled"})");
    runLoopFor(100);
    EXPECT_EQ(controller.state().windows.chatWindow, nullptr);
    event(controller, BrowserController::ONCHAT, R"({"state":"enabled"})");
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.chatWindow != nullptr; }, 2000));

    const auto& bookmarks = controller.state().members.bookmarks;
    event(controller, BrowserController::ONBOOKMARKS, R"({"add":"http://a/Page"})");
    event(controller, BrowserController::ONBOOKMARKS, R"({"add":"http://a/page","title":"Lower"})");
    event(controller, BrowserController::ONBOOKMARKS, R"({"add":"http://a/Page","title":"Upper"})");
    ASSERT_EQ(bookmarks.size(), 2);
    EXPECT_EQ(bookmarks.titleOf("http://a/Page"), "Upper");
    EXPECT_EQ(bookmarks.titleOf("http://a/page"), "Lower");
    EXPECT_EQ(bookmarks.getAllKeys(), (StringArray { "http://a/Page", "http://a/page" }));
    event(controller, BrowserController::ONBOOKMARKS, R"({"remove":"http://a/PAGE"})");
    EXPECT_EQ(bookmarks.size(), 2);
    event(controller, BrowserController::ONBOOKMARKS, R"({"remove":"http://a/page"})");
    EXPECT_EQ(bookmarks.getAllKeys(), StringArray { "http://a/Page" });

    for (int i = 0; i < 10000; ++i)
        event(controller, BrowserController::ONBOOKMARKS, "{\"add\":\"http://b/" + String(i) + "\"}");
    EXPECT_EQ(bookmarks.size(), 10001);
    event(controller, BrowserController::ONBOOKMARKS, R"({"remove":"http://b/5000"})");
    event(controller, BrowserController::ONBOOKMARKS, R"({"add":"http://b/9999","title":"Last"})");
    EXPECT_EQ(bookmarks.size(), 10000);
    EXPECT_EQ(bookmarks.getAllKeys()[5001], "http://b/5001");
    EXPECT_EQ(bookmarks.titleOf("http://b/9999"), "Last");
    EXPECT_EQ(bookmarks.titleOf("http://b/5000"), "");
}

TEST_F(MemberEventsTest, PagesOfOtherMembersAreFollowedUnlessInStandby)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    auto& browser = browserOf(controller);
    auto& app = MainApp::getApp();
    app.replaceConfiguration(std::make_shared<const Configuration>(
        R"({"brand":"Acme","fqdn":")" + site() + R"(","filedownload":"https://files.example/dl"})"));
    // The session's edit page, which puts the connected client into standby.
    const String edit = site() + "/edit?file=doc";

    struct Case
    {
        const char* name;
        String payload;
        bool cookiesSet, locked;
        String currentUrl;    // the page loaded before the event; the edit page enters standby
        const char* followed; // the page browsed to, or null
        String afterwards;    // the current page after the event
        int status;           // the status bits 0x800 and 0x1000 after it
    };
    const Case cases[] = {
        { "follows", R"({"href":"https://a.example/1","user":"bob"})", false, false, "https://a.example/0",
          "https://a.example/1", "https://a.example/0", 0x800 },
        { "own page", R"({"href":"https://a.example/0","user":"bob"})", false, false, "https://a.example/0", nullptr,
          "https://a.example/0", 0 },
        { "in the lobby", R"({"href":"https://a.example/1"})", true, false, "https://a.example/0", nullptr,
          "https://a.example/0", 0 },
        { "forced in the lobby", R"({"href":"https://a.example/1","force":1})", true, false, "https://a.example/0",
          "https://a.example/1", "https://a.example/0", 0x800 },
        { "forced to nowhere", R"({"href":"","force":1})", false, false, "https://a.example/0", nullptr,
          "https://a.example/0", 0 },
        { "standby", R"({"href":"https://a.example/1","user":"bob"})", false, false, edit, nullptr,
          "https://a.example/1", 0x1000 },
        { "standby, locked", R"({"href":"https://a.example/1","user":"bob"})", false, true, edit, "https://a.example/1",
          edit, 0x800 },
        { "local file", R"({"href":"https://files.example/dl/x"})", false, false, "file:///tmp/a.pdf", nullptr,
          "file:///tmp/a.pdf", 0 },
        { "script", R"x({"href":"javascript:alert(1)","user":"bob","force":1})x", false, false, "https://a.example/0",
          nullptr, "https://a.example/0", 0 },
        { "local path", R"({"href":"file:///etc/passwd","user":"bob"})", false, false, "https://a.example/0", nullptr,
          "https://a.example/0", 0 },
        { "scheme handler", R"({"href":"tvsk://a.example/1","user":"bob"})", false, false, "https://a.example/0",
          nullptr, "https://a.example/0", 0 },
        { "data", R"({"href":"data:text/html,<b>x</b>","user":"bob"})", false, false, "https://a.example/0", nullptr,
          "https://a.example/0", 0 },
    };
    for (const auto& c : cases)
    {
        // The page on view leaves the lobby; a cookie report of the connected client comes back
        // to it. The presenter's event locks the session's input or frees it.
        controller.pageHooks().pageFinishedLoading(c.currentUrl, "");
        if (c.cookiesSet)
        {
            controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid", "sid-ann");
            controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid.sig", "sig-ann");
        }
        event(controller, BrowserController::ONPRESENTER,
              c.locked ? R"({"state":"enabled"})" : R"({"state":"disabled"})");
        ASSERT_EQ(controller.state().connection.sessionCookiesSet, c.cookiesSet) << c.name;
        ASSERT_EQ(controller.state().windows.standby, c.currentUrl == edit) << c.name;
        ASSERT_FALSE(controller.state().page.following) << c.name;
        app.setStatusFlags(0);
        controller.removeParticipantPage("bob");
        const int before = browser.navigations;

        event(controller, BrowserController::ONURL, c.payload);
        EXPECT_EQ(browser.navigations > before ? browser.lastAddress : String(), String(c.followed)) << c.name;
        EXPECT_EQ(controller.state().page.currentUrl, c.afterwards) << c.name;
        EXPECT_EQ(app.getStatusFlags() & 0x1800, c.status) << c.name;
        const bool standby = c.currentUrl == edit;
        EXPECT_EQ(controller.state().page.following, c.followed != nullptr || standby) << c.name;
        if (c.followed != nullptr)
        {
            EXPECT_EQ(controller.getMainComponent()->getAddressText(), c.followed) << c.name;
        }
        const bool refused = String(c.name) == "script" || String(c.name).startsWith("local path")
                             || String(c.name) == "scheme handler" || String(c.name) == "data";
        if (c.payload.contains("\"user\""))
        {
            EXPECT_EQ(pagesOf(controller).size(), refused ? 0u : 1u) << c.name;
        }
    }

    // In standby the member's move is told in the bubble.
    EXPECT_EQ(controller.parts().bubble.getText(),
              "bob has browsed to a new page.\nClick Bookmarks to join their layer.");
}

TEST_F(MemberEventsTest, PointersOfOtherMembers)
{
    auto& controller = makeController();
    auto& cursors = controller.parts().cursors;
    auto* main = controller.getMainComponent();
    main->setAddressText(site() + "/welcome");
    const auto ownPage = controller.getSessionUrl(main->getAddressText());

    // Without all of the required keys, or with a place or member that is none, nothing is shown.
    LineLog log;
    for (const auto& payload :
         { String(R"({"i":1,"c":"ff0000","x":1,"y":1,"n":0})"),
           String(R"({"i":1,"c":"ff0000","x":"NaN","y":1,"n":0,"s":0})"), mouse(-1, "ff0000", 1, 1, 0, 0),
           String(R"({"i":1,"c":"ff0000","x":1,"y":null,"n":0,"s":0})") })
        event(controller, BrowserController::ONMOUSE, payload);
    EXPECT_TRUE(log.contains({ "ONMOUSE - malformed payload: " }));
    EXPECT_EQ(cursors.getCursorCount(), 0);

    // A pointer of no member the session announced makes no window.
    event(controller, BrowserController::ONMOUSE, mouse(1, "ff0000", 1, 1, 0, 0, R"(,"name":"bob")"));
    event(controller, BrowserController::ONMOUSE, mouse(1, "ff0000", 1, 1, 0, 0));
    EXPECT_EQ(cursors.getCursorCount(), 0);
    EXPECT_TRUE(pagesOf(controller).empty()) << "a pointer announces no one";

    // A new member's pointer: made in its colour, put on the desktop and shown on this page.
    controller.setParticipantPage("bob", {}, -1);
    event(controller, BrowserController::ONMOUSE,
          mouse(1, "ffff8000", 40, 60, 0, 0, R"(,"name":"bob","currenturl":"https://x/1","href":")" + ownPage + "\""));
    ASSERT_EQ(cursors.getCursorCount(), 1);
    auto* bob = cursors.findCursor(1, false);
    EXPECT_EQ(bob->getColour(), Colour(0xffff8000));
    EXPECT_EQ(bob->getMemberName(), "bob");
    EXPECT_EQ(cursors.getCursorState(1), 3);
    EXPECT_TRUE(bob->isVisible());
    EXPECT_TRUE(bob->isOnDesktop());
    EXPECT_TRUE(CursorImageComponent::getWindowHandles().contains(bob->getPeer()->getNativeHandle()));
    EXPECT_EQ(pagesOf(controller), (std::vector<std::pair<std::string, std::string>> { { "bob", "https://x/1" } }));
    const auto origin = main->getScreenPosition();
    EXPECT_EQ(cursors.getCursorArea(1), Rectangle<int>(origin.x + 40 - 9, origin.y + 60 - 9, 23, 30));

    // Another page: hidden once shown; back on this page: shown again.
    event(controller, BrowserController::ONMOUSE, mouse(1, "ff8000", 41, 61, 0, 0, R"(,"href":"elsewhere/")"));
    EXPECT_EQ(cursors.getCursorState(1), 2);
    EXPECT_FALSE(bob->isVisible());
    // The moves made meanwhile were not followed: the pointer comes back where the member points
    // now.
    event(controller, BrowserController::ONMOUSE, mouse(1, "ff8000", 300, 200, 0, 0, R"(,"href":"elsewhere/")"));
    event(controller, BrowserController::ONMOUSE, mouse(1, "ff8000", 200, 150, 0, 0));
    EXPECT_EQ(cursors.getCursorState(1), 3);
    EXPECT_EQ(cursors.getCursorArea(1), Rectangle<int>(origin.x + 200 - 9, origin.y + 150 - 9, 23, 30));
    EXPECT_EQ(bob->getBounds(), cursors.getCursorArea(1));

    // Huge places are held to the 16-bit range; an unknown action and one that is not a number do
    // nothing more.
    event(controller, BrowserController::ONMOUSE, mouse(1, "ff8000", 1e30, -1e30, 0, 0));
    EXPECT_EQ(cursors.getCursorArea(1).getX(), origin.x + 32767 - 9);
    EXPECT_EQ(cursors.getCursorArea(1).getY(), origin.y - 32768 - 9);
    for (const char* n : { "8", "-1", "1e300", "\"x\"" })
        event(controller, BrowserController::ONMOUSE,
              String(R"({"i":1,"c":"ff8000","x":5,"y":5,"s":0,"n":)") + n + "}");
    EXPECT_EQ(cursors.getCursorState(1), 3);

    event(controller, BrowserController::ONMOUSE, mouse(1, "ff8000", 5, 5, 6, 0));
    EXPECT_EQ(cursors.getCursorState(1), 1);
    event(controller, BrowserController::ONMOUSE, mouse(1, "ff8000", 5, 5, 5, 0));
    EXPECT_EQ(cursors.getCursorState(1), 3);

    // A colour that is no hexadecimal text gives a black pointer, still one per member.
    const String cy = R"(,"name":"cy")";
    controller.setParticipantPage("cy", {}, -1);
    event(controller, BrowserController::ONMOUSE, mouse(2, "xyz!", 5, 5, 0, 0, cy));
    EXPECT_EQ(cursors.findCursor(2, false)->getColour(), Colours::black);
    event(controller, BrowserController::ONMOUSE, mouse(2, "00ff00", 5, 5, 0, 0, cy));
    EXPECT_EQ(cursors.getCursorCount(), 2);

    // A member has one pointer, whatever index it comes under; all members together have at most
    // so many.
    for (int i = 10; i < 200; ++i)
        event(controller, BrowserController::ONMOUSE, mouse(i, "00ff00", 5, 5, 0, 0, cy));
    EXPECT_EQ(cursors.getCursorCount(), 2);
    EXPECT_NE(cursors.findCursor(199, false), nullptr);
    EXPECT_EQ(cursors.findCursor(2, false), nullptr);
    for (int i = 0; i < 200; ++i)
    {
        controller.setParticipantPage("m" + String(i), {}, -1);
        event(controller, BrowserController::ONMOUSE,
              mouse(10000 + i, "00ff00", 5, 5, 0, 0, R"(,"name":"m)" + String(i) + "\""));
    }
    EXPECT_EQ(cursors.getCursorCount(), BrowserController::maxPointerWindows);
    EXPECT_NE(cursors.findCursor(1, false), nullptr) << "the first members keep theirs";

    // Leaving the session takes the pointers away.
    controller.leaveSession(true);
    EXPECT_EQ(cursors.getCursorCount(), 0);
    EXPECT_TRUE(CursorImageComponent::getWindowHandles().isEmpty());
}

TEST_F(MemberEventsTest, PointersOverASharedScreenBecomeItsInput)
{
    auto& controller = makeRecordingController();
    auto& cursors = controller.parts().cursors;
    const String cy = R"(,"name":"cy")";
    controller.setParticipantPage("cy", {}, -1);
    event(controller, BrowserController::ONMOUSE, mouse(4, "0000ff", 10, 10, 0, 0, cy));
    startShare(controller);
    // The wheel turns at the centre of the member's pointer, wherever the last event put it.
    constexpr int atPointer = -1;

    struct Case
    {
        int action;
        double x, y;
        std::array<int, 4> injected;
    };
    const auto at = [](int x, int y) { return y * 65536 + (x & 0xffff); };
    const Case cases[] = {
        { 0, 30, 40, { 0x200, 1, at(30, 40), 4 } },
        { 1, 30.9, 40.9, { 0x202, 1, at(30, 40), 4 } },
        { 2, 300, 200, { 0x201, 1, at(300, 200), 4 } },
        { 3, 1, 2, { 0x205, 1, at(1, 2), 4 } },
        { 4, 1, 2, { 0x204, 1, at(1, 2), 4 } },
        { 5, 1, 2, { 0, 0, 0, 4 } },
        { 7, 0, 1.0, { 0x20a, 512 * 65536, atPointer, 4 } },
        { 7, 0, -2.0, { 0x20a, -1024 * 65536, atPointer, 4 } },
        // A wheel beyond the 16-bit movement is held at its end.
        { 7, 0, 1e6, { 0x20a, 32767 * 65536, atPointer, 4 } },
        { 0, -5, 70000, { 0x200, 1, at(-5, 32767), 4 } },
    };
    for (const auto& c : cases)
    {
        controller.injected.clear();
        auto expected = c.injected;
        if (expected[2] == atPointer)
        {
            const auto centre = cursors.getCursorArea(4).getCentre();
            ASSERT_FALSE(cursors.getCursorArea(4).isEmpty());
            expected[2] = at(centre.x, centre.y);
        }
        event(controller, BrowserController::ONMOUSE, mouse(4, "0000ff", c.x, c.y, c.action, 1, cy));
        ASSERT_EQ(controller.injected.size(), 1u) << c.action;
        EXPECT_EQ(controller.injected[0], expected) << c.action << " " << c.x << " " << c.y;
    }

    // Taken: the pointer follows the input, and "disabled" hides it.
    event(controller, BrowserController::ONMOUSE, mouse(4, "0000ff", 50, 60, 6, 1, cy));
    EXPECT_EQ(cursors.getCursorState(4), 1);
    event(controller, BrowserController::ONMOUSE, mouse(4, "0000ff", 50, 60, 5, 0, cy));
    EXPECT_EQ(cursors.getCursorState(4), 3);

    // Not over a shared view, while drawing, or not taken: no input, only the pointer.
    controller.injected.clear();
    event(controller, BrowserController::ONMOUSE, mouse(4, "0000ff", 50, 60, 0, 0, cy));
    controller.markup().getDrawController().handleMessage(VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
    event(controller, BrowserController::ONMOUSE, mouse(4, "0000ff", 50, 60, 0, 1, cy));
    controller.markup().getDrawController().handleMessage(VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(controller.injected.empty());
    controller.takes = false;
    event(controller, BrowserController::ONMOUSE, mouse(4, "0000ff", 50, 60, 6, 1, cy));
    EXPECT_EQ(controller.injected.size(), 1u);
    EXPECT_EQ(cursors.getCursorState(4), 1);
}

TEST_F(MemberEventsTest, PointerMovesGoOutAtMostOnceEachInterval)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    const auto start = Time::getMillisecondCounter();
    for (int i = 1; i <= 50; ++i)
        controller.actions().sendMouse((float) i, 1.0f, "move", false, 0, 0, 0);
    const auto elapsed = Time::getMillisecondCounter() - start;
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            const auto frames = framesOf("Mouse");
            return !frames.empty() && JSON::parse(String(frames.back().second))["x"] == var(50.0);
        },
        3000));
    EXPECT_LE(framesOf("Mouse").size(), 2u + elapsed / BrowserController::moveIntervalMs);

    // Another action goes at once, after the move held back.
    controller.actions().sendMouse(60.0f, 1.0f, "move", false, 0, 0, 0);
    controller.actions().sendMouse(61.0f, 1.0f, "down", false, 0, 0, 0);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Mouse").size() >= 3; }, 3000));
    runLoopFor(100);
    const auto frames = framesOf("Mouse");
    const auto last = JSON::parse(String(frames.back().second));
    const auto beforeLast = JSON::parse(String(frames[frames.size() - 2].second));
    EXPECT_EQ((double) beforeLast["x"], 60.0);
    EXPECT_EQ((double) last["x"], 61.0);
    EXPECT_EQ((int) last["n"], 2);
}
