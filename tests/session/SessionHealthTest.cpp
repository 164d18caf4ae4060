// The connection's health against the peer: round-trip levels, the server's "Disconnect" and
// "Error", leaving a session and connecting again.
#include "support/RunningAppServices.h"
#include "SessionFixture.h"

#include "core/PostDelay.h"
#include "ui/CustomBubbleMessage.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::LineLog;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;
using tavesk::test::waitLimit;

namespace
{
AlertWindow* shownAlert()
{
    for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<AlertWindow*>(Desktop::getInstance().getComponent(i)))
            return alert;
    return nullptr;
}

// Waits for the level the next event sets, whatever it was before.
int nextLevel(const std::function<void()>& send)
{
    MainApp::getApp().setConnectionLevel(-1);
    send();
    runLoopUntil([] { return MainApp::getApp().getConnectionLevel() != -1; }, 3000);
    return MainApp::getApp().getConnectionLevel();
}
} // namespace

TEST(SessionLevelTest, RoundTripsGradeFromFiveToZero)
{
    const std::pair<int64, int> cases[] = {
        { 0, 5 },
        { 39999, 5 },
        { 40000, 4 },
        { 79999, 4 },
        { 80000, 3 },
        { 159999, 3 },
        { 160000, 2 },
        { 319999, 2 },
        { 320000, 1 },
        { 639999, 1 },
        { 640000, 0 },
        { 2147483647, 0 },
        { std::numeric_limits<int64>::max(), 0 },
        // The wall clock stepped back.
        { -1, 5 },
    };
    for (const auto& [microseconds, level] : cases)
        EXPECT_EQ(sessionwire::connectionLevelFor(microseconds), level) << microseconds;
}

TEST_F(SessionTest, PongTimesSetTheLevel)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));

    // The server's own answer to a ping, with a scripted time.
    peer->loadScenario(R"({"vq":{"relay":true,"pongtime":150000}})");
    EXPECT_EQ(nextLevel([&] { controller.sendPayload("Ping", "{}", "/vq"); }), 3);

    // Times that do not fit 32 bits, or no integer at all, are the slowest, not the best.
    const std::pair<const char*, int> pushed[] = {
        { R"({"time":39999})", 5 },
        { R"({"time":640000})", 0 },
        { R"({"time":4294967296039})", 0 },
        { R"({"time":1e300})", 0 },
    };
    // Captured by copy: clang before 16 cannot capture a structured binding.
    for (const auto& [payload, level] : pushed)
        EXPECT_EQ(nextLevel([&, payload = payload] { peer->pushText(std::string(R"({"Pong":)") + payload + "}"); }),
                  level)
            << payload;

    // A pong without a time changes nothing.
    MainApp::getApp().setConnectionLevel(2);
    peer->pushText(R"({"Pong":{"late":1}})");
    peer->pushText(R"({"Error":"after"})");
    ASSERT_TRUE(runLoopUntil([&] { return controller.parts().bubble.getText() == "after"; }, 3000));
    EXPECT_EQ(MainApp::getApp().getConnectionLevel(), 2);
}

TEST_F(SessionTest, ConnectedMeasuresTheRoundTripWithoutOverflow)
{
    // The controller's wall clock, moved on or back from the system's after the connection opened.
    const auto shift = std::make_shared<std::atomic<int64>>(0);
    auto& controller = makeController([shift] { return Time::currentTimeMillis() + shift->load(); });
    ASSERT_TRUE(signIn(controller, "ann"));
    const std::pair<int64, int> cases[] = {
        // Forty minutes ago: its milliseconds times a thousand no longer fit 32 bits.
        { -40 * 60 * 1000, 0 },
        { -20000, 0 },
        // The clock stepped back.
        { 60000, 5 },
    };
    for (const auto& [offsetMs, level] : cases)
    {
        // The controller keeps the connect time as 32 bits of the wall clock, which wrap.
        shift->store(-offsetMs);
        // A greeting that does not parse still measures.
        EXPECT_EQ(nextLevel([&] { peer->pushText(R"({"Connected":"not an object"})"); }), level) << offsetMs;
    }
    EXPECT_EQ(controller.state().connection.socketId, "s1");
}

// The server greets a connection the moment it opens, and that greeting may reach the message
// thread before the connect's own report: the time it is measured from is taken on the connect's
// thread, before the connection receives.
TEST_F(SessionTest, TheGreetingIsMeasuredFromTheOpeningWhateverArrivesFirst)
{
    auto& controller = makeController();
    const auto before = (uint32) Time::currentTimeMillis();
    // The sign-in's cookies, and the connect they ask for handled at once, without the loop; the
    // connect time is still the 0 of a controller that never connected.
    controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid", "sid-ann");
    controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid.sig", "sig-ann");
    controller.actions().handleMessage(VQMessage(BrowserController::CONNECTTOSOCKET, 0, 0, nullptr, nullptr));

    // The message thread handles nothing until the connection is open.
    const auto deadline = Time::getMillisecondCounter() + (uint32) waitLimit(5000);
    while (!controller.isConnected() && Time::getMillisecondCounter() < deadline)
        Thread::sleep(5);
    ASSERT_TRUE(controller.isConnected());
    const auto opened = (uint32) controller.state().connection.connectTime.load();
    EXPECT_LE(opened - before, (uint32) Time::currentTimeMillis() - before) << "taken when the connection opened";

    ASSERT_TRUE(runLoopUntil([&] { return controller.state().connection.socketId == "s1"; }, 5000));
    EXPECT_EQ((uint32) controller.state().connection.connectTime.load(), opened);
}

TEST_F(SessionTest, ServerErrorTextIsShownInTheBubble)
{
    LineLog log;
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    MainApp::setDebugging(true);
    peer->pushText(R"({"Error":"Session is full"})");
    ASSERT_TRUE(runLoopUntil([&] { return controller.parts().bubble.getText() == "Session is full"; }, 3000));
    EXPECT_EQ(controller.parts().bubble.getArrowSize(), 0.0f);
    EXPECT_TRUE(log.contains({ "SocketController::ONSERVERERROR - error message: Session is full" }));
    EXPECT_TRUE(controller.isConnected());
}

TEST_F(SessionTest, UnforcedDisconnectConnectsAgainAndOneForThisSocketSignsOut)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    auto& app = MainApp::getApp();

    // For another socket: only the toolbar and the level.
    ASSERT_TRUE(joined(controller, "ann"));
    app.setConnectionLevel(4);
    peer->pushText(R"({"Disconnect":{"socket":"s77"}})");
    ASSERT_TRUE(runLoopUntil([&] { return app.getConnectionLevel() == 0; }, 3000));
    EXPECT_TRUE(controller.isInSession());
    EXPECT_TRUE(runLoopUntil([&] { return !controller.getMainComponent()->getToolbarButton(5)->isEnabled(); }, 2000));

    // For this socket: out of the session and on to the sign-out page; the connection stays.
    peer->pushText(R"({"Disconnect":{"socket":"s1"}})");
    ASSERT_TRUE(runLoopUntil([&] { return browserOf(controller).lastAddress == site() + "/signout"; }, 3000));
    EXPECT_FALSE(controller.isInSession());
    EXPECT_TRUE(controller.isConnected());

    // "force" false, for any socket: the connection is closed and opened again at once.
    peer->pushText(R"({"Disconnect":{"force":false,"socket":"s77"}})");
    // Connects are at least five seconds apart: this one waits for the sign-in's to be that old.
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().connection.socketId == "s2"; }, 8000));
    EXPECT_EQ(opens(), 2);
    EXPECT_TRUE(controller.isConnected());
    EXPECT_FALSE(controller.getMainComponent()->isProgressBarShown());
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST_F(SessionTest, ForcedDisconnectOfThisSocketEndsTheProgram)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));

    peer->pushText(R"({"Disconnect":{"force":true,"socket":"s9"}})");
    runLoopFor(300);
    EXPECT_TRUE(controller.isConnected());
    EXPECT_EQ(shownAlert(), nullptr);

    peer->pushText(R"({"Disconnect":{"force":true,"socket":"s1"}})");
    ASSERT_TRUE(runLoopUntil([&] { return shownAlert() != nullptr; }, 3000));
    EXPECT_EQ(shownAlert()->getName(), "Acme - Server error");
    EXPECT_EQ(shownAlert()->getNumButtons(), 1);
    EXPECT_TRUE(runLoopUntil([&] { return !controller.isConnected(); }, 3000));
    EXPECT_TRUE(controller.actions().getCookies().isEmpty());
    EXPECT_EQ(MainApp::getApp().getConnectionLevel(), 0);

    // The box's button quits: the program is marked as closing.
    shownAlert()->exitModalState(1);
    ASSERT_TRUE(runLoopUntil([] { return MainApp::getApp().isClosing(); }, 3000));

    const std::pair<const char*, const char*> texts[] = {
        { R"({"force":true})", "The server has terminated the app.\r\n\r\nAcme will now exit." },
        { R"({"force":true,"message":"Your account was closed. "})", "Your account was closed. Acme will now exit." },
    };
    for (const auto& [payload, text] : texts)
        EXPECT_EQ(sessionwire::serverExitText(serverevents::readDisconnect(JSON::parse(payload)), "Acme"), text);
}

TEST_F(SessionTest, RepeatedExceptionsStartOneReconnect)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    MainApp::getApp().setConnectionLevel(5);
    for (int i = 0; i < 2; ++i)
        controller.actions().handleMessage(VQMessage(BrowserController::ONERROR, 0, 0, new String("reset"), nullptr));
    EXPECT_EQ(PostDelay::pendingCount(), 1);
    EXPECT_EQ(MainApp::getApp().getConnectionLevel(), 0);
    EXPECT_EQ(controller.parts().bubble.getText(),
              "Your internet connection has failed.\r\nRetrying communication with the server. . .");
}

TEST_F(SessionTest, AStormOfExceptionsAndUnforcedDisconnectsReconnectsOnceInFiveSeconds)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    const auto navigations = browserOf(controller).navigations;
    for (int i = 0; i < 30; ++i)
    {
        peer->pushText(i % 2 == 0 ? R"({"Exception":"hostile"})" : R"({"Disconnect":{"force":false}})");
        runLoopFor(100);
    }
    runLoopFor(1500);
    // Within the 4.5 s: the sign-in's connect and at most one more.
    EXPECT_LE(opens(), 2);
    EXPECT_LE(browserOf(controller).navigations, navigations + 1);
}

TEST_F(SessionTest, ConnectingRunsBesideTheMessageLoopAndEndsAtItsDeadline)
{
    // Counts the ticks of a 20 ms timer that come while the connect waits, before its deadline
    // cuts it. The deadline is a timer of the message loop as well, and of two timers due the one
    // due first is called first, so a connect beside the loop lets the ticker through at least
    // once before the cut; one that held the loop until it was cut lets none.
    struct Ticker : Timer
    {
        Ticker(BrowserController& c, const LineLog& l) : controller(c), log(l) {}
        void timerCallback() override
        {
            if (controller.state().connection.connecting && !log.contains({ "no connection within" }))
                ++ticksBeforeTheCut;
        }
        BrowserController& controller;
        const LineLog& log;
        int ticksBeforeTheCut = 0;
    };
    BrowserController::setConnectDeadlineForTests(1500);
    for (const char* upgrade : { "silent", "trickle" })
    {
        SCOPED_TRACE(upgrade);
        LineLog log;
        peer->reset();
        // The server holds its answer to the upgrade back: "silent" for ten minutes, "trickle" for
        // some 13 s at a byte each 100 ms.
        peer->loadScenario(std::string(R"({"vq":{"relay":true,"delayms":100,"upgrade":")") + upgrade + "\"}}");
        auto& controller = makeController();
        Ticker ticker(controller, log);
        ticker.startTimer(20);
        controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid", "sid-ann");
        controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid.sig", "sig-ann");
        ASSERT_TRUE(runLoopUntil(
            []
            {
                auto* box = shownAlert();
                return box != nullptr && box->getDescription().contains("Cannot communicate with the server.");
            },
            8000));
        EXPECT_TRUE(log.contains({ "SocketConnect: no connection within 1500 ms" }));
        EXPECT_GT(ticker.ticksBeforeTheCut, 0);
        EXPECT_FALSE(controller.isConnected());
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runLoopFor(20);
    }
    BrowserController::setConnectDeadlineForTests(10000);
}

TEST_F(SessionTest, LeavingEndsTheShareAfterWhatWasQueuedAndBeforeTheClose)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    auto& app = MainApp::getApp();
    auto* syncButton = controller.getMainComponent()->getToolbarButton(BrowserController::SYNC);

    controller.actions().handleMessage(VQMessage(BrowserController::JOINEDSESSION, 0, 0, nullptr, nullptr));
    // The display's share, started as its menu choice starts it.
    controller.actions().handleMessage(VQMessage(BrowserController::STARTSYNCSEND, SYNC_DESKTOP, 0, nullptr, nullptr));
    ASSERT_TRUE(controller.screenSync().sender().isSending());
    ASSERT_TRUE(syncButton->getToggleState());
    ASSERT_NE(app.getStatusFlags() & 0x80, 0);
    controller.actions().handleMessage(VQMessage(BrowserController::ONBOOKMARKS, 0, 0,
                                                 new String(R"({"add":"http://127.0.0.1/a","title":"A"})"), nullptr));
    controller.notes().getNotes().create(StickyNotes::newUuid(), "Note", false, nullptr, nullptr,
                                         &tavesk::test::RunningAppServices::instance());
    // This user is the session's author, and a share runs to join.
    ASSERT_TRUE(joined(controller, "ann"));
    controller.actions().handleMessage(
        VQMessage(BrowserController::ONUSER, 0, 0,
                  new String(R"({"author":")" + controller.identity().userId + R"(","syncavailable":true})"), nullptr));
    ASSERT_EQ(controller.state().sync.syncType, SYNC_DESKTOP);

    JsonObject last;
    for (int i = 0; i < 20; ++i)
        controller.actions().sendMessage("Note", last, "/vq");
    controller.shutdown(true);

    ASSERT_TRUE(runLoopUntil([&] { return !controller.isConnected(); }, 3000));
    EXPECT_FALSE(controller.screenSync().sender().isSending());
    EXPECT_FALSE(syncButton->getToggleState());
    EXPECT_EQ(app.getStatusFlags() & 0x80, 0);
    EXPECT_TRUE(controller.state().members.bookmarks.getAllKeys().isEmpty());
    EXPECT_TRUE(controller.notes().getNotes().isEmpty());
    EXPECT_FALSE(controller.isInSession() || controller.state().members.isAuthor
                 || controller.state().sync.syncAvailable);
    EXPECT_EQ(controller.state().sync.syncType, 4);
    EXPECT_FALSE(controller.getMainComponent()->getToolbarButton(5)->isEnabled());

    // On the wire: the share's start, every event queued before, then the share's end, then the
    // close; the share's own frames between them are not looked at.
    ASSERT_TRUE(peer->waitFor([](const auto& e) { return e.template optValue<std::string>("type", "") == "closed"; }));
    std::vector<std::string> wire;
    const auto journal = peer->journal();
    for (unsigned i = 0; i < journal->size(); ++i)
    {
        const auto entry = journal->getObject(i);
        if (entry->optValue<std::string>("type", "") != "frame")
            continue;
        if (entry->has("event"))
        {
            if (const auto event = entry->getValue<std::string>("event");
                event == "StartSync" || event == "Note" || event == "StopSync")
                wire.push_back(event);
        }
        else if (entry->optValue<int>("opcode", 0) == 8)
            wire.push_back("CLOSE");
    }
    std::vector<std::string> expected { "StartSync" };
    expected.insert(expected.end(), 20, "Note");
    expected.push_back("StopSync");
    expected.push_back("CLOSE");
    EXPECT_EQ(wire, expected);
}

TEST_F(SessionTest, LeavingWithoutForceNeedsAConnectionAndReconnectDoesNot)
{
    auto& controller = makeController();
    ASSERT_TRUE(joinAs(controller, "ann"));
    BrowserController::syncItemChosenCallback(SYNC_DESKTOP, &controller);
    ASSERT_TRUE(runLoopUntil([&] { return controller.screenSync().sender().isSending(); }, 5000));
    controller.leaveSession(false);
    EXPECT_TRUE(controller.isInSession());
    EXPECT_TRUE(controller.screenSync().sender().isSending());
    EXPECT_EQ(controller.state().sync.syncType, SYNC_DESKTOP);

    // A socket the server named, and the notice of a failed connection without the disconnect
    // the error asks for.
    const auto handle = [&](int code, const char* payload)
    { controller.actions().handleMessage(VQMessage(code, 0, 0, new String(payload), nullptr)); };
    handle(BrowserController::ONCONNECTED, R"({"id":"c0","socket":"old"})");
    handle(BrowserController::ONERROR, "lost");
    PostDelay::cancel(BrowserController::DISCONNECTFROMSOCKET);
    ASSERT_EQ(controller.state().connection.socketId, "old");
    ASSERT_TRUE(controller.state().connection.connectionErrorShown);
    controller.reconnect();
    EXPECT_TRUE(controller.state().connection.socketId.isEmpty());
    EXPECT_FALSE(controller.state().connection.connectionErrorShown);
    EXPECT_TRUE(controller.getMainComponent()->isProgressBarShown());
    // The connect is asked for at once.
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().connection.socketId.isNotEmpty(); }, 5000));
    EXPECT_EQ(opens(), 1);
}

TEST_F(SessionTest, TheConnectFailureBoxRetriesOrCloses)
{
    auto& controller = makeController();
    BrowserController::connectErrorCallback(1, &controller);
    EXPECT_TRUE(controller.getMainComponent()->isProgressBarShown());
    EXPECT_EQ(PostDelay::pendingCount(), 1);
    EXPECT_FALSE(MainApp::getApp().isClosing());

    BrowserController::connectErrorCallback(0, &controller);
    ASSERT_TRUE(runLoopUntil([] { return MainApp::getApp().isClosing(); }, 3000));
}
