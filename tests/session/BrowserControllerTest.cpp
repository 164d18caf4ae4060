// The controller's lifecycle, message routing and the ownership of what messages carry.
#include "support/RunningAppServices.h"
#include "SessionFixture.h"

#include "core/OutsideText.h"
#include "core/PostDelay.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::LineLog;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;

namespace
{
// An engine that is not ready until told.
class SlowEngine : public AddressOnlyBrowser
{
public:
    // Reads the flag afresh on each call, so a test can change the answer between two runs of the
    // message loop.
    bool isEngineReady() const override { return ready; }
    bool ready = false;
};
} // namespace

// Each row builds its own component and controller, starts it and waits for the single navigation
// that shows which address won.
TEST_F(SessionTest, StartUpOpensTheStartAddressTheFirstRunPageOrTheSite)
{
    struct Case
    {
        const char* startUrl;
        int runOnce;
        const char* maintenance;
        String expected;
    };
    // The first row fills in every source, so it shows that a start address outranks both the
    // maintenance page and the first run. The last two rows differ only in the maintenance
    // address, which replaces the site's own page when it is set.
    const Case cases[] = {
        { "http://127.0.0.1/main", 0, "http://127.0.0.1/down", "http://127.0.0.1/main" },
        { "", 0, "", site() + "/signup" },
        { "", 1, "", site() },
        { "", 1, "http://127.0.0.1/down", "http://127.0.0.1/down" },
    };
    for (const auto& c : cases)
    {
        MainApp::getApp().setSetting("runonce", c.runOnce);
        // The setting and the configuration must be in place before startUp, which chooses the
        // address from them. The row's text is pasted into the JSON unescaped, so a maintenance
        // address must not contain quotes or backslashes.
        MainApp::getApp().replaceConfiguration(std::make_shared<const Configuration>(
            R"({"version":"3.124","fqdn":")" + site() + R"(","maintenance":")" + c.maintenance + R"("})"));
        components.push_back(std::make_unique<MainComponent>(nullptr, &tavesk::test::RunningAppServices::instance()));
        controllers.push_back(std::make_unique<BrowserController>(components.back().get(), c.startUrl,
                                                                  tavesk::test::RunningAppServices::instance()));
        auto& controller = *controllers.back();
        controller.startUp();
        // The message loop has not run since startUp returned, so a navigation counted here would
        // have been made inside the call itself.
        EXPECT_EQ(browserOf(controller).navigations, 0) << "nothing opens before the first delay";
        ASSERT_TRUE(runLoopUntil([&] { return browserOf(controller).navigations == 1; }, 3000)) << c.expected;
        EXPECT_EQ(browserOf(controller).lastAddress, c.expected);
        EXPECT_FALSE(controller.getMainComponent()->isProgressBarShown());
    }
}

TEST_F(SessionTest, FirstRunWaitsForTheEngineButNotForEver)
{
    MainApp::getApp().setSetting("runonce", 0);
    auto& controller = makeController();
    auto engine = std::make_unique<SlowEngine>();
    // The reference is taken before the move, because the pointer is empty afterwards while the
    // engine itself lives on in the component.
    auto& slow = *engine;
    controller.getMainComponent()->setBrowser(std::move(engine));

    controller.startUp();
    EXPECT_TRUE(controller.getMainComponent()->isProgressBarShown());
    runLoopFor(500);
    EXPECT_EQ(slow.navigations, 0);
    slow.ready = true;
    ASSERT_TRUE(runLoopUntil([&] { return slow.navigations == 1; }, 3000));
    EXPECT_EQ(slow.lastAddress, site() + "/signup");

    // An engine that never becomes ready: the last wait lets the page through.
    slow.ready = false;
    // The number carried is the whole timeout divided by the poll interval, that is, the count of
    // polls that uses up the wait. Sending it directly reaches the last poll without sitting
    // through the earlier ones.
    controller.actions().handleMessage(
        VQMessage(BrowserController::FIRSTRUN,
                  BrowserController::engineReadyTimeoutMs / BrowserController::engineReadyPollMs, 0, nullptr, nullptr));
    // The count goes on from the first half of the test, so 2 means one more page was opened
    // although the engine still reports that it is not ready.
    EXPECT_TRUE(runLoopUntil([&] { return slow.navigations == 2; }, 3000));
}

TEST_F(SessionTest, UploadThreadsAreMadeOnlyWhenThereIsSomethingToUpload)
{
    auto& controller = makeController();
    controller.startUp();
    runLoopFor(200);
    EXPECT_FALSE(controller.files().hasUploadPools());
    // Asking for the pool is what creates it, so the check that none exists has to come first. A
    // second call must hand back the same object.
    auto& pool = controller.files().getUploadPool();
    EXPECT_EQ(pool.getNumThreads(), SystemStats::getNumCpus());
    EXPECT_EQ(&controller.files().getUploadPool(), &pool);
    EXPECT_EQ(controller.files().getBlockUploadPool().getNumThreads(), SystemStats::getNumCpus());
}

TEST_F(SessionTest, ShutdownWithoutForceNeedsAConnection)
{
    auto& controller = makeController();
    controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid", "sid-ann");
    controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid.sig", "sig-ann");
    // Two cookies were set but only one delayed call is pending. The checks below use that call to
    // tell whether a shutdown took effect.
    ASSERT_EQ(PostDelay::pendingCount(), 1);

    // This controller never signed in, so the unforced call must leave both the cookies and the
    // delayed call as they were.
    controller.shutdown(false);
    EXPECT_FALSE(controller.actions().getCookies().isEmpty());
    EXPECT_EQ(PostDelay::pendingCount(), 1);

    controller.shutdown(true);
    EXPECT_TRUE(controller.actions().getCookies().isEmpty());
    EXPECT_EQ(PostDelay::pendingCount(), 0);
    EXPECT_EQ(MainApp::getApp().getConnectionLevel(), 0);
}

TEST_F(SessionTest, ServerEventCodesGoToTheEventHandlerAndAllOtherIdsToTheMessages)
{
    LineLog log;
    auto& controller = makeController();
    controller.actions().handleMessage(VQMessage(0x1001A, 0, 0, new String("server says no"), nullptr));
    EXPECT_TRUE(log.contains({ "ONSERVERERROR - error message: server says no" }));
    // A server's endless error text is shown in part, and logged in part.
    controller.actions().handleMessage(
        VQMessage(0x1001A, 0, 0, new String(String::repeatedString("e", 10 << 20)), nullptr));
    EXPECT_LE(controller.parts().bubble.getText().length(), maxNoticeChars + 3);
    EXPECT_TRUE(log.contains({ "(10485760 characters)" }));

    // Ids the controller does not know are left alone: their attachments are not looked at.
    String kept("kept");
    // The attachment is a local variable, so a handler that took ownership of it would free memory
    // that is not on the heap. 0x1001B is the first code after the last server event, 0x1001A.
    for (const int id : { 0, 101, 107, 167, 0x1001B })
        controller.actions().handleMessage(VQMessage(id, 0, 0, &kept, nullptr));
    EXPECT_EQ(kept, "kept");
    EXPECT_FALSE(controller.isConnected());
}

TEST_F(SessionTest, JoiningAndLeavingSetTheSessionStateAndLeavingCanDisconnect)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    auto& app = MainApp::getApp();
    // Joining must clear 0x1000 and set 0x800. The mask 0x1800 covers both bits, so the comparison
    // after joining fails if either is wrong, and after leaving both must be 0.
    app.setStatusFlags(0x1000);

    controller.actions().handleMessage(VQMessage(BrowserController::JOINEDSESSION, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(controller.isInSession());
    EXPECT_EQ(app.getStatusFlags() & 0x1800, 0x800);
    EXPECT_TRUE(controller.getMainComponent()->getToolbarButton(5)->isEnabled());

    // The mark is set by hand so that the check after leaving can show that it was cleared.
    controller.getMainComponent()->getToolbarButton(BrowserController::SYNC)->getProperties().set("standby", true);
    controller.getMainComponent()->setAddressText("http://127.0.0.1/main");
    controller.actions().handleMessage(
        VQMessage(BrowserController::EXITEDSESSION, 1, 0, new String("127.0.0.1/files"), nullptr));
    EXPECT_FALSE(controller.isInSession());
    EXPECT_EQ(app.getStatusFlags() & 0x1800, 0);
    EXPECT_FALSE(controller.getMainComponent()->getToolbarButton(5)->isEnabled());
    EXPECT_FALSE(
        (bool) controller.getMainComponent()->getToolbarButton(BrowserController::SYNC)->getProperties()["standby"]);
    EXPECT_TRUE(controller.getMainComponent()->getAddressHistory().isEmpty());

    // The address given is opened, then the connection is dropped without a reconnect and the
    // site's root page opened.
    ASSERT_TRUE(runLoopUntil([&] { return !controller.isConnected(); }, 3000));
    ASSERT_TRUE(runLoopUntil([&] { return browserOf(controller).lastAddress == site(); }, 3000));
    // The extra time lets a late reconnect or a third navigation show up before the count is
    // checked: one for the address given and one for the root page.
    runLoopFor(200);
    EXPECT_EQ(browserOf(controller).navigations, 2);
    EXPECT_EQ(PostDelay::pendingCount(), 0);
}

TEST_F(SessionTest, EveryMessageFreesWhatItCarries)
{
    auto& controller = makeController();
    Component promptTarget;
    for (const auto& row : appMessageTable)
    {
        // No deleters: the handler alone can free these.
        auto make = [&](Attachment kind) -> void*
        {
            switch (kind)
            {
                case Attachment::text:
                    return new String("127.0.0.1/a text for " + String(row.name));
                case Attachment::bytes:
                    return new MemoryBlock(64, true);
                case Attachment::component:
                    // This one lives on the stack and is only lent: the handler may use it but
                    // must not delete it, unlike the text and the bytes.
                    return &promptTarget;
                case Attachment::none:
                    break;
            }
            return nullptr;
        };
        if (row.data1 == Attachment::none && row.data2 == Attachment::none)
            continue;
        controller.actions().handleMessage(VQMessage(row.id, 0, 0, make(row.data1), make(row.data2)));
    }
    // Messages may have opened modal windows. They are cancelled first and the loop run
    // afterwards, because their callbacks and other posted work need it to finish and free what
    // they hold.
    ModalComponentManager::getInstance()->cancelAllModalComponents();
    runLoopFor(300);
    // The leak check at the end of every test under AddressSanitizer finds what was not freed.
}

// The hash starts at 0 and takes hash * 31 + code point for each character: "ab" gives 97 * 31 +
// 98 = 3105. The two bytes of the fourth text are one code point, 233. Twenty z's outgrow 32 bits,
// so that row pins the wrapped result.
TEST(SessionWireTest, BlockIdsHashTheCodePoints)
{
    const std::pair<const char*, int> cases[] = {
        { "", 0 }, { "a", 97 }, { "ab", 3105 }, { "\xc3\xa9", 233 }, { "zzzzzzzzzzzzzzzzzzzz", 1718487168 }
    };
    for (const auto& [text, hash] : cases)
        EXPECT_EQ(sessionwire::blockHash(String::fromUTF8(text)), hash) << text;
}

TEST(SessionWireTest, IdTablesCoverTheVocabulary)
{
    std::set<int> ids;
    for (const auto& row : appMessageTable)
    {
        // The insertion reports false for an id already present, so two rows sharing an id fail
        // here with the name of the second.
        EXPECT_TRUE(ids.insert(row.id).second) << row.name;
        // The two ranges must stay apart, since handleMessage picks the event handler or the
        // messages by id alone.
        EXPECT_FALSE(isServerEvent(row.id));
    }
    EXPECT_EQ(ids.count(USINGINTERNETEXPLORER), 1u);
    EXPECT_EQ(findAppMessage(107), nullptr);

    // A set drops duplicates, so 27 means that many different codes are registered, as many as
    // there are from 0x10000 to 0x1001A.
    std::set<int> registered(serverEventRegistrationOrder.begin(), serverEventRegistrationOrder.end());
    EXPECT_EQ(registered.size(), 27u);
    EXPECT_STREQ(serverEventName(0x10000), "Exception");
    EXPECT_STREQ(serverEventName(0x10019), "Pong");
    EXPECT_STREQ(serverEventName(0x1001A), "Error");
    EXPECT_FALSE(isServerEvent(0x1001B));
}
