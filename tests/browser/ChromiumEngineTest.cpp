// The DevTools engine against the installed chromium and the test peer's pages.
#include "BrowserTestSupport.h"

#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "peer/TestPeer.h"
#include "devtools/ChromiumProcess.h"
#include "devtools/WebViewRuntime.h"
#include "platform/TempFiles.h"
#include "platform/UserAgent.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace juce;
using tavesk::test::RecordingBrowser;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
// Fixed places let the tests aim by coordinates: (50, 25) lies in the input, which spans 10 to 210
// by 10 to 40, and (50, 120) in the link, 10 to 210 by 100 to 140. A form with one text field is
// sent by the return key alone, so it needs no button.
const char* const formPage =
    "<!DOCTYPE html><html><head><title>Form</title></head><body style='margin:0'>"
    "<form action='/main'><input name='q' style='position:absolute;left:10px;top:10px;width:200px;height:30px'></form>"
    "<a href='/chat' target='_blank' style='position:absolute;left:10px;top:100px;width:200px;height:40px;display:block'>chat</a>"
    "</body></html>";
// The three blocks fill the 400 by 300 view exactly: red top left, blue top right, green across
// the lower half.
const char* const colourPage =
    "<!DOCTYPE html><html><head><title>Colours</title></head><body style='margin:0'>"
    "<div style='position:absolute;left:0;top:0;width:200px;height:150px;background:#ff0000'></div>"
    "<div style='position:absolute;left:200px;top:0;width:200px;height:150px;background:#0000ff'></div>"
    "<div style='position:absolute;left:0;top:150px;width:400px;height:150px;background:#00ff00'></div></body></html>";
// The answer can be read from outside as the title: "yes" when confirm returns true, "no" when it
// returns false.
const char* const confirmPage =
    "<!DOCTYPE html><html><head><title>Ask</title></head><body>"
    "<script>setTimeout(function(){ document.title = confirm('Proceed?') ? 'yes' : 'no'; }, 50);</script></body></html>";

// The peer, the data folder and one browser process are shared by the suite through static
// pointers, while each test gets a view of its own from SetUp. Tests therefore share the profile
// and the peer's journal, and one that counts requests calls resetPeer first.
class ChromiumEngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without chromium the peer stays null, which is the sign SetUp skips on.
        if (devtools::findChromiumExecutable() == File())
            return;
        peer = tavesk::test::TestPeer::start().release();
        dataHome = new TemporaryFile();
        // The data folder, the site and the peer's certificate must be in the environment before
        // the browser is asked for below, because a child process gets its environment when it
        // starts.
        dataHome->getFile().createDirectory();
        ::setenv("XDG_DATA_HOME", dataHome->getFile().getFullPathName().toRawUTF8(), 1);
        ::setenv("TAVESK_SITE", peer->httpsUrl().c_str(), 1);
        ::setenv("TAVESK_EXTRA_CA", peer->caFile().c_str(), 1);
        resetPeer();
        // One browser for the suite, as the program has one for all its views.
        browserProcess = new std::shared_ptr<devtools::WebViewEnvironment>(
            devtools::WebViewEnvironment::getShared({ "--disable-gpu" }));
    }

    static void TearDownTestSuite()
    {
        // The browser's reference goes first, while the peer and the profile folder are still
        // there. Deleting null does nothing, so this also holds when the suite was skipped.
        delete browserProcess;
        browserProcess = nullptr;
        delete peer;
        peer = nullptr;
        // Unlike the deletes, this looks through the pointer, which is null when chromium was not
        // found.
        if (dataHome != nullptr)
            dataHome->getFile().deleteRecursively();
        delete dataHome;
        dataHome = nullptr;
    }

    void SetUp() override
    {
        if (peer == nullptr)
            GTEST_SKIP() << "chromium is not installed";
        browser = std::make_unique<RecordingBrowser>();
        ASSERT_TRUE(browser->isWebView2Chosen());
        // The same size as the colour page, so page and view coordinates agree.
        browser->setBounds(0, 0, 400, 300);
        browser->addToDesktop(0);
        browser->setVisible(true);
        // The page view is made asynchronously and arrives only while the message loop runs. Once
        // this holds, a test can use getWebView() without waiting for it again.
        ASSERT_TRUE(runLoopUntil([this] { return engine()->getWebView() != nullptr; }, 20000))
            << engine()->getFailure();
    }

    // Also runs after a skipped SetUp, where there is no browser and the reset does nothing.
    void TearDown() override { browser.reset(); }

    WebBrowserComponent::WebView2* engine() const { return browser->getWebView2(); }
    std::string https(const std::string& path) const { return peer->httpsUrl() + path; }

    bool loaded(const std::string& path, int timeoutMs = 30000)
    {
        // The event is "finished:URL|TITLE" and is compared by its beginning, so the title does
        // not matter. A longer address matches too: "/main" is met by "/main?q=hi", and "/" by any
        // page of the peer. Events of an earlier load count as well unless they are cleared first.
        return runLoopUntil(
            [&]
            {
                for (const auto& e : browser->events)
                    if (e.rfind("finished:" + https(path), 0) == 0)
                        return true;
                return false;
            },
            timeoutMs);
    }

    void browse(const std::string& path, const StringArray& headers = {})
    {
        // Otherwise an earlier load of the same path would end the wait at once. A failed ASSERT
        // below leaves this helper only, not the test that called it.
        browser->events.clear();
        browser->goToURL(https(path), &headers);
        ASSERT_TRUE(loaded(path)) << path;
    }

    MouseEvent mouseAt(float x, float y, ModifierKeys mods, int clicks = 1)
    {
        // The press position equals the current one and the last argument says the mouse was not
        // dragged, so the engine sees a still pointer. Both components are the engine, which makes
        // x and y relative to it.
        auto source = Desktop::getInstance().getMainMouseSource();
        return MouseEvent(source, { x, y }, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, engine(), engine(),
                          Time::getCurrentTime(), { x, y }, Time::getCurrentTime(), clicks, false);
    }

    void click(float x, float y)
    {
        engine()->mouseMove(mouseAt(x, y, {}));
        engine()->mouseDown(mouseAt(x, y, ModifierKeys::leftButtonModifier));
        engine()->mouseUp(mouseAt(x, y, {}));
    }

    // Waits with the message loop running: the engine lets paused requests go on the message thread.
    Poco::JSON::Object::Ptr request(const std::string& path)
    {
        Poco::JSON::Object::Ptr found;
        runLoopUntil(
            [&]
            {
                // A timeout of 0 looks through the journal once without blocking; the waiting is
                // done by the loop around it. A blocking wait here would hold up the very thread
                // that has to let the request go. The path includes the query, as in "/main?q=hi",
                // and the result is null after 20 seconds without a match.
                found = peer->waitFor(
                    [&](const Poco::JSON::Object& e) {
                        return e.optValue<std::string>("type", "") == "request"
                               && e.optValue<std::string>("path", "") == path;
                    },
                    0);
                return found != nullptr;
            },
            20000);
        return found;
    }

    // The box the program shows, once it is up; null when none came.
    static AlertWindow* waitForBox()
    {
        AlertWindow* box = nullptr;
        runLoopUntil(
            [&]
            {
                // Index 0 is the frontmost modal component. The cast gives null both when there is
                // none and when it is something other than an alert box, so the wait goes on in
                // either case.
                box = dynamic_cast<AlertWindow*>(ModalComponentManager::getInstance()->getModalComponent(0));
                return box != nullptr;
            },
            20000);
        return box;
    }

    // Whether a view of its own on that browser loads the page.
    bool loadsInAViewOf(devtools::WebViewEnvironment& environment, const std::string& path)
    {
        std::unique_ptr<devtools::WebViewController> view;
        environment.createController([&](std::unique_ptr<devtools::WebViewController> made, const String&)
                                     { view = std::move(made); });
        // A failed browser ends the wait early instead of using up the 30 seconds; the second test
        // of view then turns that into false.
        if (!runLoopUntil([&] { return view != nullptr || environment.hasFailed(); }, 30000) || view == nullptr)
            return false;
        bool loaded = false;
        // Set before navigate so that no completion is missed. Once true it stays true, so a later
        // failed navigation does not undo a good one.
        view->onNavigationCompleted = [&](bool ok, const String&) { loaded = loaded || ok; };
        view->navigate(https(path));
        return runLoopUntil([&] { return loaded; }, 30000);
    }

    // The peer's reset also forgets the suite's pages.
    static void resetPeer()
    {
        peer->reset();
        // JSON::toString turns each page into a quoted and escaped JSON string, so the markup can
        // be put straight into the scenario text.
        peer->loadScenario(std::string(R"({"pages":{"/form":{"body":)") + JSON::toString(formPage).toStdString()
                           + R"(},"/colours":{"body":)" + JSON::toString(colourPage).toStdString()
                           + R"(},"/ask":{"body":)" + JSON::toString(confirmPage).toStdString() + "}}}");
    }

    static inline tavesk::test::TestPeer* peer = nullptr;
    static inline TemporaryFile* dataHome = nullptr;
    // A reference of the suite's own keeps the browser running between tests, when TearDown has
    // destroyed the last view.
    static inline std::shared_ptr<devtools::WebViewEnvironment>* browserProcess = nullptr;
    std::unique_ptr<RecordingBrowser> browser;
};

TEST_F(ChromiumEngineTest, PaintsThePageColoursFromTheScreencast)
{
    browse("/colours");
    ASSERT_TRUE(runLoopUntil([this] { return engine()->getLastFrame().isValid(); }, 30000));
    // The frame keeps coming after the load; wait until it shows the page at the view's size.
    ASSERT_TRUE(runLoopUntil(
        [this]
        {
            // A blank white page also has red at 255, so green must be low as well before the
            // frame counts as the red block.
            const auto c = engine()->getLastFrame().getPixelAt(50, 50);
            return c.getRed() > 200 && c.getGreen() < 60;
        },
        30000));
    // Taken from the component and not from the frame, so the painting is tested along with the
    // picture received.
    const Image shot = browser->createComponentSnapshot(browser->getLocalBounds());
    struct Spot
    {
        int x, y;
        Colour expected;
    };
    // One point well inside each block. JUCE's Colours::green is the darker 008000, hence the
    // number for pure green, and the tolerance of 40 leaves room for lossy picture coding.
    for (const auto& [x, y, expected] :
         { Spot { 50, 50, Colours::red }, Spot { 300, 50, Colour(0xff0000ff) }, Spot { 100, 250, Colour(0xff00ff00) } })
    {
        const Colour seen = shot.getPixelAt(x, y);
        EXPECT_NEAR(seen.getRed(), expected.getRed(), 40) << x << "," << y;
        EXPECT_NEAR(seen.getGreen(), expected.getGreen(), 40) << x << "," << y;
        EXPECT_NEAR(seen.getBlue(), expected.getBlue(), 40) << x << "," << y;
    }
}

TEST_F(ChromiumEngineTest, TheEnginesAgentBecomesTheAgentOfTheProgramsRequests)
{
    const auto agent = engine()->getWebView()->getUserAgent();
    // The leading space matters: a headless browser names itself "HeadlessChrome/", which does not
    // contain " Chrome/".
    EXPECT_TRUE(agent.contains(" Chrome/")) << agent;
    EXPECT_FALSE(agent.contains("Headless")) << agent;
    EXPECT_EQ(getRequestUserAgent(), agent);
}

TEST_F(ChromiumEngineTest, ReportsNavigationInOrderWithAddressesAndTitles)
{
    browse("/welcome");
    const std::vector<std::string> expected = { "about:" + https("/welcome"), "started:" + https("/welcome"),
                                                "finished:" + https("/welcome") + "|Welcome" };
    // Comparing the whole list checks the order and also that nothing else was reported.
    EXPECT_EQ(browser->events, expected);
    EXPECT_TRUE(browser->lastHeaders.startsWith("[{\"name\": ")) << browser->lastHeaders;

    // A link the user clicks goes the same way, with the new page's own title.
    browser->events.clear();
    browser->goToURL(https("/main"));
    ASSERT_TRUE(loaded("/main"));
    EXPECT_TRUE(browser->has("finished:" + https("/main") + "|Main"));
}

TEST_F(ChromiumEngineTest, RefusedNavigationDoesNotLoad)
{
    browse("/welcome");
    // Empties the journal, so the check at the end sees only requests made from here on.
    resetPeer();
    browser->allow = [](const String& url, bool) { return !url.endsWith("/files"); };
    browser->events.clear();
    browser->goToURL(https("/files"));
    ASSERT_TRUE(runLoopUntil([this] { return browser->has("about:" + https("/files")); }, 20000));
    // A refused load gives no event to wait for. A second, allowed page is loaded instead, and by
    // the time it has finished, a request for the first would have had time to show.
    browser->goToURL(https("/invite"));
    ASSERT_TRUE(loaded("/invite"));
    EXPECT_FALSE(browser->has("started:" + https("/files")));
    const auto journal = peer->journal();
    for (size_t i = 0; i < journal->size(); ++i)
        EXPECT_NE(journal->getObject(static_cast<unsigned>(i))->optValue<std::string>("path", ""), "/files");
}

TEST_F(ChromiumEngineTest, IdentifyingHeaderGoesToTheProductSiteOnly)
{
    resetPeer();
    // Here TAVESK_SITE is still the peer's own address from SetUpTestSuite, so the page belongs to
    // the product site and the header must arrive.
    browse("/welcome", { "X-UA-Custom: ACME v3.124" });
    auto onSite = request("/welcome");
    ASSERT_TRUE(onSite);
    EXPECT_EQ(tavesk::test::TestPeer::headerOf(*onSite, "X-UA-Custom"), "ACME v3.124");
}

TEST_F(ChromiumEngineTest, IdentifyingHeaderStaysOffOtherHosts)
{
    resetPeer();
    browse("/welcome");
    // With the product site under another host name, the same peer is someone else's site.
    const std::string site = "https://localhost:" + std::to_string(peer->port("https"));
    // Changed while the browser is already running, so the test counts on the site being looked up
    // for the navigation and not remembered from the start.
    tavesk::test::ScopedEnvironment elsewhere("TAVESK_SITE", site.c_str());
    const StringArray headers { "X-UA-Custom: ACME v3.124" };
    // The query gives this request a path of its own in the journal, apart from plain "/main".
    browser->goToURL(https("/main?elsewhere"), &headers);
    auto offSite = request("/main?elsewhere");
    ASSERT_TRUE(offSite);
    EXPECT_EQ(tavesk::test::TestPeer::headerOf(*offSite, "X-UA-Custom"), "");
}

TEST_F(ChromiumEngineTest, ReadsAndClearsCookiesAndClearsTheCache)
{
    tavesk::test::LogCapture log;
    browser->goToURL(https("/signin?user=bob"));
    ASSERT_TRUE(loaded("/"));
    browser->events.clear();
    browser->getCookie(https("/"), "tavesk.sid");
    // The event carries the cookie's domain where the question gave a full address.
    ASSERT_TRUE(runLoopUntil([this] { return browser->has("cookie:127.0.0.1|tavesk.sid|sid-bob"); }, 20000));
    EXPECT_TRUE(engine()->m_pendingCookieRequests.empty());

    browser->clearCookies("127.0.0.1");
    browser->clearCache({});
    // Starts as a text that is no answer, so a reply that has not come yet cannot pass for an
    // empty cookie list.
    String remaining = "unknown";
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            // Clearing takes effect some time after the call, so each round asks again and runs
            // the loop for 100 ms to let a reply in. Spaces are removed before comparing, so the
            // spacing of the JSON does not matter.
            engine()->getWebView()->callDevToolsProtocolMethod("Network.getCookies",
                                                               "{\"urls\":[\"" + String(https("/")) + "\"]}",
                                                               [&](bool, const String& result) { remaining = result; });
            runLoopFor(100);
            return remaining.removeCharacters(" ") == "{\"cookies\":[]}";
        },
        20000))
        << remaining;
    // An emptied cache cannot be seen from the page, so the browser's empty answer in the log
    // stands as the proof.
    EXPECT_TRUE(
        runLoopUntil([&] { return log.messages().joinIntoString("\n").contains("clearBrowserCache: {}"); }, 20000));
}

TEST_F(ChromiumEngineTest, BackAndForwardFollowTheHistory)
{
    browse("/welcome");
    browse("/main");
    // The history flags can change after the load is reported as finished, so they are waited for
    // and not read at once.
    ASSERT_TRUE(runLoopUntil([this] { return engine()->m_canGoBack; }, 20000));
    EXPECT_FALSE(engine()->m_canGoForward);
    browser->events.clear();
    browser->goBack();
    ASSERT_TRUE(loaded("/welcome"));
    ASSERT_TRUE(runLoopUntil([this] { return engine()->m_canGoForward; }, 20000));
    browser->events.clear();
    browser->goForward();
    ASSERT_TRUE(loaded("/main"));
}

TEST_F(ChromiumEngineTest, ClickAndTypedTextReachAFormAndNewWindowsAreAsked)
{
    browse("/form");
    // Done after the form has loaded, so the later search finds only what the typed text causes.
    resetPeer();
    // The page shows a pointing hand over its link.
    ASSERT_TRUE(runLoopUntil(
        [this]
        {
            // The cursor shape comes back from the browser after the move, so each round moves
            // again and gives the loop 50 ms.
            engine()->mouseMove(mouseAt(50, 120, {}));
            runLoopFor(50);
            return engine()->getMouseCursor() == MouseCursor(MouseCursor::PointingHandCursor);
        },
        20000));

    click(50, 25);
    // The click has to give the field the focus before the first key is sent, or the text would go
    // nowhere.
    runLoopFor(200);
    for (const char* c = "hi"; *c != 0; ++c)
        engine()->keyPressed(KeyPress(*c, 0, (juce_wchar) *c));
    // Submits the form by GET, which puts the field into the address: "/main?q=hi".
    engine()->keyPressed(KeyPress(KeyPress::returnKey));
    EXPECT_TRUE(request("/main?q=hi"));

    browse("/form");
    browser->allow = [](const String&, bool isNewWindow) { return !isNewWindow; };
    click(50, 120);
    ASSERT_TRUE(runLoopUntil([this] { return browser->has("new:" + https("/chat")); }, 20000));
    // Gives a window opened in spite of the refusal time to report its load, since its absence
    // cannot be waited for.
    runLoopFor(300);
    EXPECT_FALSE(browser->has("started:" + https("/chat")));
}

TEST_F(ChromiumEngineTest, ScriptQuestionsAreAskedInOurOwnBox)
{
    // The page's question holds its load until it is answered, so the box is waited for first: a
    // load finished before the question is asked would be a race with the page's own timer.
    browser->events.clear();
    browser->goToURL(https("/ask"));
    auto* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Tavesk");
    // A result of 1 is the box's yes: confirm returns true and the page sets its title to "yes".
    box->exitModalState(1);
    EXPECT_TRUE(runLoopUntil([this] { return engine()->m_documentTitle == "yes"; }, 20000))
        << engine()->m_documentTitle;
    EXPECT_TRUE(loaded("/ask"));
}

TEST_F(ChromiumEngineTest, PagesLoadThroughTheSystemsProxy)
{
    resetPeer();
    // A browser of its own, on a profile of its own, started with the proxy set.
    TemporaryFile data;
    ASSERT_TRUE(data.getFile().createDirectory());
    // Inside this test the name hides the suite's dataHome. The three settings must be in place
    // before the start below and last until the test ends.
    tavesk::test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.getFile().getFullPathName().toRawUTF8());
    tavesk::test::ScopedEnvironment proxy("https_proxy", peer->proxyUrl().c_str());
    tavesk::test::ScopedEnvironment noProxy("no_proxy", "example.com");
    auto environment = devtools::WebViewEnvironment::start(devtools::findChromiumExecutable(), { "--disable-gpu" });
    ASSERT_TRUE(loadsInAViewOf(*environment, "/welcome")) << environment->getFailure();

    // An https page goes through a proxy as a CONNECT to host and port, so the tunnel's target is
    // the peer's own https address; the peer is both proxy and site.
    const std::string tunnel = "127.0.0.1:" + std::to_string(peer->port("https"));
    EXPECT_TRUE(peer->waitFor(
        [&](const Poco::JSON::Object& e)
        {
            return e.optValue<std::string>("type", "") == "proxy" && e.optValue<std::string>("method", "") == "CONNECT"
                   && e.optValue<std::string>("target", "") == tunnel;
        },
        0));
    environment.reset();
    data.getFile().deleteRecursively();
}

TEST_F(ChromiumEngineTest, ASecondBrowserOnAProfileInUseBrowsesOnATemporaryOne)
{
    // The suite's browser holds the profile, as a first program of the same user would.
    auto second = devtools::WebViewEnvironment::start(devtools::findChromiumExecutable(), { "--disable-gpu" });
    // Read while the browser lives, as the path is needed after the reset to see that the folder
    // went with it. An empty File would mean no temporary profile was made.
    const File temporary = second->getTemporaryProfile();
    ASSERT_NE(temporary, File());
    EXPECT_TRUE(temporary.isAChildOf(platform::privateTempFolder())) << temporary.getFullPathName();
    EXPECT_TRUE(loadsInAViewOf(*second, "/welcome")) << second->getFailure();
    second.reset();
    EXPECT_FALSE(temporary.exists());
}

// Last: it ends the suite's browser.
TEST_F(ChromiumEngineTest, KilledBrowserIsReapedAndTheUserToldWhy)
{
    browse("/welcome");
    tavesk::test::LogCapture log;
    const pid_t pid = engine()->getEnvironment()->getProcessId();
    // Must hold before the kill: a process number of 0 would signal the test's own process group,
    // and -1 every process it may signal.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    // The end is noticed through the message loop, after which the engine has no page view left
    // and the reason is in the log.
    ASSERT_TRUE(runLoopUntil([this] { return engine()->hasFailed(); }, 30000));
    EXPECT_EQ(engine()->getWebView(), nullptr);
    EXPECT_TRUE(log.messages().joinIntoString("\n").contains("the browser process ended"));

    auto* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Tavesk");
    EXPECT_EQ(box->getDescription(), "Tavesk. The web browser has stopped, so pages cannot be shown.\n\nThe browser "
                                     "process was ended by signal 9 (Killed).");
    // Closed here so that no modal box outlives the test. The waitpid below gives -1 only when the
    // child has already been collected.
    box->exitModalState(1);
    // Reaped: no zombie is left of it.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}
} // namespace
