// Screen sync in the session: the sync events a client acts on, the messages that start, stop and
// resize a share, the SYNC button's menu and its answers, and members sharing, viewing, leaving and
// joining late through the test peer's relay.
#include "MemberFixture.h"

#include "core/PostDelay.h"
#include "framework/ButtonColours.h"
#include "framework/Monitors.h"
#include "support/MenuDescription.h"
#include "support/PrivateDisplay.h"
#include "support/TestXClient.h"
#include "ui/CustomBubbleMessage.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::describe;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::runsOnPrivateDisplay;
using tavesk::test::TestXClient;

namespace
{
constexpr const char* sharedPage = "https://example.test/page";
constexpr const char* otherPage = "https://example.test/other";

const String shareGeometry = R"("id":4,"flags":1,"width":300,"height":200,"blockwidth":128,"blockheight":128)";

class SyncSessionTest : public tavesk::test::MemberSessionTest
{
protected:
    static void event(BrowserController& controller, int code, const String& payload)
    {
        controller.actions().handleMessage(VQMessage(code, 0, 0, new String(payload), nullptr));
    }
    static void post(BrowserController& controller, int id, int param1 = 0, int param2 = 0)
    {
        controller.actions().handleMessage(VQMessage(id, param1, param2, nullptr, nullptr));
    }

    // A member of the session whose address bar shows the address.
    BrowserController& memberOn(const String& name, const String& address)
    {
        auto& controller = member(name);
        controller.getMainComponent()->setAddressText(address);
        return controller;
    }

    // How many of the event's frames the peer has had from the member.
    static int framesFrom(const std::string& event, const String& user, const String& with = {})
    {
        int count = 0;
        for (const auto& [name, data] : framesOf(event))
        {
            const String text(data);
            count += text.contains("\"username\":\"" + user + "\"") && text.contains(with) ? 1 : 0;
        }
        return count;
    }

    static bool syncButtonOn(BrowserController& controller)
    {
        return controller.getMainComponent()->getToolbarButton(BrowserController::SYNC)->getToggleState();
    }
};
} // namespace

TEST_F(SyncSessionTest, AShareReachesTheMembersOnItsPageAndEitherSideEndsIt)
{
    auto& ann = memberOn("ann", sharedPage);
    auto& bob = memberOn("bob", sharedPage);
    auto& cem = memberOn("cem", otherPage);
    MainApp::getApp().setSetting("prompts", 1);

    startShare(ann);
    ASSERT_TRUE(runLoopUntil(
        [&] { return bob.screenSync().receiver().receiveStarted() && cem.state().sync.syncAvailable; }, 5000));
    EXPECT_EQ(bob.state().sync.syncParameters.width, 128);
    // The viewer asks for the blocks; the member on another page is told and may join.
    EXPECT_TRUE(runLoopUntil([&] { return framesFrom("Update", "bob", "\"block\"") == 1; }, 2000));
    EXPECT_FALSE(cem.screenSync().receiver().receiveStarted());
    EXPECT_EQ(cem.parts().bubble.getText(), "ann has started a sync session!");
    const auto* annsPage = [&]() -> const ParticipantPage*
    {
        for (const auto* entry : cem.state().members.participantPages)
            if (entry->name == "ann")
                return entry;
        return nullptr;
    }();
    ASSERT_NE(annsPage, nullptr);
    EXPECT_EQ(annsPage->url, sharedPage);
    EXPECT_EQ(annsPage->syncing, 1);
    // The sharer hears that a viewer started: every block goes out again.
    EXPECT_TRUE(runLoopUntil([&] { return ann.screenSync().tickState().captureRequested; }, 2000));

    // The viewer steps out into standby from the menu, and comes back from it.
    BrowserController::syncItemChosenCallback(BrowserController::syncStateChoice, &bob);
    ASSERT_TRUE(runLoopUntil([&] { return !bob.screenSync().receiver().receiveStarted(); }, 2000));
    EXPECT_TRUE(bob.screenSync().receiver().isSuspended());
    EXPECT_TRUE(bob.state().sync.syncAvailable);
    EXPECT_TRUE(bob.parts().bubble.getText().startsWith("Entering Sync Standby."));
    EXPECT_TRUE(runLoopUntil([&] { return framesFrom("SyncStopped", "bob") == 1; }, 2000));
    EXPECT_TRUE(ann.screenSync().sender().isSending());

    // Joining late: the relay announces the running share again, and the member goes to its page.
    for (auto* late : { &bob, &cem })
    {
        const auto menu = describe(late->makeSyncMenu());
        EXPECT_EQ(menu[0], "-3 Join in-progess sync");
        BrowserController::syncItemChosenCallback(BrowserController::syncStateChoice, late);
        EXPECT_EQ(late->state().page.lastActionText, "Join in-progess sync");
    }
    ASSERT_TRUE(runLoopUntil(
        [&] { return bob.screenSync().receiver().receiveStarted() && cem.screenSync().receiver().receiveStarted(); },
        5000));
    EXPECT_FALSE(cem.state().connection.joinRequested);
    EXPECT_TRUE(runLoopUntil([&] { return browserOf(cem).lastAddress == sharedPage; }, 2000));
    EXPECT_TRUE(runLoopUntil([&] { return framesFrom("Update", "cem", "\"block\"") == 1; }, 2000));

    // The sharer ends it: both views close and nothing is left to join.
    EXPECT_EQ(describe(ann.makeSyncMenu())[0], "-3 End sync");
    BrowserController::syncItemChosenCallback(BrowserController::syncStateChoice, &ann);
    ASSERT_TRUE(runLoopUntil(
        [&] { return !bob.screenSync().receiver().receiveStarted() && !cem.screenSync().receiver().receiveStarted(); },
        5000));
    EXPECT_FALSE(ann.screenSync().sender().isSending());
    EXPECT_EQ(framesFrom("StopSync", "ann"), 1);
    for (auto* viewer : { &bob, &cem })
    {
        EXPECT_FALSE(viewer->state().sync.syncAvailable);
        EXPECT_FALSE(viewer->screenSync().receiver().isSuspended());
    }
}

TEST_F(SyncSessionTest, StartSyncIsTakenOnlyWhenWholeAndForThisClient)
{
    struct Case
    {
        const char* what;
        String payload;
        bool receives;
        bool announced;
    };
    const String here = R"(,"currenturl":")" + String(sharedPage) + "\"";
    const String elsewhere = R"(,"currenturl":")" + String(otherPage) + R"(","username":"ann")";
    const Case cases[] = {
        { "this page", "{" + shareGeometry + R"(,"offsetx":0,"offsety":0)" + here + "}", true, false },
        { "another page", "{" + shareGeometry + R"(,"offsetx":0,"offsety":0)" + elsewhere + "}", false, true },
        { "a desktop on another page",
          "{" + shareGeometry.replace("\"flags\":1", "\"flags\":3") + R"(,"offsetx":0,"offsety":0)" + elsewhere + "}",
          true, false },
        { "no offsety", "{" + shareGeometry + R"(,"offsetx":0)" + here + "}", false, false },
        { "no width", "{" + shareGeometry.replace("\"width\":300,", "") + R"(,"offsetx":0,"offsety":0)" + here + "}",
          false, false },
        { "width 0", "{" + shareGeometry.replace("300", "0") + R"(,"offsetx":0,"offsety":0)" + here + "}", false,
          false },
        { "width 2^31", "{" + shareGeometry.replace("300", "2147483648") + R"(,"offsetx":0,"offsety":0)" + here + "}",
          false, false },
        { "not an object", "[1,2]", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& controller = makeController();
        controller.getMainComponent()->setAddressText(sharedPage);
        event(controller, BrowserController::ONSTARTSYNC, c.payload);
        runLoopFor(20);
        EXPECT_EQ(controller.screenSync().receiver().receiveStarted(), c.receives);
        EXPECT_EQ(controller.state().sync.syncAvailable, c.announced);
        controller.screenSync().receiver().StopSync();
    }

    // Offsets ask for the whole picture again half a second later; none do not.
    for (const bool offset : { false, true })
    {
        auto& controller = makeController();
        controller.getMainComponent()->setAddressText(sharedPage);
        controller.share().setPauseLocked(true);
        event(controller, BrowserController::ONSTARTSYNC,
              "{" + shareGeometry + R"(,"offsetx":)" + String(offset ? 40 : 0) + R"(,"offsety":0)" + here + "}");
        ASSERT_TRUE(controller.screenSync().receiver().receiveStarted());
        runLoopFor(700);
        EXPECT_EQ(controller.share().isPauseLocked(), !offset);

        // A "Resize" with a key missing or a size refused keeps the last geometry.
        event(controller, BrowserController::ONRESIZE, R"({"flags":1,"width":640,"height":480})");
        event(controller, BrowserController::ONRESIZE,
              R"({"flags":1,"width":0,"height":480,"blockwidth":128,"blockheight":128,"offsetx":0,"offsety":0,)"
              R"("viewportw":0,"viewporth":0})");
        EXPECT_EQ(controller.state().sync.syncParameters.width, 300);
        event(controller, BrowserController::ONRESIZE,
              R"({"flags":1,"width":640,"height":480,"blockwidth":128,"blockheight":128,"offsetx":0,"offsety":0,)"
              R"("viewportw":640,"viewporth":480})");
        EXPECT_EQ(controller.state().sync.syncParameters.width, 640);
        EXPECT_EQ(controller.state().sync.syncParameters.id, 4);
        EXPECT_EQ(controller.screenSync().receiver().getBlockCount(), 20);
        controller.screenSync().receiver().StopSync();
    }
}

TEST_F(SyncSessionTest, StopSyncEndsTheSideItIsFor)
{
    auto& ann = member("ann");
    post(ann, BrowserController::STARTSYNCSEND, SYNC_DESKTOP);
    ASSERT_TRUE(ann.screenSync().sender().isSending());
    event(ann, BrowserController::ONUSER, R"({"syncavailable":true})");
    // A stop from the server ends the viewer's side on a sharer too, which leaves nothing to join;
    // this client's own share goes on, of the same type.
    event(ann, BrowserController::ONSTOPSYNC, "{}");
    EXPECT_TRUE(ann.screenSync().sender().isSending());
    EXPECT_EQ(ann.state().sync.syncType, SYNC_DESKTOP);
    EXPECT_FALSE(ann.state().sync.syncAvailable);
    // The program's own stop, while not viewing, ends the share.
    ann.actions().handleMessage(VQMessage(BrowserController::ONSTOPSYNC, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return !ann.screenSync().sender().isSending(); }, 2000));
    EXPECT_TRUE(runLoopUntil([&] { return framesFrom("StopSync", "ann") == 1; }, 2000));

    // Standby with its hint, which names the configured join item.
    MainApp::getApp().replaceConfiguration(
        std::make_shared<const Configuration>(R"({"brand":"Acme","fqdn":")" + site() + R"(","menuitems":[)"
                                              + String::repeatedString("\"\",", 32) + R"("Rejoin"]})"));
    auto& bob = makeController();
    auto* main = bob.getMainComponent();
    main->setBounds(0, 0, 800, 600);
    main->addToDesktop(0);
    main->setVisible(true);
    startView(bob, SYNC_BROWSER);
    ASSERT_TRUE(bob.screenSync().receiver().receiveStarted());
    auto* syncButton = main->getToolbarButton(BrowserController::SYNC);
    // Where the main window's layout puts it (without a main window nothing lays the toolbar out).
    syncButton->setBounds(600, 30, 90, 28);
    framework::setStandby(*syncButton, true);
    bob.actions().handleMessage(VQMessage(BrowserController::ONSTOPSYNC, 1, 1, nullptr, nullptr));
    EXPECT_FALSE(bob.screenSync().receiver().receiveStarted());
    EXPECT_TRUE(bob.screenSync().receiver().isSuspended());
    EXPECT_TRUE(bob.state().sync.syncAvailable);
    EXPECT_EQ(bob.state().sync.syncType, 4);
    EXPECT_FALSE(framework::isStandby(*syncButton));
    const auto& hint = bob.parts().bubble;
    EXPECT_EQ(hint.getText(), "Entering Sync Standby.\n\nSelect \"Rejoin\" on the menu to reload.");
    // The view is gone: the hint is at the window's content, whole inside its top.
    ASSERT_TRUE(hint.isShowing());
    EXPECT_TRUE(main->getScreenBounds().contains(hint.getScreenBounds())) << hint.getScreenBounds().toString();
    EXPECT_EQ(hint.getScreenY(), main->getScreenY());
    EXPECT_EQ(hint.getScreenBounds().getCentreX(), main->getScreenBounds().getCentreX());
    main->removeFromDesktop();

    // The server's stop of the share in standby leaves nothing to join.
    event(bob, BrowserController::ONSTOPSYNC, R"({"username":"ann"})");
    EXPECT_FALSE(bob.screenSync().receiver().isSuspended());
    EXPECT_FALSE(bob.state().sync.syncAvailable);
}

TEST_F(SyncSessionTest, StartAndStopAreSequenced)
{
    auto& ann = member("ann");
    ann.makeSyncMenu();
    post(ann, BrowserController::STARTSYNCSEND, SYNC_DESKTOP);
    ASSERT_TRUE(ann.screenSync().sender().isSending());
    ASSERT_EQ(ann.state().sync.syncSourceName, "Desktop sync");

    // A source chosen while sharing: the share stops now and the new one starts 100 ms later.
    post(ann, BrowserController::STARTSYNCSEND, SYNC_DESKTOP);
    runLoopFor(30);
    EXPECT_FALSE(ann.screenSync().sender().isSending());
    EXPECT_TRUE(ann.state().sync.syncSourceName.isEmpty());
    EXPECT_TRUE(runLoopUntil([&] { return framesFrom("StopSync", "ann") == 1; }, 2000));
    EXPECT_TRUE(runLoopUntil([&] { return ann.state().sync.syncSourceName == "Desktop sync"; }, 1000));
    EXPECT_TRUE(ann.screenSync().sender().isSending());
    post(ann, BrowserController::STOPSYNCSEND);
    ASSERT_FALSE(ann.screenSync().sender().isSending());

    // A stop with nothing running (the engine ended the share on its own) still puts the button,
    // the status and the state back.
    post(ann, BrowserController::STARTSYNCSEND, SYNC_DESKTOP);
    ASSERT_TRUE(ann.screenSync().sender().isSending());
    ann.screenSync().sender().closeServer(true);
    event(ann, BrowserController::ONUSER, R"({"syncavailable":true})");
    auto* mainComponent = ann.getMainComponent();
    mainComponent->getToolbarButton(BrowserController::SYNC)->setToggleState(true, dontSendNotification);
    mainComponent->getToolbarButton(4)->setVisible(false);
    MainApp::getApp().setStatusFlags(0x80 | 0x4);
    ASSERT_EQ(ann.state().sync.syncType, SYNC_DESKTOP);
    ASSERT_TRUE(ann.state().sync.syncAvailable);
    post(ann, BrowserController::STOPSYNCSEND);
    EXPECT_FALSE(syncButtonOn(ann));
    EXPECT_TRUE(mainComponent->getToolbarButton(4)->isVisible());
    EXPECT_EQ(MainApp::getApp().getStatusFlags(), 0x4);
    EXPECT_EQ(ann.state().sync.syncType, 4);
    EXPECT_FALSE(ann.state().sync.syncAvailable);
    EXPECT_TRUE(ann.state().sync.syncSourceName.isEmpty());

    // During markup the share waits for markup to end, and starts from the markup controller's
    // request; source 0 is never started again that way.
    for (const int source : { 2, 0 })
    {
        SCOPED_TRACE(source);
        mainComponent->setBounds(0, 0, 400, 300);
        mainComponent->setAddressText(sharedPage);
        event(ann, BrowserController::ONDRAW, R"({"state":"enabled","currenturl":")" + String(sharedPage) + "\"}");
        ASSERT_TRUE(runLoopUntil([&] { return ann.markup().getDrawController().isDrawing(); }, 2000));
        post(ann, BrowserController::STARTSYNCSEND, source);
        EXPECT_TRUE(ann.state().sync.syncSourceName.isEmpty());
        EXPECT_TRUE(runLoopUntil([&] { return !ann.markup().getDrawController().isDrawing(); }, 1000));
        runLoopFor(300);
        EXPECT_EQ(ann.state().sync.syncSourceName, source == 2 ? "Browser sync" : "");
        ModalComponentManager::getInstance()->cancelAllModalComponents();
        post(ann, BrowserController::STOPSYNCSEND);
    }
}

TEST_F(SyncSessionTest, ResizeRebuildsTheShareInTheDisplaysLogicalPixels)
{
    framework::Monitor monitor;
    monitor.totalArea = monitor.userArea = { 0, 0, 2400, 1800 };
    monitor.scale = 1.5f;
    monitor.isMain = true;
    const framework::ScopedMonitors monitors({ monitor });

    auto& ann = member("ann");
    // Not sharing: nothing is started.
    ann.share().resizeShare({ 0, 0, 1200, 900 }, false);
    ASSERT_TRUE(handlePosted());
    EXPECT_FALSE(ann.screenSync().sender().isSending());

    // The share rebuilt on the area of that resize.
    startShare(ann);
    post(ann, BrowserController::RESIZESYNC);
    EXPECT_TRUE(ann.screenSync().sender().isSending());
    EXPECT_TRUE(ann.screenSync().isTimerRunning());
    ASSERT_TRUE(runLoopUntil([&] { return framesFrom("Resize", "ann") == 1; }, 2000));
    EXPECT_EQ(framesFrom("Resize", "ann", R"("width":800)"), 1);
    EXPECT_EQ(framesFrom("Resize", "ann", R"("height":600)"), 1);
    EXPECT_EQ(framesFrom("StopSync", "ann"), 0);

    // An area with no pixel at that scale has nothing to capture: the share waits for the next
    // resize, with no problem reported (the fixture fails on one).
    tavesk::test::LineLog log;
    ann.share().resizeShare({ 0, 0, 1, 1 }, false);
    ASSERT_TRUE(handlePosted());
    EXPECT_TRUE(log.contains({ "RESIZESYNC - nothing to capture" }));
    EXPECT_TRUE(ann.screenSync().sender().isSending());
    EXPECT_TRUE(ann.screenSync().isTimerRunning());
    runLoopFor(100);
    EXPECT_EQ(framesFrom("Resize", "ann"), 1);
}

TEST_F(SyncSessionTest, TheSyncMenuFollowsTheState)
{
    MainApp::getApp().replaceConfiguration(std::make_shared<const Configuration>(R"({"brand":""})"));
    auto& controller = makeController();
    // The program's own part of the menu: the windows of other programs on the display follow it.
    const auto ownPart = [](StringArray items, int count)
    {
        items.removeRange(count, items.size());
        return items;
    };
    const auto menu = [&] { return ownPart(describe(controller.makeSyncMenu()), 6); };
    // Idle with nothing to join: every source offered, the brand (empty here) before " sync".
    EXPECT_EQ(menu(),
              (StringArray { "-3 Join in-progess sync (off)", "--", "1 Netsync", "2  sync", "3 Desktop sync", "--" }));
    EXPECT_EQ(ownPart(controller.state().sync.syncSources, 4),
              (StringArray { "", "Netsync", "Browser sync", "Desktop sync" }));

    // The server tells that a share runs to join, and later that none does.
    controller.actions().handleMessage(
        VQMessage(BrowserController::ONUSER, 0, 0, new String(R"({"syncavailable":true})"), nullptr));
    EXPECT_EQ(menu(), (StringArray { "-3 Join in-progess sync", "--", "1 Netsync (off)", "2  sync (off)",
                                     "3 Desktop sync (off)", "--" }));
    controller.actions().handleMessage(
        VQMessage(BrowserController::ONUSER, 0, 0, new String(R"({"syncavailable":false})"), nullptr));

    startView(controller, SYNC_DOCUMENT);
    controller.screenSync().receiver().setSuspended(true);
    EXPECT_EQ(describe(controller.makeSyncMenu())[0], "-3 Standby [x]");
    controller.screenSync().receiver().StopSync();

    post(controller, BrowserController::STARTSYNCSEND, SYNC_DESKTOP);
    ASSERT_TRUE(controller.screenSync().sender().isSending());
    EXPECT_EQ(menu(), (StringArray { "-3 End sync", "--", "1 Netsync (off)", "2  sync (off)",
                                     "3 Desktop sync [x] (off)", "--" }));
}

TEST_F(SyncSessionTest, MenuChoicesStartShareOrJoin)
{
    auto& ann = member("ann");
    ann.makeSyncMenu();
    MainApp::getApp().setSetting("prompts", 0);
    // On screen, so that the program's own window can be shared; no page is shown, so its share waits.
    ann.getMainComponent()->setBounds(0, 0, 400, 300);
    struct Case
    {
        int result;
        const char* lastAction;
        const char* sourceName;
    };
    // A window's choice shares what the menu listed under its id: on a desktop that other
    // programs share with the test, the third window of the list, else nothing.
    const String thirdWindow = ann.state().sync.syncSources[BrowserController::firstWindowChoice + 2];
    for (const auto& c : { Case { 1, "Netsync", "Netsync" }, Case { 2, " sync", "Browser sync" },
                           Case { 3, "Desktop sync", "Desktop sync" }, Case { 6, "Syncing", nullptr } })
    {
        SCOPED_TRACE(c.result);
        BrowserController::syncItemChosenCallback(c.result, &ann);
        EXPECT_EQ(ann.state().page.lastActionText, c.lastAction);
        ASSERT_TRUE(handlePosted());
        EXPECT_EQ(ann.state().sync.syncSourceName, c.sourceName != nullptr ? String(c.sourceName) : thirdWindow);
        // Each choice from idle: a share that started ends, and one that waits gives up.
        post(ann, BrowserController::STOPSYNCSEND);
        ASSERT_TRUE(runLoopUntil([&] { return !ann.share().isStartWaiting(); }, 5000));
        runLoopFor(150);
        ModalComponentManager::getInstance()->cancelAllModalComponents();
    }

    // Nothing running anywhere: the join is asked for and stays asked until a share starts.
    BrowserController::syncItemChosenCallback(BrowserController::syncStateChoice, &ann);
    EXPECT_TRUE(runLoopUntil([&] { return framesFrom("Update", "ann", R"("type":"sync")") == 1; }, 2000));
    runLoopFor(100);
    EXPECT_TRUE(ann.state().connection.joinRequested);

    // Viewing (and, oddly, sharing too): only the viewer's standby runs, without a hint.
    startView(ann, SYNC_BROWSER);
    ASSERT_TRUE(ann.screenSync().receiver().receiveStarted());
    startShare(ann);
    const auto bubble = ann.parts().bubble.getText();
    BrowserController::syncItemChosenCallback(BrowserController::syncStateChoice, &ann);
    ASSERT_TRUE(runLoopUntil([&] { return !ann.screenSync().receiver().receiveStarted(); }, 1000));
    EXPECT_TRUE(ann.screenSync().receiver().isSuspended());
    EXPECT_TRUE(ann.screenSync().sender().isSending());
    EXPECT_EQ(ann.parts().bubble.getText(), bubble);
    BrowserController::syncItemChosenCallback(0, &ann);
    BrowserController::syncItemChosenCallback(2, nullptr);
}

TEST_F(SyncSessionTest, AStartThatWaitsIsCalledOffByAStopOrAnotherChoice)
{
    auto& ann = member("ann");
    ann.makeSyncMenu();
    // On screen, so that the main window can be shared; no page is shown, so the page's share waits.
    ann.getMainComponent()->setBounds(0, 0, 400, 300);
    auto* modal = ModalComponentManager::getInstance();

    // Stopped while it waits: no later try starts it, and no "Sync Error" comes when the tries
    // would have run out.
    post(ann, BrowserController::STARTSYNCSEND, SYNC_DOCUMENT);
    ASSERT_TRUE(ann.share().isStartWaiting());
    post(ann, BrowserController::STOPSYNCSEND);
    EXPECT_FALSE(ann.share().isStartWaiting());
    runLoopFor((SessionShare::maxStartRetries + 5) * 100);
    EXPECT_FALSE(ann.share().isStartWaiting());
    EXPECT_FALSE(ann.screenSync().sender().isSending());
    EXPECT_TRUE(ann.state().sync.syncSourceName.isEmpty());
    EXPECT_EQ(modal->getNumModalComponents(), 0);

    // Another choice while it waits: the main window's share that starts is not ended for the
    // page's share that no longer waits.
    post(ann, BrowserController::STARTSYNCSEND, SYNC_DOCUMENT);
    ASSERT_TRUE(ann.share().isStartWaiting());
    post(ann, BrowserController::STARTSYNCSEND, SYNC_BROWSER);
    ASSERT_TRUE(ann.screenSync().sender().isSending());
    runLoopFor(500);
    EXPECT_TRUE(ann.screenSync().sender().isSending());
    EXPECT_EQ(ann.state().sync.syncType, SYNC_BROWSER);
    EXPECT_EQ(ann.state().sync.syncSourceName, "Browser sync");
    post(ann, BrowserController::STOPSYNCSEND);
    modal->cancelAllModalComponents();
}

TEST_F(SyncSessionTest, PauseNextFrameAndKeyboardActOnTheirSideOnly)
{
    // The keys are typed into a window of the display: on one of its own.
    if (!runsOnPrivateDisplay())
        return;
    auto& viewer = makeController();
    startView(viewer, SYNC_BROWSER);
    event(viewer, BrowserController::ONPAUSE, R"({"state":"enabled"})");
    EXPECT_TRUE(runLoopUntil([&] { return viewer.screenSync().receiver().isSuspended(); }, 1000));
    event(viewer, BrowserController::ONPAUSE, R"({"state":"disabled"})");
    EXPECT_FALSE(viewer.screenSync().receiver().isSuspended());
    // A resume right behind the pause, before the pause took hold, leaves the view running.
    event(viewer, BrowserController::ONPAUSE, R"({"state":"enabled"})");
    event(viewer, BrowserController::ONPAUSE, R"({"state":"disabled"})");
    runLoopFor(100);
    EXPECT_FALSE(viewer.screenSync().receiver().isSuspended());
    // Markup holds the pause: a "Pause" leaves the view running.
    viewer.share().setPauseLocked(true);
    event(viewer, BrowserController::ONPAUSE, R"({"state":"enabled"})");
    runLoopFor(50);
    EXPECT_FALSE(viewer.screenSync().receiver().isSuspended());
    viewer.share().setPauseLocked(false);

    // A pause that arrives as the view ends leaves no standby behind.
    event(viewer, BrowserController::ONPAUSE, R"({"state":"enabled"})");
    event(viewer, BrowserController::ONSTOPSYNC, "{}");
    runLoopFor(50);
    EXPECT_FALSE(viewer.screenSync().receiver().isSuspended());

    auto& sharer = makeController();
    startShare(sharer);
    auto* draw = sharer.getMainComponent()->getToolbarButton(4);
    draw->setVisible(false);
    event(sharer, BrowserController::ONNEXTFRAME, R"({"capture":true})");
    EXPECT_TRUE(sharer.screenSync().tickState().captureRequested);
    EXPECT_FALSE(draw->isVisible());
    event(sharer, BrowserController::ONNEXTFRAME, R"({"start":true,"capture":false})");
    EXPECT_FALSE(sharer.screenSync().tickState().captureRequested);
    EXPECT_TRUE(draw->isVisible());

    // "Keyboard": a viewer's action name is typed on the sharer as this machine's chord ("back"
    // is Alt and Left) into the window in front; a viewer takes no keys. (The viewer's view is in
    // its main component, which is not on the screen: the window in front keeps the focus.)
    startView(viewer, SYNC_DOCUMENT);
    TestXClient client({ 200, 150, 300, 200 });
    ASSERT_TRUE(client.isReady());
    post(sharer, BrowserController::STOPSYNCSEND);
    post(sharer, BrowserController::STARTSYNCSEND, SYNC_DESKTOP);
    ASSERT_TRUE(sharer.screenSync().sender().isSending());
    const auto keys = [&] { return client.events({ "KeyPress", "KeyRelease" }); };
    event(viewer, BrowserController::ONKEYBOARD, R"({"key":"back"})");
    // While the share is paused (here for a resize under way) no key is typed: it would go to
    // whatever has the focus meanwhile.
    sharer.share().resizeShare(sharer.share().getCaptureRect(), false);
    ASSERT_TRUE(sharer.share().isSendPaused());
    event(sharer, BrowserController::ONKEYBOARD, R"({"key":"back"})");
    runLoopFor(200);
    EXPECT_EQ(keys(), StringArray());
    // A new start ends the pause.
    post(sharer, BrowserController::STOPSYNCSEND);
    post(sharer, BrowserController::STARTSYNCSEND, SYNC_DESKTOP);
    ASSERT_FALSE(sharer.share().isSendPaused());
    event(sharer, BrowserController::ONKEYBOARD, R"({"key":"back"})");
    ASSERT_TRUE(TestXClient::waitFor([&] { return keys().size() >= 4; }));
    runLoopFor(200);
    EXPECT_EQ(keys(), StringArray({ "KeyPress Alt_L", "KeyPress Left", "KeyRelease Left", "KeyRelease Alt_L" }));
    viewer.screenSync().receiver().StopSync();
}

TEST_F(SyncSessionTest, ClipboardTextCrossesOnceWithoutEchoOrWipe)
{
    // The clipboard is the display's: another test's copy meanwhile would be taken for the user's.
    if (!runsOnPrivateDisplay())
        return;
    SystemClipboard::copyTextToClipboard("mine");
    auto& viewer = memberOn("bob", sharedPage);
    event(viewer, BrowserController::ONSTARTSYNC,
          "{" + shareGeometry + R"(,"offsetx":0,"offsety":0,"currenturl":")" + String(sharedPage) + "\"}");
    ASSERT_TRUE(viewer.screenSync().receiver().receiveStarted());
    // A start neither wipes the user's clipboard nor sends it.
    viewer.screenSync().timerCallback();
    EXPECT_EQ(SystemClipboard::getTextFromClipboard(), "mine");

    struct Case
    {
        const char* what;
        String payload;
    };
    const String huge = String::repeatedString("x", 10 * 1024 * 1024);
    const Case cases[] = {
        { "the sharer's text", R"({"syncsender":"from ann"})" },
        { "a viewer's text, on a viewer", R"({"syncreceiver":"from cem"})" },
        { "an empty text", R"({"syncsender":""})" },
        { "10 MB", R"({"syncsender":")" + huge + "\"}" },
        { "neither key", R"({"text":"x"})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        event(viewer, BrowserController::ONCLIPBOARD, c.payload);
        EXPECT_EQ(SystemClipboard::getTextFromClipboard(), "from ann");
        EXPECT_EQ(viewer.screenSync().tickState().clipboardText, "from ann");
        // What came from the session is not sent back.
        viewer.screenSync().timerCallback();
    }

    // The user's next copy goes to the session, once.
    SystemClipboard::copyTextToClipboard("typed");
    viewer.screenSync().timerCallback();
    viewer.screenSync().timerCallback();
    EXPECT_TRUE(runLoopUntil([&] { return framesFrom("Clipboard", "bob") == 1; }, 2000));
    runLoopFor(100);
    EXPECT_EQ(framesFrom("Clipboard", "bob"), 1);
    EXPECT_EQ(framesFrom("Clipboard", "bob", R"("syncreceiver":"typed")"), 1);

    // While a camera, draw or sync window lies minimised the viewer keeps its copies to itself;
    // what it copied meanwhile stays unsent after the restore, and stays on its clipboard.
    auto* views = viewer.getMainComponent()->getViewHost();
    ASSERT_NE(views, nullptr);
    views->windowMinimisationChanged(true);
    SystemClipboard::copyTextToClipboard("while minimised");
    viewer.screenSync().timerCallback();
    views->windowMinimisationChanged(false);
    viewer.screenSync().timerCallback();
    EXPECT_EQ(SystemClipboard::getTextFromClipboard(), "while minimised");
    SystemClipboard::copyTextToClipboard("restored");
    viewer.screenSync().timerCallback();
    EXPECT_TRUE(runLoopUntil([&] { return framesFrom("Clipboard", "bob") == 2; }, 2000));
    runLoopFor(100);
    EXPECT_EQ(framesFrom("Clipboard", "bob", R"("syncreceiver":"restored")"), 1);
    EXPECT_EQ(framesFrom("Clipboard", "bob", R"("syncreceiver":"while minimised")"), 0);

    // The sharer takes only the viewers' texts.
    auto& sharer = makeController();
    startShare(sharer);
    event(sharer, BrowserController::ONCLIPBOARD, R"({"syncsender":"echo"})");
    EXPECT_EQ(SystemClipboard::getTextFromClipboard(), "restored");
    event(sharer, BrowserController::ONCLIPBOARD, R"({"syncreceiver":"from bob"})");
    EXPECT_EQ(SystemClipboard::getTextFromClipboard(), "from bob");
}
