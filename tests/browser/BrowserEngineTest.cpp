// Both browser engines against the test peer's pages: the DevTools engine on the installed
// chromium, and the WebKitGTK engine with chromium hidden from the program (a path without it).
// Where the engines differ as they are meant to, a case says so.
#include "BrowserTestSupport.h"
#include "ScreenPicture.h"

#include "support/LogCapture.h"
#include "peer/TestPeer.h"
#include "browser/WebBrowserPimpl.h"
#include "devtools/ChromiumProcess.h"
#include "devtools/WebKitHelper.h"
#include "devtools/WebViewRuntime.h"
#include "framework/SelectionTextEditor.h"
#include "platform/TempFiles.h"
#include "platform/UserAgent.h"
#include "support/ScopedEnvironment.h"
#include "support/X11Desktop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::RecordingBrowser;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
const char* const formPage =
    "<!DOCTYPE html><html><head><title>Form</title></head><body style='margin:0'>"
    "<form action='/main'><input name='q' style='position:absolute;left:10px;top:10px;width:200px;height:30px'></form>"
    "<a href='/chat' target='_blank' style='position:absolute;left:10px;top:100px;width:200px;height:40px;display:block'>chat</a>"
    "<a onclick=\"window.open('/chat?scripted')\" "
    "style='position:absolute;left:10px;top:160px;width:200px;height:40px;display:block'>script</a>"
    "</body></html>";
const char* const colourPage =
    "<!DOCTYPE html><html><head><title>Colours</title></head><body style='margin:0'>"
    "<div style='position:absolute;left:0;top:0;width:200px;height:150px;background:#ff0000'></div>"
    "<div style='position:absolute;left:200px;top:0;width:200px;height:150px;background:#0000ff'></div>"
    "<div style='position:absolute;left:0;top:150px;width:400px;height:150px;background:#00ff00'></div></body></html>";
const char* const questionsPage =
    "<!DOCTYPE html><html><head><title>Ask</title></head><body>"
    "<script>setTimeout(function(){ document.title = (confirm('Proceed?') ? 'yes' : 'no') + ':' + prompt('Name?', "
    "'guest'); }, 50);</script></body></html>";

// A title of ten million characters, set by the page's script.
const char* const longTitlePage = "<!DOCTYPE html><html><head><title>Long</title></head><body>"
                                  "<script>document.title = 'x'.repeat(10000000);</script></body></html>";

enum class Engine
{
    devtools,
    webkit
};

std::string engineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::devtools ? "DevTools" : "WebKit";
}

// Real input through the X server, as a user gives it.
bool xdotool(const StringArray& arguments)
{
    ChildProcess tool;
    StringArray command { "/usr/bin/xdotool" };
    command.addArray(arguments);
    return tool.start(command, 0) && tool.waitForProcessToFinish(10000) && tool.getExitCode() == 0;
}

class BrowserEngineTest : public ::testing::TestWithParam<Engine>
{
protected:
    static void SetUpTestSuite()
    {
        peer = tavesk::test::TestPeer::start().release();
        dataHome = new TemporaryFile();
        dataHome->getFile().createDirectory();
        emptyPath = new TemporaryFile();
        emptyPath->getFile().createDirectory();
        ::setenv("XDG_DATA_HOME", dataHome->getFile().getFullPathName().toRawUTF8(), 1);
        ::setenv("TAVESK_SITE", peer->httpsUrl().c_str(), 1);
        ::setenv("TAVESK_EXTRA_CA", peer->caFile().c_str(), 1);
        devtools::WebKitHelper::setHelperExecutable(File(TAVESK_WEBKIT_HELPER));
        resetPeer();
    }

    static void TearDownTestSuite()
    {
        delete chromium;
        chromium = nullptr;
        delete peer;
        peer = nullptr;
        for (auto** folder : { &dataHome, &emptyPath })
        {
            (*folder)->getFile().deleteRecursively();
            delete *folder;
            *folder = nullptr;
        }
    }

    void SetUp() override
    {
        if (webkit())
            hidden = std::make_unique<tavesk::test::ScopedEnvironment>(
                "PATH", emptyPath->getFile().getFullPathName().toRawUTF8());
        else if (devtools::findChromiumExecutable() == File())
            GTEST_SKIP() << "chromium is not installed";
        else if (chromium == nullptr)
            // One browser for the suite, as the program has one for all its views.
            chromium = new std::shared_ptr<devtools::WebViewEnvironment>(
                devtools::WebViewEnvironment::getShared({ "--disable-gpu" }, {}));
        // The pointer starts away from the views: a move to where it already is (where a test
        // before left it) would reach no page.
        xdotool({ "mousemove", "1200", "900" });
        browser = show();
        ASSERT_EQ(browser->isUsingInternetExplorer(), webkit());
        ASSERT_EQ(browser->isWebView2Chosen(), !webkit());
    }

    void TearDown() override
    {
        second.reset();
        browser.reset();
        hidden.reset();
    }

    bool webkit() const { return GetParam() == Engine::webkit; }

    std::unique_ptr<RecordingBrowser> show(int x = 0) const
    {
        auto view = std::make_unique<RecordingBrowser>();
        view->setBounds(x, 0, 400, 300);
        view->addToDesktop(0);
        view->setVisible(true);
        EXPECT_TRUE(runLoopUntil([&] { return isReady(*view); }, 20000)) << failureOf(*view);
        return view;
    }

    static bool isReady(const RecordingBrowser& view)
    {
        if (auto* pimpl = view.getPimpl())
            return pimpl->getBrowser() != nullptr;
        return view.getWebView2() != nullptr && view.getWebView2()->getWebView() != nullptr;
    }

    static String failureOf(const RecordingBrowser& view)
    {
        if (auto* pimpl = view.getPimpl())
            return pimpl->getFailure();
        return view.getWebView2() != nullptr ? view.getWebView2()->getFailure() : String("no engine");
    }

    WebBrowserComponent::WebView2* engine() const { return browser->getWebView2(); }
    WebBrowserComponent::Pimpl* pimpl() const { return browser->getPimpl(); }
    std::string https(const std::string& path) const { return peer->httpsUrl() + path; }

    bool loaded(const std::string& path, int timeoutMs = 30000, RecordingBrowser* view = nullptr)
    {
        auto& target = view != nullptr ? *view : *browser;
        return runLoopUntil(
            [&]
            {
                for (const auto& e : target.events)
                    if (e.rfind("finished:" + https(path), 0) == 0)
                        return true;
                return false;
            },
            timeoutMs);
    }

    void browse(const std::string& path, const StringArray& headers = {})
    {
        browser->events.clear();
        browser->goToURL(https(path), &headers);
        ASSERT_TRUE(loaded(path)) << path;
    }

    // A point of the view on the screen, for the X server's input.
    StringArray at(int x, int y) const
    {
        const auto p = browser->localPointToGlobal(Point<int>(x, y));
        return { "mousemove", String(p.x), String(p.y) };
    }

    void click(int x, int y)
    {
        browser->toFront(true);
        auto arguments = at(x, y);
        arguments.addArray(StringArray { "click", "1" });
        ASSERT_TRUE(xdotool(arguments));
        runLoopFor(300);
    }

    // Keys go to the active window. On the display the tests share, a window that another test
    // maps after the view's click takes that from the view: it is asked back before the keys.
    void type(const StringArray& arguments)
    {
        const auto ours = (tavesk::test::X11Desktop::WindowId) browser->getWindowHandle();
        EXPECT_TRUE(runLoopUntil(
            [&]
            {
                if (desktop.activeWindow() == ours)
                    return true;
                desktop.requestActivation(ours);
                runLoopFor(100);
                return false;
            },
            10000))
            << "the view's window did not become the active one";
        ASSERT_TRUE(xdotool(arguments));
    }

    // What the page shows: the engine's painted component, or the embedded window on the screen.
    Colour pixelAt(int x, int y) const
    {
        if (!webkit())
            return browser->createComponentSnapshot(browser->getLocalBounds()).getPixelAt(x, y);
        const auto p = browser->localPointToGlobal(Point<int>(x, y));
        const auto pixels = tavesk::test::screenPixels(p.x, p.y, 1, 1);
        return pixels.empty() ? Colours::transparentBlack : Colour(0xff000000 | pixels[0]);
    }

    // Waits with the message loop running: the engines let paused requests go on the message thread.
    Poco::JSON::Object::Ptr request(const std::string& path)
    {
        Poco::JSON::Object::Ptr found;
        runLoopUntil(
            [&]
            {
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
        // The handle keeps the creation alive until the view arrives.
        const auto creation = environment.createController(
            [&](std::unique_ptr<devtools::WebViewController> made, const String&) { view = std::move(made); });
        if (!runLoopUntil([&] { return view != nullptr || environment.hasFailed(); }, 30000) || view == nullptr)
            return false;
        bool loaded = false;
        view->onNavigationCompleted = [&](bool ok, const String&) { loaded = loaded || ok; };
        view->navigate(https(path));
        return runLoopUntil([&] { return loaded; }, 30000);
    }

    // The peer's reset also forgets the suite's pages.
    static void resetPeer()
    {
        peer->reset();
        peer->loadScenario(std::string(R"({"pages":{"/form":{"body":)") + JSON::toString(formPage).toStdString()
                           + R"(},"/colours":{"body":)" + JSON::toString(colourPage).toStdString()
                           + R"(},"/ask":{"body":)" + JSON::toString(questionsPage).toStdString()
                           + R"(},"/long":{"body":)" + JSON::toString(longTitlePage).toStdString()
                           + R"(},"/moves":{"body":)" + JSON::toString(movingPage()).toStdString() + "}}}");
    }

    // A page with a frame and a picture that goes on to another page by itself.
    static String movingPage()
    {
        return "<!DOCTYPE html><html><head><title>Moves</title></head><body><iframe src='/chat?framed'></iframe>"
               "<img src='/picture.png'><script>setTimeout(function(){ location.href = '/main?moved'; }, 500);"
               "</script></body></html>";
    }

    // The session cookie as a view's engine reports it: the DevTools engine answers later with the
    // cookie's domain and bare value, the second engine at once with the address and "name=value".
    bool reportsSessionCookie(RecordingBrowser& view, const std::string& user)
    {
        view.events.clear();
        const String answer = view.getCookie(https("/"), "tavesk.sid");
        if (webkit())
        {
            const std::string text = "tavesk.sid=sid-" + user;
            return answer == String(text) && view.has("cookie:" + https("/") + "|tavesk.sid|" + text);
        }
        EXPECT_EQ(answer, "");
        return runLoopUntil([&] { return view.has("cookie:127.0.0.1|tavesk.sid|sid-" + user); }, 20000);
    }

    static inline tavesk::test::TestPeer* peer = nullptr;
    static inline TemporaryFile* dataHome = nullptr;
    static inline TemporaryFile* emptyPath = nullptr;
    static inline std::shared_ptr<devtools::WebViewEnvironment>* chromium = nullptr;
    std::unique_ptr<tavesk::test::ScopedEnvironment> hidden;
    std::unique_ptr<RecordingBrowser> browser, second;
    tavesk::test::X11Desktop desktop;
};

INSTANTIATE_TEST_SUITE_P(Engines, BrowserEngineTest, ::testing::Values(Engine::devtools, Engine::webkit), engineName);

TEST_P(BrowserEngineTest, PaintsThePageColours)
{
    browse("/colours");
    struct Spot
    {
        int x, y;
        Colour expected;
    };
    const Spot spots[] = { { 50, 50, Colours::red },
                           { 300, 50, Colour(0xff0000ff) },
                           { 100, 250, Colour(0xff00ff00) } };
    auto near = [](Colour seen, Colour expected)
    {
        return std::abs(seen.getRed() - expected.getRed()) <= 40
               && std::abs(seen.getGreen() - expected.getGreen()) <= 40
               && std::abs(seen.getBlue() - expected.getBlue()) <= 40;
    };
    // A page can reach the screen in parts: its later frames show the whole of it.
    String seen;
    EXPECT_TRUE(runLoopUntil(
        [&]
        {
            seen.clear();
            bool all = true;
            for (const auto& [x, y, expected] : spots)
            {
                const Colour colour = pixelAt(x, y);
                seen << x << "," << y << " " << colour.toDisplayString(false) << "  ";
                all = all && near(colour, expected);
            }
            return all;
        },
        30000))
        << seen;
}

TEST_P(BrowserEngineTest, ReportsNavigationInOrderWithAddressesAndTitles)
{
    browse("/welcome");
    const std::vector<std::string> expected = { "about:" + https("/welcome"), "started:" + https("/welcome"),
                                                "finished:" + https("/welcome") + "|Welcome" };
    EXPECT_EQ(browser->events, expected);
    // Each engine's text form of the request headers.
    EXPECT_TRUE(browser->lastHeaders.startsWith(webkit() ? "{\"" : "[{\"name\": ")) << browser->lastHeaders;

    browser->events.clear();
    browser->goToURL(https("/main"));
    ASSERT_TRUE(loaded("/main"));
    EXPECT_TRUE(browser->has("finished:" + https("/main") + "|Main"));
}

TEST_P(BrowserEngineTest, RefusedNavigationDoesNotLoad)
{
    browse("/welcome");
    resetPeer();
    browser->allow = [](const String& url, bool) { return !url.endsWith("/files"); };
    browser->events.clear();
    browser->goToURL(https("/files"));
    ASSERT_TRUE(runLoopUntil([this] { return browser->has("about:" + https("/files")); }, 20000));
    browser->goToURL(https("/invite"));
    ASSERT_TRUE(loaded("/invite"));
    EXPECT_FALSE(browser->has("started:" + https("/files")));
    const auto journal = peer->journal();
    for (size_t i = 0; i < journal->size(); ++i)
        EXPECT_NE(journal->getObject(static_cast<unsigned>(i))->optValue<std::string>("path", ""), "/files");
}

TEST_P(BrowserEngineTest, IdentifyingHeaderGoesWithTheDocuments)
{
    resetPeer();
    const StringArray headers { "X-UA-Custom: ACME v3.124" };
    auto header = [this](const std::string& path)
    {
        auto found = request(path);
        return found != nullptr ? tavesk::test::TestPeer::headerOf(*found, "X-UA-Custom") : std::string("(none)");
    };
    // The program's own navigations carry it (the engines know of no site: every host gets it).
    browse("/welcome", headers);
    EXPECT_EQ(header("/welcome"), "ACME v3.124");

    // The page's frames and its own navigations: the DevTools engine puts the lines on every
    // document request (not on its pictures); the second engine only on the program's own.
    browser->goToURL(https("/moves"), &headers);
    const std::string documents = webkit() ? "" : "ACME v3.124";
    EXPECT_EQ(header("/chat?framed"), documents);
    EXPECT_EQ(header("/main?moved"), documents);
    EXPECT_EQ(header("/picture.png"), "");
}

TEST_P(BrowserEngineTest, ReadsAndClearsCookiesAndClearsTheCache)
{
    tavesk::test::LogCapture log;
    browser->goToURL(https("/signin?user=bob"));
    // Where a sign-in that never ends stopped: the page's events, then the program's log.
    const auto seen = [&]
    {
        String text;
        for (const auto& event : browser->events)
            text << event << "\n";
        return text + log.messages().joinIntoString("\n");
    };
    ASSERT_TRUE(loaded("/")) << seen();
    ASSERT_TRUE(reportsSessionCookie(*browser, "bob"));
    if (!webkit())
    {
        EXPECT_TRUE(engine()->m_pendingCookieRequests.empty());
    }

    // The page's own cookies: the session cookies are HttpOnly, so the second engine reports the
    // document's domain with an empty name and text; the DevTools engine has no such question.
    browser->events.clear();
    EXPECT_EQ(browser->getCookie({}, "tavesk.sid"), "");
    EXPECT_EQ(browser->events,
              webkit() ? std::vector<std::string> { "cookie:127.0.0.1||" } : std::vector<std::string>());

    // Another site's name leaves them; the site's own clears them.
    browser->clearCookies("localhost");
    runLoopFor(500);
    ASSERT_TRUE(reportsSessionCookie(*browser, "bob"));
    browser->clearCookies("127.0.0.1");
    browser->clearCache({});
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            runLoopFor(100);
            if (webkit())
                return browser->getCookie(https("/"), "tavesk.sid").isEmpty();
            String remaining = "unknown";
            engine()->getWebView()->callDevToolsProtocolMethod("Network.getCookies",
                                                               "{\"urls\":[\"" + String(https("/")) + "\"]}",
                                                               [&](bool, const String& result) { remaining = result; });
            runLoopFor(100);
            return remaining.removeCharacters(" ") == "{\"cookies\":[]}";
        },
        20000));
    const String cleared = webkit() ? "clearCache: done" : "clearBrowserCache: {}";
    EXPECT_TRUE(runLoopUntil([&] { return log.messages().joinIntoString("\n").contains(cleared); }, 20000));
}

TEST_P(BrowserEngineTest, ASecondViewSharesTheSignIn)
{
    browser->goToURL(https("/signin?user=cat"));
    ASSERT_TRUE(loaded("/"));
    // A media window's view made after the main view signed in.
    second = show(420);
    ASSERT_TRUE(reportsSessionCookie(*second, "cat"));
    second->goToURL(https("/chat"));
    auto chat = request("/chat");
    ASSERT_TRUE(chat);
    EXPECT_NE(tavesk::test::TestPeer::headerOf(*chat, "Cookie").find("tavesk.sid=sid-cat"), std::string::npos);
}

TEST_P(BrowserEngineTest, UserAgentIsTheEnginesOwnUntilOneIsSet)
{
    browse("/welcome");
    const String own = browser->getUserAgent();
    EXPECT_TRUE(own.startsWith("Mozilla/5.0")) << own;
    EXPECT_FALSE(own.contains("Headless")) << own;
    // Once the engine is up the program's own requests carry its agent.
    EXPECT_EQ(getRequestUserAgent(), own);

    resetPeer();
    browser->setUserAgent("X/1");
    EXPECT_EQ(browser->getUserAgent(), "X/1");
    browse("/main");
    auto page = request("/main");
    ASSERT_TRUE(page);
    EXPECT_EQ(tavesk::test::TestPeer::headerOf(*page, "User-Agent"), "X/1");
    // An agent set for the pages is not the system browser's: requests keep the engine's own.
    EXPECT_EQ(getRequestUserAgent(), own);
}

TEST_P(BrowserEngineTest, BackAndForwardFollowTheHistory)
{
    browse("/welcome");
    browse("/main");
    // The DevTools engine keeps history flags and goes only where they allow; the second engine
    // leaves that to its view.
    if (!webkit())
    {
        ASSERT_TRUE(runLoopUntil([this] { return engine()->m_canGoBack; }, 20000));
        EXPECT_FALSE(engine()->m_canGoForward);
    }
    browser->events.clear();
    browser->goBack();
    ASSERT_TRUE(loaded("/welcome"));
    if (!webkit())
    {
        ASSERT_TRUE(runLoopUntil([this] { return engine()->m_canGoForward; }, 20000));
    }
    browser->events.clear();
    browser->goForward();
    ASSERT_TRUE(loaded("/main"));
}

TEST_P(BrowserEngineTest, ClickAndTypedTextReachAFormAndNewWindowsAreAsked)
{
    browse("/form");
    resetPeer();
    if (!webkit())
    {
        // The page shows a pointing hand over its link (the second engine's cursor is its own).
        ASSERT_TRUE(runLoopUntil(
            [this]
            {
                xdotool(at(50, 120));
                runLoopFor(50);
                return engine()->getMouseCursor() == MouseCursor(MouseCursor::PointingHandCursor);
            },
            20000));
    }

    // The pointer's moves in the page reach the view too (where it is, for the session's pointers).
    browser->lastMove = {};
    click(50, 25);
    EXPECT_TRUE(runLoopUntil(
        [this] {
            return browser->lastMove.getDistanceFrom({ 50, 25 }) <= 1;
        },
        5000))
        << browser->lastMove.toString();
    type({ "type", "--delay", "50", "hi" });
    type({ "key", "Return" });
    EXPECT_TRUE(request("/main?q=hi"));

    browse("/form");
    browser->allow = [](const String&, bool isNewWindow) { return !isNewWindow; };
    click(50, 120);
    ASSERT_TRUE(runLoopUntil([this] { return browser->has("new:" + https("/chat")); }, 20000));
    // A window the page's script opens is asked about the same way.
    click(50, 180);
    ASSERT_TRUE(runLoopUntil([this] { return browser->has("new:" + https("/chat?scripted")); }, 20000));
    runLoopFor(300);
    EXPECT_FALSE(browser->has("started:" + https("/chat")));
    EXPECT_EQ(browser->getNumNewWindows(), 0);

    // Allowed, it opens in a window of its own, never in the view; the window closes with its
    // close button.
    resetPeer();
    browser->allow = [](const String&, bool) { return true; };
    click(50, 120);
    ASSERT_TRUE(runLoopUntil([this] { return browser->getNumNewWindows() == 1; }, 20000));
    auto* opened = browser->getNewWindowBrowser(0);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(request("/chat"));
    EXPECT_TRUE(runLoopUntil([&] { return opened->isShowing() && opened->getWidth() > 0; }, 5000));
    EXPECT_FALSE(browser->has("started:" + https("/chat")));
    dynamic_cast<DocumentWindow*>(opened->getTopLevelComponent())->closeButtonPressed();
    EXPECT_TRUE(runLoopUntil([this] { return browser->getNumNewWindows() == 0; }, 5000));
}

TEST_P(BrowserEngineTest, KeysTypedInAPageReachTheProgram)
{
    browse("/form");
    click(50, 25);
    browser->keys.clear();
    type({ "key", "F1" });
    type({ "type", "x" });
    ASSERT_TRUE(runLoopUntil([this] { return browser->keys.size() >= 2; }, 10000));
    runLoopFor(300);
    String seen;
    for (const auto& key : browser->keys)
        seen << key.getTextDescription() << " ";
    SCOPED_TRACE(seen);
    ASSERT_EQ(browser->keys.size(), 2u);
    EXPECT_EQ(browser->keys[0], KeyPress(KeyPress::F1Key));
    EXPECT_EQ(browser->keys[0].getTextCharacter(), 0);
    EXPECT_EQ(browser->keys[1].getKeyCode(), 'x');
    EXPECT_EQ(browser->keys[1].getTextCharacter(), 'x');
}

TEST_P(BrowserEngineTest, AHugeTitleIsCutForTheWindow)
{
    if (webkit())
        GTEST_SKIP() << "the second engine's title is read the same way through its helper";
    browser->goToURL(https("/long"));
    EXPECT_TRUE(runLoopUntil([this] { return engine()->m_documentTitle.startsWith("xxxx"); }, 20000));
    EXPECT_EQ(engine()->m_documentTitle, String::repeatedString("x", 1024));
}

TEST_P(BrowserEngineTest, ScriptQuestionsAreAskedInOurOwnBox)
{
    if (webkit())
        GTEST_SKIP() << "the second engine asks in its own view";
    // On a loaded machine the question may come before the load is reported: only the box counts.
    browser->goToURL(https("/ask"));
    auto* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Tavesk");
    Component::SafePointer<Component> question(box);
    box->exitModalState(1);
    ASSERT_TRUE(runLoopUntil([&] { return question == nullptr; }, 20000));

    // The prompt that follows is answered with what was typed into the program's editor.
    auto* prompt = waitForBox();
    ASSERT_NE(prompt, nullptr);
    auto* field = dynamic_cast<framework::SelectionTextEditor*>(prompt->getCustomComponent(0));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getText(), "guest");
    field->setText("Ann", false);
    prompt->exitModalState(1);
    EXPECT_TRUE(runLoopUntil([this] { return engine()->m_documentTitle == "yes:Ann"; }, 20000))
        << engine()->m_documentTitle;
}

TEST_P(BrowserEngineTest, PagesLoadThroughTheSystemsProxy)
{
    if (webkit())
        GTEST_SKIP() << "the second engine takes the proxy from the system itself";
    resetPeer();
    // A browser of its own, on a profile of its own, started with the proxy set.
    TemporaryFile data;
    ASSERT_TRUE(data.getFile().createDirectory());
    tavesk::test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.getFile().getFullPathName().toRawUTF8());
    tavesk::test::ScopedEnvironment proxy("https_proxy", peer->proxyUrl().c_str());
    tavesk::test::ScopedEnvironment noProxy("no_proxy", "example.com");
    auto environment = devtools::WebViewEnvironment::start(devtools::findChromiumExecutable(), { "--disable-gpu" }, {});
    ASSERT_TRUE(loadsInAViewOf(*environment, "/welcome")) << environment->getFailure();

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

TEST_P(BrowserEngineTest, ASecondBrowserOnAProfileInUseBrowsesOnATemporaryOne)
{
    if (webkit())
        GTEST_SKIP() << "the second engine keeps no browser profile";
    // The suite's browser holds the profile, as a first program of the same user would.
    auto second = devtools::WebViewEnvironment::start(devtools::findChromiumExecutable(), { "--disable-gpu" }, {});
    const File temporary = second->getTemporaryProfile();
    ASSERT_NE(temporary, File());
    EXPECT_TRUE(temporary.isAChildOf(platform::privateTempFolder())) << temporary.getFullPathName();
    EXPECT_TRUE(loadsInAViewOf(*second, "/welcome")) << second->getFailure();
    second.reset();
    EXPECT_FALSE(temporary.exists());
}

TEST_P(BrowserEngineTest, KilledEngineIsRestartedOnceWithItsPageThenToldAndTheNextPageStartsAnother)
{
    browse("/welcome");
    tavesk::test::LogCapture log;
    const pid_t pid = webkit() ? pimpl()->getHelper()->getProcessId() : engine()->getEnvironment()->getProcessId();
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    if (webkit())
    {
        ASSERT_TRUE(runLoopUntil([this] { return pimpl()->hasFailed(); }, 30000));
        EXPECT_EQ(pimpl()->getBrowser(), nullptr);
        EXPECT_TRUE(log.messages().joinIntoString("\n").contains("the browser helper ended"));
    }
    else
    {
        // The first end restarts the browser with the page that was shown, and says nothing.
        browser->events.clear();
        ASSERT_TRUE(loaded("/welcome", 60000)) << "the page did not come back after the browser was killed:\n"
                                               << log.messages().joinIntoString("\n");
        EXPECT_TRUE(log.messages().joinIntoString("\n").contains("the browser process ended"));
        EXPECT_EQ(ModalComponentManager::getInstance()->getModalComponent(0), nullptr);
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
        const pid_t restarted = engine()->getEnvironment()->getProcessId();
        ASSERT_GT(restarted, 0);
        ASSERT_NE(restarted, pid);
        // Ended again soon after: no second restart, the user is told.
        ::kill(restarted, SIGKILL);
        ASSERT_TRUE(runLoopUntil([this] { return engine()->hasFailed(); }, 30000));
        EXPECT_EQ(engine()->getWebView(), nullptr);
    }
    // Either engine: the user is told why, and nothing is left of the process.
    auto* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getDescription(), "Tavesk. The web browser has stopped, so pages cannot be shown.\n\nThe browser "
                                     "process was ended by signal 9 (Killed).");
    box->exitModalState(1);
    EXPECT_EQ(::waitpid(webkit() ? pid : engine()->getEnvironment()->getProcessId(), nullptr, WNOHANG), -1);
    // The component lives on: the next page brings up a new browser process.
    browse("/main");
    EXPECT_TRUE(isReady(*browser));
}

TEST_P(BrowserEngineTest, AHelperThatCannotStartIsToldOnceUntilOneStarts)
{
    if (!webkit())
        GTEST_SKIP() << "the DevTools engine falls back to the second engine instead";
    browse("/welcome");
    const pid_t pid = pimpl()->getHelper()->getProcessId();
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(runLoopUntil([this] { return pimpl()->hasFailed(); }, 30000));
    if (auto* box = waitForBox())
        box->exitModalState(1);

    // Every page tries to start a helper again; the user hears of the failure once.
    const File missing = File(TAVESK_WEBKIT_HELPER).getSiblingFile("no-such-helper");
    const std::shared_ptr<void> restore(nullptr, [](void*)
                                        { devtools::WebKitHelper::setHelperExecutable(File(TAVESK_WEBKIT_HELPER)); });
    devtools::WebKitHelper::setHelperExecutable(missing);
    const StringArray none;
    browser->goToURL(https("/main"), &none);
    auto* box = waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getDescription(), "Tavesk. The web browser could not be started, so pages cannot be shown.\n\nThe "
                                     "browser helper is not installed: "
                                         + missing.getFullPathName() + ".");
    box->exitModalState(1);
    runLoopFor(100);
    browser->goToURL(https("/chat"), &none);
    runLoopFor(500);
    EXPECT_EQ(ModalComponentManager::getInstance()->getModalComponent(0), nullptr);

    // Once a helper starts, a later failure is told again.
    devtools::WebKitHelper::setHelperExecutable(File(TAVESK_WEBKIT_HELPER));
    browse("/main");
    devtools::WebKitHelper::setHelperExecutable(missing);
    ::kill(pimpl()->getHelper()->getProcessId(), SIGKILL);
    ASSERT_TRUE(runLoopUntil([this] { return pimpl()->hasFailed(); }, 30000));
    if (auto* stopped = waitForBox())
        stopped->exitModalState(1);
    runLoopFor(100);
    browser->goToURL(https("/main"), &none);
    auto* again = waitForBox();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->getDescription().contains("could not be started")) << again->getDescription();
    again->exitModalState(1);
}
} // namespace
