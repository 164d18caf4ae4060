// The controller against the peer's relay: connecting with the session cookies, the server events,
// what it sends and the reconnect after a dropped connection.
#include "SessionFixture.h"

#include "browser/BrowserComponent.h"
#include "core/PostDelay.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::LineLog;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;
using tavesk::test::TestPeer;

namespace
{
std::string firstConnection(TestPeer& peer)
{
    const auto open =
        peer.waitFor([](const auto& e) { return e.template optValue<std::string>("type", "") == "open"; });
    return open != nullptr ? open->getValue<std::string>("conn") : std::string();
}
} // namespace

TEST_F(SessionTest, CookieReportsMakeTheCookieTextAndTheUpgradeCarriesIt)
{
    struct Case
    {
        const char* place;
        const char* sessionValue;
        const char* signatureValue;
        const char* cookies;
    };
    // The fallback engine reports name=value and the page's address; the primary engine bare
    // values and the cookie's domain; a cookie of another site is not taken.
    const Case cases[] = {
        { "127.0.0.1", "sid-ann", "sig-ann", "tavesk.sid=sid-ann; tavesk.sid.sig=sig-ann;" },
        { "http://127.0.0.1/", "tavesk.sid=sid-ann", "tavesk.sid.sig=sig-ann",
          "tavesk.sid=sid-ann; tavesk.sid.sig=sig-ann;" },
        { "other.example", "sid-ann", "sig-ann", "" },
    };
    for (const auto& c : cases)
    {
        auto& controller = makeController();
        controller.actions().setSessionCookies(c.place, "tavesk.sid", c.sessionValue);
        controller.actions().setSessionCookies(c.place, "tavesk.sid.sig", c.signatureValue);
        EXPECT_EQ(controller.actions().getCookies(), c.cookies) << c.place;
    }

    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    const auto open =
        peer->waitFor([](const auto& e) { return e.template optValue<std::string>("type", "") == "open"; });
    ASSERT_NE(open, nullptr);
    const auto cookie = open->getValue<std::string>("cookie");
    EXPECT_NE(cookie.find("tavesk.sid=sid-ann;"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("tavesk.sid.sig=sig-ann"), std::string::npos) << cookie;
    EXPECT_EQ(controller.state().windows.alertWindow, nullptr);
    EXPECT_TRUE(controller.getMainComponent()->getToolbarButton(BrowserController::SIGNON)->getToggleState());
    EXPECT_NE(MainApp::getApp().getStatusFlags() & 0x1, 0);
}

TEST_F(SessionTest, AConnectRegistersTheTwentySevenEventsOnceInTheirOrder)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    const auto events = controller.parts().socketClient.findConnection("/vq")->registeredEvents();
    ASSERT_EQ(events.size(), 27u);
    EXPECT_EQ(events.front(), std::make_pair(std::string("Error"), 0x1001A));
    EXPECT_EQ(events[1], std::make_pair(std::string("Exception"), 0x10000));
    std::set<std::string> names;
    for (const auto& [name, code] : events)
    {
        EXPECT_EQ(name, serverEventName(code));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 27u);
}

TEST_F(SessionTest, ConnectedEventSetsTheSocketId)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    EXPECT_EQ(controller.state().connection.socketId, "s1");

    // Without "id" the socket is not a new one: only the round trip counts.
    MainApp::getApp().setConnectionLevel(0);
    peer->pushText(R"({"Connected":{"socket":"other"}})");
    ASSERT_TRUE(runLoopUntil([&] { return MainApp::getApp().getConnectionLevel() > 0; }, 3000));
    EXPECT_EQ(controller.state().connection.socketId, "s1");

    peer->pushText(
        R"({"Connected":{"id":"c9","socket":"s-\u00e9","homepage":"http://127.0.0.1/home","currentsession":"sess9"}})");
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().connection.socketId != "s1"; }, 3000));
    EXPECT_EQ(controller.state().connection.socketId, String(CharPointer_UTF8("s-\xc3\xa9")));
    EXPECT_EQ(controller.state().connection.homepage, "http://127.0.0.1/home");
    EXPECT_EQ(controller.identity().session, "sess9");

    // A failed connection's notice stays shown through a greeting of the same socket; a new
    // socket takes it down. The greetings come at once, before the disconnect the error asks for.
    const auto handle = [&](int code, const char* payload)
    { controller.actions().handleMessage(VQMessage(code, 0, 0, new String(payload), nullptr)); };
    handle(BrowserController::ONERROR, "lost");
    ASSERT_TRUE(controller.state().connection.connectionErrorShown);
    handle(BrowserController::ONCONNECTED, R"({"socket":"other"})");
    EXPECT_EQ(controller.state().connection.socketId, String(CharPointer_UTF8("s-\xc3\xa9")));
    EXPECT_TRUE(controller.state().connection.connectionErrorShown);
    handle(BrowserController::ONCONNECTED, R"({"id":"c10","socket":"s2"})");
    EXPECT_EQ(controller.state().connection.socketId, "s2");
    EXPECT_FALSE(controller.state().connection.connectionErrorShown);
}

TEST_F(SessionTest, SentEventsCarryTheEnvelopeWithTheirKeysInByteOrder)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    // The greeting's user event names this user.
    ASSERT_TRUE(runLoopUntil([&] { return controller.identity().userId == "u1"; }, 3000));
    // The page on view, whose load announces it (and leaves the lobby) before what is counted.
    controller.pageHooks().pageFinishedLoading("http://127.0.0.1/main", "Main");
    int64_t seen = 0;
    ASSERT_TRUE(runLoopUntil([&] { return !framesSince(seen, "Url").empty(); }, 3000));
    controller.getMainComponent()->setAddressText("http://127.0.0.1/welcome");

    controller.actions().handleMessage(VQMessage(BrowserController::SENDURL, 0, 0, nullptr, nullptr));
    JsonObject note;
    note["id"] = "mine";
    note["currenturl"] = "elsewhere";
    note["Z"] = 1;
    controller.actions().sendMessage("Note", note, "/vq");
    controller.sendPayload("StoreBlock", "raw|text", "/vq");
    controller.sendBlock("Block", 1, 2, 3, 4, 5, "ab", "/vq");

    // The session and the user are the ones the server's greeting named.
    const std::string envelope = R"("currentsession":"sess1","currenturl":"http://127.0.0.1/welcome")";
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "Url", "{" + envelope + R"(,"href":"http://127.0.0.1/main","id":"Url","userid":"u1","username":"ann"})" },
        { "Note", R"({"Z":1,)" + envelope + R"(,"id":"Note","userid":"u1","username":"ann"})" },
        { "StoreBlock", "raw|text" },
        { "Block", R"({"d":"ab","e":5,"h":4,"id":3105,"sid":"sess1","w":3,"x":1,"y":2})" },
    };
    // Leaving the lobby also asks for an update of the shares later; it is not counted.
    std::vector<std::pair<std::string, std::string>> sent;
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            for (auto& frame : framesSince(seen, {}))
                if (frame.first != "Update")
                    sent.push_back(std::move(frame));
            return sent.size() >= expected.size();
        },
        3000));
    EXPECT_EQ(sent, expected);
}

TEST_F(SessionTest, MovesDuringAShareAreHeldBackToOneFramePerTick)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));

    controller.actions().sendMouse(1.0f, 1.0f, "move", false, 0, 0, 0);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Mouse").size() == 1; }, 3000)) << "no share: sent at once";

    // A share's start runs the sender and its 50 ms tick.
    controller.screenSync().sender().startSync(SYNC_DESKTOP, Image(), {});
    for (int i = 0; i < 10; ++i)
        controller.actions().sendMouse((float) i, 2.0f, "move", false, 0, 0, 0);
    runLoopFor(4 * BrowserController::syncTimerIntervalMs);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Mouse").size() == 2; }, 3000));

    controller.actions().sendMouse(20.0f, 3.0f, "move", false, 0, 0, 0);
    controller.actions().sendMouse(21.0f, 3.0f, "down", false, 0, 0, 0);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Mouse").size() == 4; }, 3000));
    runLoopFor(4 * BrowserController::syncTimerIntervalMs);

    std::vector<std::pair<double, int>> sent;
    for (const auto& [event, data] : framesOf("Mouse"))
    {
        auto payload = JSON::parse(String(data));
        sent.emplace_back((double) payload["x"], payload.hasProperty("n") ? (int) payload["n"] : -1);
    }
    const std::vector<std::pair<double, int>> expected = { { 1, 0 }, { 9, 0 }, { 20, 0 }, { 21, 2 } };
    EXPECT_EQ(sent, expected);
}

TEST_F(SessionTest, NothingIsSentWhileTheConnectionIsClosed)
{
    auto& controller = makeController();
    JsonObject payload;
    payload["a"] = 1;
    controller.actions().sendMessage("Note", payload, "/vq");
    EXPECT_EQ(payload.size(), 1u) << "no envelope added";
    controller.actions().sendMouse(1, 1, "down", false, 0, 0, 0);
    controller.sendPayload("GetBlock", "x", "/vq");
    controller.sendBlock("Block", 0, 0, 1, 1, 0, "a", "/vq");
    controller.actions().handleMessage(VQMessage(BrowserController::SENDURL, 0, 0, nullptr, nullptr));

    ASSERT_TRUE(signIn(controller, "ann"));
    controller.shutdown(true);
    ASSERT_TRUE(runLoopUntil([&] { return !controller.isConnected(); }, 3000));
    controller.actions().sendMessage("Note", payload, "/vq");
    runLoopFor(100);
    EXPECT_TRUE(framesOf({}).empty());
    EXPECT_TRUE(controller.actions().getCookies().isEmpty());
}

TEST_F(SessionTest, ADroppedConnectionShutsDownAndConnectsAgainFiveSecondsLater)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    const auto navigations = browserOf(controller).navigations;

    peer->pushFault("reset", firstConnection(*peer));
    // "Exception", then DISCONNECTFROMSOCKET with a reconnect: the session is shut down and the
    // progress bar shows while the reconnect waits.
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().connection.socketId.isEmpty(); }, 3000));
    EXPECT_TRUE(controller.state().connection.connectionErrorShown);
    const auto cookies = controller.actions().getCookies();
    EXPECT_TRUE(cookies.contains("tavesk.sid=sid-ann"));
    EXPECT_TRUE(controller.getMainComponent()->isProgressBarShown());
    EXPECT_FALSE(controller.isConnected());
    EXPECT_EQ(PostDelay::pendingCount(), 1);

    ASSERT_TRUE(runLoopUntil([&] { return controller.state().connection.socketId == "s2"; }, 8000));
    EXPECT_EQ(opens(), 2);
    EXPECT_FALSE(controller.state().connection.connectionErrorShown);
    EXPECT_EQ(controller.parts().socketClient.findConnection("/vq")->registeredEvents().size(), 27u);
    // The reconnect carries the session's cookie text again, so no page is opened to get it back.
    const auto sent = cookiesOfOpens();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_NE(sent[1].find("tavesk.sid=sid-ann"), std::string::npos);
    EXPECT_EQ(browserOf(controller).navigations, navigations);
}

TEST_F(SessionTest, MalformedPayloadsOfEveryEventAreLoggedAndIgnored)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));

    // Through the connection: every event name at once with values that are no payload objects.
    std::string frame = "{";
    for (const auto* name : serverEventNames)
        if (String(name) != "Exception")
            frame += std::string(frame.size() > 1 ? "," : "") + "\"" + name + "\":[1,{\"socket\":2}]";
    peer->pushText(frame + "}");

    // Straight to the handler: texts that do not parse, parse to no object or carry odd values.
    const String deep = String::repeatedString("[", 100000);
    const String texts[] = { {},
                             "not json",
                             "{",
                             "[]",
                             "42",
                             "\"text\"",
                             "{\"socket\":",
                             deep,
                             "{\"socket\":1e999,\"time\":-99999999999999999999}",
                             "{\"a\":\"\\ud800\"}" };
    for (int code = BrowserController::firstServerEvent; code <= BrowserController::lastServerEvent; ++code)
        if (code != BrowserController::ONERROR)
            for (const auto& text : texts)
                controller.actions().handleMessage(VQMessage(code, 0, 0, new String(text), nullptr));
    controller.actions().handleMessage(VQMessage(BrowserController::ONSTOPSYNC, 1, 1, nullptr, nullptr));

    runLoopFor(200);
    ASSERT_TRUE(controller.isConnected());
    // A page's load still announces it.
    controller.pageHooks().pageFinishedLoading("http://127.0.0.1/after", "After");
    EXPECT_TRUE(runLoopUntil([&] { return framesOf("Url").size() == 1; }, 3000));
}

TEST_F(SessionTest, TwoClientsSeeEachOtherJoinAndEachOthersPages)
{
    // The server's greeting keeps the log on.
    peer->loadScenario(R"({"vq":{"relay":true,"debugging":1}})");
    LineLog log;
    auto& ann = makeController();
    auto& bob = makeController();
    ASSERT_TRUE(signIn(ann, "ann"));
    ASSERT_TRUE(signIn(bob, "bob"));
    // Each is told of the other's joining.
    EXPECT_TRUE(runLoopUntil([&] { return log.contains({ "User: ", "\"join\"", "\"name\":\"bob\"" }); }, 3000));
    EXPECT_TRUE(log.contains({ "User: ", "\"join\"", "\"name\":\"ann\"" }));

    ann.pageHooks().pageFinishedLoading("http://127.0.0.1/welcome", "Welcome");
    bob.pageHooks().pageFinishedLoading("http://127.0.0.1/files", "Files");
    EXPECT_TRUE(runLoopUntil(
        [&]
        {
            return log.contains({ "Url: ", "\"href\":\"http://127.0.0.1/welcome\"", "\"user\":\"ann\"" })
                   && log.contains({ "Url: ", "\"href\":\"http://127.0.0.1/files\"", "\"user\":\"bob\"" });
        },
        3000));
}

// Accepting the notice that the page view runs on the second engine: the system's chromium,
// once installed, takes over the page view; without it the user is told how to install it.
TEST_F(SessionTest, TheSecondEnginesNoticeOffersTheSystemsChromium)
{
    auto& controller = makeController();
    auto* main = controller.getMainComponent();
    TemporaryFile emptyFolder;
    emptyFolder.getFile().createDirectory();
    {
        tavesk::test::ScopedEnvironment hidden("PATH", emptyFolder.getFile().getFullPathName().toRawUTF8());
        controller.postMessage(new VQMessage(USINGINTERNETEXPLORER, 0, 0, nullptr, nullptr));
        AlertWindow* box = nullptr;
        ASSERT_TRUE(runLoopUntil(
            [&]
            {
                box = dynamic_cast<AlertWindow*>(ModalComponentManager::getInstance()->getModalComponent(0));
                return box != nullptr;
            },
            5000));
        EXPECT_EQ(box->getName(), "Acme");
        EXPECT_EQ(main->getBrowserComponent(), nullptr);
        box->exitModalState(0);
    }
    emptyFolder.getFile().deleteRecursively();

    if (!WebBrowserComponent::isPrimaryEngineAvailable("92.0.902.0"))
        GTEST_SKIP() << "chromium is not installed";
    MainApp::getApp().replaceConfiguration(std::make_shared<const Configuration>(
        R"({"brand":"Acme","version":"3.124","edgever":"92.0.902.0","fqdn":")" + site() + R"("})"));
    controller.postMessage(new VQMessage(USINGINTERNETEXPLORER, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return main->getBrowserComponent() != nullptr; }, 20000));
    EXPECT_TRUE(main->getBrowserComponent()->isWebView2Chosen());
    EXPECT_FALSE(main->getBrowserComponent()->isUsingInternetExplorer());
}
