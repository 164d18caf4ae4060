// The page hooks: the navigation policy put to every navigation and new window, the document
// viewers and user agents, what a finished page means to the session, and the cookie reports of
// the lobby. The page browser is the plain one, so what the hooks ask of it is recorded.
#include "support/RunningAppServices.h"
#include "SessionFixture.h"

#include "core/PostDelay.h"
#include "core/VQMessage.h"
#include "browser/BrowserComponent.h"
#include "markup/CursorHandler.h"
#include "ui/BaseWindow.h"
#include "ui/MenuTables.h"
#include "ui/MediaWindow.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;

namespace
{
class PageHooksTest : public SessionTest
{
protected:
    // A site that is not the peer: the controller stays off the session.
    static constexpr const char* offSite = "https://www.tavesk.example";

    static void configure(const String& fqdn, const String& members = {})
    {
        MainApp::getApp().replaceConfiguration(std::make_shared<const Configuration>(
            R"({"brand":"Acme","version":"3.124","fqdn":")" + fqdn + "\"" + members + "}"));
    }

    // Answers the hooks' questions in turn (false once the script runs out) and keeps them.
    void answerWith(BrowserController& controller, std::vector<bool> answers)
    {
        questions.clear();
        controller.pageHooks().setAsker(
            [this, answers = std::move(answers)](const String&, const String& text, const String&,
                                                 const String&) mutable
            {
                questions.add(text);
                const bool answer = !answers.empty() && answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                return answer;
            });
    }

    // The hook's answer for an address, and what the page browser was sent to in the 300 ms after
    // (longer under the sanitizers: the hooks send it on a timer of 100 ms).
    static std::pair<bool, String> decide(BrowserController& controller, const String& url, bool newWindow,
                                          const String& headers = "[]")
    {
        auto& browser = browserOf(controller);
        const int before = browser.navigations;
        const bool result = controller.pageHooks().pageAboutToLoad(url, headers, newWindow);
        runLoopUntil([&] { return browser.navigations > before; }, 300);
        return { result, browser.navigations > before ? browser.lastAddress : String() };
    }

    StringArray questions;
};
} // namespace

TEST_F(PageHooksTest, NavigationPolicyOffTheSession)
{
    configure(offSite);
    auto& controller = makeController();
    controller.pageHooks().pageFinishedLoading(String(offSite) + "/welcome", "Welcome");
    answerWith(controller, {});
    const String longAddress = "https://other.example/" + String::repeatedString("a", 65536);

    struct Case
    {
        String url;
        bool newWindow;
        bool goesAhead;
        String loaded;
    };
    const Case cases[] = {
        // The site's pages load as they are while no connection is open.
        { String(offSite) + "/signout", false, true, {} },
        { String(offSite) + "/signin", false, true, {} },
        { String(offSite) + "/", false, true, {} },
        // The sign-up page is asked for again with its closing parameter turned round, and only that.
        { String(offSite) + "/signup?auth=false", false, false, String(offSite) + "/signup?auth=true" },
        { String(offSite) + "/signup/falsetto?auth=false", false, false,
          String(offSite) + "/signup/falsetto?auth=true" },
        { String(offSite) + "/signup?auth=false&next=1", false, true, {} },
        // Other hosts, also one that puts the site's name before "@", and addresses of other kinds.
        { "https://other.example/page", false, true, {} },
        { String(offSite) + "@evil.example/signup?auth=false", false, true, {} },
        { "javascript:alert(1)", false, true, {} },
        { "file:///etc/hostname", false, true, {} },
        { "data:text/html,<p>x</p>", false, true, {} },
        { longAddress, false, true, {} },
        // The custom scheme: never handed on as a navigation; a new window of the site's page loads
        // the address in the page view with only the scheme replaced.
        { "tvsk://www.tavesk.example/main", false, false, {} },
        { "TVSK://www.tavesk.example/main?q=tvsk:x", true, false, "https://www.tavesk.example/main?q=tvsk:x" },
        // Popups off the session open without a question.
        { "https://other.example/popup", true, true, {} },
    };
    for (const auto& c : cases)
    {
        const auto [result, loaded] = decide(controller, c.url, c.newWindow);
        EXPECT_EQ(result, c.goesAhead) << c.url.substring(0, 80);
        EXPECT_EQ(loaded, c.loaded) << c.url.substring(0, 80);
    }
    EXPECT_TRUE(questions.isEmpty());

    // From a page off the offSite, the custom scheme opens nothing.
    controller.pageHooks().pageFinishedLoading("https://other.example/", "Other");
    EXPECT_EQ(decide(controller, "tvsk://www.tavesk.example/main", true), std::make_pair(false, String()));
}

TEST_F(PageHooksTest, VendorNamesFromTheSiteAreTakenOnlyWhenPlain)
{
    configure(offSite);
    auto& controller = makeController();
    auto& application = MainApp::getApp();
    const String marker = "tavesk.example/api?command=vendorrecord&vendor=";
    application.setSetting("subdomain", "before");

    struct Case
    {
        String url;
        const char* subdomain;
    };
    const Case cases[] = {
        { String(offSite) + "/api?command=vendorrecord&vendor=acme-2&ref=x", "acme-2" },
        { String(offSite) + "/api?command=vendorrecord&vendor=ev%0D%0Ail", "acme-2" },
        { String(offSite) + "/api?command=vendorrecord&vendor=..%2Fx", "acme-2" },
        { String(offSite) + "/api?command=vendorrecord&vendor=", "acme-2" },
        // Another host's address names no vendor of ours.
        { "https://evil.example/" + marker + "mallory", "acme-2" },
    };
    for (const auto& c : cases)
    {
        const bool onSite = c.url.startsWith(offSite);
        EXPECT_EQ(controller.pageHooks().pageAboutToLoad(c.url, "[]", false), !onSite) << c.url;
        runLoopFor(300);
        ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_EQ(application.getSetting("subdomain"), c.subdomain) << c.url;
    }
}

TEST_F(PageHooksTest, AnEmptyMarkerIsInEveryAddressOfTheSite)
{
    auto& application = MainApp::getApp();
    application.setSetting("subdomain", "before");
    struct Case
    {
        const char* members;
        String url;
        bool goesAhead;
        String loaded;
    };
    const Case cases[] = {
        // Every other page of the site then names a vendor: none is plain, so none is taken.
        { R"(,"setcompany":"")", String(offSite) + "/main", false, {} },
        { R"(,"setcompany":"/pick?vendor=")", String(offSite) + "/main", true, {} },
        // Every page of the site is the sign-up page.
        { R"(,"signup":"")", String(offSite) + "/main?auth=false", false, String(offSite) + "/main?auth=true" },
        { R"(,"signup":"/join")", String(offSite) + "/main?auth=false", true, {} },
    };
    for (const auto& c : cases)
    {
        configure(offSite, c.members);
        auto& controller = makeController();
        EXPECT_EQ(decide(controller, c.url, false), std::make_pair(c.goesAhead, c.loaded)) << c.members;
    }
    runLoopFor(300);
    EXPECT_EQ(application.getSetting("subdomain"), "before");
}

TEST_F(PageHooksTest, NavigationPolicyInTheSession)
{
    configure(site());
    const auto host = String("127.0.0.1");

    {
        // Signing out leaves the session and signs the browser out of the offSite.
        auto& controller = makeController();
        ASSERT_TRUE(signIn(controller, "ann"));
        EXPECT_FALSE(controller.pageHooks().pageAboutToLoad(site() + "/signout", "[]", false));
        EXPECT_TRUE(controller.actions().getCookies().isEmpty());
        EXPECT_EQ(browserOf(controller).clearedCookies, StringArray { host });
        EXPECT_EQ(browserOf(controller).stops, 1);
        // Until the session is left (the user forgotten), its end is pending; it cancels every
        // delayed message of the process, which would take the next controller's connect too.
        EXPECT_TRUE(
            runLoopUntil([&] { return !controller.isConnected() && controller.identity().userId.isEmpty(); }, 3000));
    }
    {
        // Signing in again while connected does not load the sign-in page, nor stop the browser.
        auto& controller = makeController();
        ASSERT_TRUE(signIn(controller, "ann"));
        EXPECT_FALSE(controller.pageHooks().pageAboutToLoad(site() + "/signin", "[]", false));
        EXPECT_TRUE(controller.actions().getCookies().isEmpty());
        EXPECT_EQ(browserOf(controller).clearedCookies, StringArray { host });
        EXPECT_EQ(browserOf(controller).stops, 0);
        // Signed out as the first: the program never has two controllers signed in as one user,
        // and with this one's connection still open the next one's did not come under
        // ThreadSanitizer.
        EXPECT_FALSE(controller.pageHooks().pageAboutToLoad(site() + "/signout", "[]", false));
        EXPECT_TRUE(
            runLoopUntil([&] { return !controller.isConnected() && controller.identity().userId.isEmpty(); }, 3000));
    }
    {
        auto& controller = makeController();
        ASSERT_TRUE(signIn(controller, "ann"));
        // A user name before "@" does not make another host the offSite.
        const auto disguised = "http://127.0.0.1:" + String(peer->port("http")) + "@evil.example/signout";
        EXPECT_TRUE(controller.pageHooks().pageAboutToLoad(disguised, "[]", false));
        EXPECT_TRUE(controller.actions().getCookies().isNotEmpty());
        // The root page without the client's request headers is made again through its own road.
        EXPECT_EQ(decide(controller, site() + "/#top", false, {}), std::make_pair(false, site() + "/#top"));
        EXPECT_EQ(decide(controller, site() + "/", false), std::make_pair(true, String()));

        // A popup in the session asks whether it loads in the shared view instead.
        answerWith(controller, { true, false });
        EXPECT_EQ(decide(controller, "https://other.example/popup", true),
                  std::make_pair(false, String("https://other.example/popup")));
        EXPECT_EQ(decide(controller, "https://other.example/popup", true), std::make_pair(true, String()));
        ASSERT_EQ(questions.size(), 2);
        EXPECT_TRUE(questions[0].startsWith("This link has requested a popup window. This will NOT be part of your "
                                            "Acme session.\r\n\r\nLoad the link inside Acme instead?"));

        // Drawing keeps the page, unless a share of another kind than a document is viewed.
        controller.markup().getDrawController().handleMessage(
            VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
        const int stops = browserOf(controller).stops;
        EXPECT_FALSE(controller.pageHooks().pageAboutToLoad("https://other.example/", "[]", false));
        EXPECT_EQ(browserOf(controller).stops, stops + 1);
        // A share that starts ends markup, so markup is started again over the viewed picture.
        auto drawOverShare = [&](int syncType)
        {
            controller.screenSync().receiver().StopSync();
            startView(controller, syncType);
            controller.screenSync().receiver().setReceiveFlushed(true);
            controller.markup().getDrawController().handleMessage(
                VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
            return runLoopUntil([&] { return controller.markup().getDrawController().isDrawing(); }, 5000);
        };
        ASSERT_TRUE(drawOverShare(2));
        EXPECT_TRUE(controller.pageHooks().pageAboutToLoad("https://other.example/", "[]", false));
        ASSERT_TRUE(drawOverShare(1));
        EXPECT_FALSE(controller.pageHooks().pageAboutToLoad("https://other.example/", "[]", false));
        controller.screenSync().receiver().StopSync();
    }
}

TEST_F(PageHooksTest, DocumentViewersAreOfferedByTheSetting)
{
    configure(offSite);
    auto& controller = makeController();
    const String office = "https://view.tavesk.example/op/view.aspx?src=";
    const String web = "https://docs.tavesk.example/viewerng/viewer?embedded=true&url=";
    const String report = "https://other.example/f?disposition=inline&n=report.docx";

    struct Case
    {
        String url;
        int docsviewer; // -1: absent
        std::vector<bool> answers;
        bool goesAhead;
        String loaded;
        int questionsAsked;
    };
    const Case cases[] = {
        { report,
          -1,
          { true },
          false,
          office + "https%3a%2f%2fother.example%2ff%3fdisposition%3dinline%26n%3dreport.docx",
          1 },
        { report, -1, { false }, true, {}, 1 },
        // A format is a name's last letters, "." or not: "xps" is asked about as "PS", then as
        // "XPS"; "x.xps" alike, and the second answer decides.
        { "https://other.example/xps?a=inline", -1, { false, false }, true, {}, 2 },
        { "https://other.example/x.xps?a=inline",
          -1,
          { false, true },
          false,
          web + "https%3a%2f%2fother.example%2fx.xps%3fa%3dinline",
          2 },
        // Once the setting is written (the cases below), it is no longer absent.
        { report, 0, {}, true, {}, 0 },
        // The web viewer's formats are tested without the query, the office formats with it.
        { "https://other.example/doc/scan.tiff?disposition=inline",
          1,
          {},
          false,
          web + "https%3a%2f%2fother.example%2fdoc%2fscan.tiff%3fdisposition%3dinline",
          0 },
        { "https://other.example/report.docx?disposition=inline", 1, {}, true, {}, 0 },
        { "https://other.example/blog/tips?x=inline",
          1,
          {},
          false,
          web + "https%3a%2f%2fother.example%2fblog%2ftips%3fx%3dinline",
          0 },
        { "https://other.example/blog/notes?x=inline", 1, {}, true, {}, 0 },
        // The site's own documents, links without "=inline" and viewers' own pages get no viewer.
        { String(offSite) + "/a.docx?x=inline", 1, {}, true, {}, 0 },
        { "https://other.example/a.docx", 1, {}, true, {}, 0 },
        { "https://docs.tavesk.example/viewer?x=inline&f=a.docx", 1, {}, true, {}, 0 },
    };
    for (const auto& c : cases)
    {
        if (c.docsviewer != -1)
            MainApp::getApp().setSetting("docsviewer", c.docsviewer);
        answerWith(controller, c.answers);
        const auto [result, loaded] = decide(controller, c.url, false);
        EXPECT_EQ(result, c.goesAhead) << c.url;
        EXPECT_EQ(loaded, c.loaded) << c.url;
        EXPECT_EQ(questions.size(), c.questionsAsked) << c.url;
    }
}

TEST_F(PageHooksTest, EachAddressGetsItsConfiguredUserAgentOnce)
{
    configure(offSite, R"(,"useragentwindows":[{"special.example":"Special/1"},{"bad.example":"Bad\r\nX-Evil: 1"},)"
                       R"({".example":"Other/2"}])");
    auto& controller = makeController();
    auto& browser = browserOf(controller);
    browser.userAgent = "Engine/0";

    // A change drops the navigation and makes it again; the second pass finds the agent right.
    for (const auto& [url, agent] : { std::pair<String, String> { "https://special.example/a", "Special/1" },
                                      { "https://bad.example/", "Other/2" },
                                      { "https://plain.example/", "Other/2" } })
    {
        const int changes = browser.userAgentChanges;
        const bool changed = browser.userAgent != agent;
        EXPECT_EQ(decide(controller, url, false), std::make_pair(!changed, changed ? url : String())) << url;
        EXPECT_EQ(browser.userAgent, agent) << url;
        EXPECT_EQ(decide(controller, url, false), std::make_pair(true, String())) << url;
        EXPECT_EQ(browser.userAgentChanges, changes + (changed ? 1 : 0)) << url;
    }

    // A new window opens outside the page view: it neither changes the view's agent nor comes
    // back to load in the view.
    const String agent = browser.userAgent;
    EXPECT_EQ(decide(controller, "https://special.example/popup", true), std::make_pair(true, String()));
    EXPECT_EQ(browser.userAgent, agent);

    // Without pairs every address goes back to the engine's own agent, as first seen.
    configure(offSite);
    EXPECT_EQ(decide(controller, "https://special.example/a", false),
              std::make_pair(false, String("https://special.example/a")));
    EXPECT_EQ(browser.userAgent, "Engine/0");
}

TEST_F(PageHooksTest, FinishedPagesLeadTheSessionAndSwitchTheSitePages)
{
    configure(site());
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    auto& browser = browserOf(controller);
    auto& app = MainApp::getApp();
    auto urls = [] { return framesOf("Url").size(); };

    // The lobby asks for the two session cookies.
    controller.pageHooks().pageFinishedLoading(site() + "/", "Lobby");
    EXPECT_EQ(browser.cookieRequests, (StringArray { site() + " tavesk.sid", site() + "/ tavesk.sid.sig" }));

    // Leaving it turns the pointer on and announces the page, with the session's envelope.
    controller.pageHooks().pageFinishedLoading(site() + "/main", "Main");
    ASSERT_TRUE(runLoopUntil([&] { return urls() == 1; }, 3000));
    const auto url = framesOf("Url")[0].second;
    for (const char* key : { "\"href\":\"", "\"currentsession\":", "\"currenturl\":", "\"userid\":", "\"username\":" })
        EXPECT_NE(url.find(key), std::string::npos) << key << " in " << url;
    EXPECT_NE(url.find("/main\""), std::string::npos) << url;
    const auto mice = framesOf("Mouse");
    ASSERT_EQ(mice.size(), 1u);
    EXPECT_NE(mice[0].second.find("\"n\":5"), std::string::npos) << mice[0].second;
    EXPECT_FALSE(controller.state().connection.sessionCookiesSet);

    // Not announced: the same page again, a followed page, pages that are not web pages.
    controller.pageHooks().pageFinishedLoading(site() + "/main", "Main");
    controller.actions().handleMessage(VQMessage(
        BrowserController::ONURL, 0, 0, new String(R"({"href":")" + site() + R"(/welcome","user":"bob"})"), nullptr));
    ASSERT_TRUE(controller.state().page.following);
    controller.pageHooks().pageFinishedLoading(site() + "/welcome", "Welcome");
    EXPECT_FALSE(controller.state().page.following);
    controller.pageHooks().pageFinishedLoading("file:///tmp/page.html", "Page");
    controller.pageHooks().pageFinishedLoading("about:blank", "");
    runLoopFor(300);
    EXPECT_EQ(urls(), 1u);
    controller.pageHooks().pageFinishedLoading(site() + "/welcome", "Welcome");
    EXPECT_TRUE(runLoopUntil([&] { return urls() == 2; }, 3000));

    // The files and invite pages switch their buttons and status bits.
    controller.pageHooks().pageFinishedLoading(site() + "/files", "Files");
    EXPECT_TRUE(controller.getMainComponent()->getToolbarButton(BrowserController::FILES)->getToggleState());
    EXPECT_NE(app.getStatusFlags() & BrowserController::filesPageShown, 0);
    controller.pageHooks().pageFinishedLoading(site() + "/invite", "Invite");
    EXPECT_FALSE(controller.getMainComponent()->getToolbarButton(BrowserController::FILES)->getToggleState());
    EXPECT_TRUE(controller.getMainComponent()->getToolbarButton(BrowserController::INVITE)->getToggleState());
    EXPECT_EQ(app.getStatusFlags() & (BrowserController::filesPageShown | BrowserController::invitePageShown),
              BrowserController::invitePageShown);
    EXPECT_FALSE(controller.getMainComponent()->getToolbarButton(3)->isEnabled());

    // The edit page enters standby once and names its file; an ordinary page ends it.
    const auto edit = site() + "/edit?file=notes.docx&mode=edit";
    auto windows = [] { return framesOf("Window"); };
    controller.pageHooks().pageFinishedLoading(edit, "Edit");
    controller.pageHooks().pageFinishedLoading(edit, "Edit");
    ASSERT_TRUE(runLoopUntil([&] { return windows().size() == 1; }, 3000));
    EXPECT_NE(windows()[0].second.find("\"name\":\"notes.docx\""), std::string::npos) << windows()[0].second;
    EXPECT_TRUE(controller.state().windows.standby);
    EXPECT_NE(app.getStatusFlags() & BrowserController::standbyShown, 0);
    controller.pageHooks().pageFinishedLoading(site() + "/api?create=new.docx", "Created");
    EXPECT_TRUE(controller.state().windows.standby);
    controller.pageHooks().pageFinishedLoading(site() + "/main", "Main");
    EXPECT_FALSE(controller.state().windows.standby);
    EXPECT_EQ(app.getStatusFlags() & BrowserController::standbyShown, 0);
    ASSERT_TRUE(runLoopUntil([&] { return windows().size() == 2; }, 3000));
    EXPECT_NE(windows()[1].second.find("\"bounds\":"), std::string::npos) << windows()[1].second;
}

// The main window carries the title of the page that finished last, an empty one too. On the
// second engine the controller's first page start gives the window's content the window's own
// measure; later starts, and any start on the primary engine, leave the window alone.
TEST_F(PageHooksTest, TheMainWindowTakesThePagesTitleAndOnTheSecondEngineItsSizeOnce)
{
    struct SecondEngine : AddressOnlyBrowser
    {
        bool isUsingInternetExplorer() const override { return true; }
    };
    for (const bool secondEngine : { false, true })
    {
        SCOPED_TRACE(secondEngine ? "second engine" : "primary engine");
        auto owned = std::make_unique<BaseWindow>("Tavesk", Colours::grey, DocumentWindow::closeButton,
                                                  Rectangle<int>(40, 40, 500, 360), 0,
                                                  &tavesk::test::RunningAppServices::instance());
        auto& window = *owned;
        app->setMainWindow(std::move(owned));
        const ScopeGuard release { [&] { app->setMainWindow(nullptr); } };
        Component content;
        window.setContentNonOwned(&content, false);
        window.setVisible(true);
        auto& controller = makeController();
        if (secondEngine)
            controller.getMainComponent()->setBrowser(std::make_unique<SecondEngine>());

        controller.pageHooks().pageFinishedLoading(site() + "/main", "Main");
        EXPECT_EQ(window.getName(), String("Main"));
        controller.pageHooks().pageFinishedLoading(site() + "/welcome", "");
        EXPECT_EQ(window.getName(), String());

        window.setSize(300, 200);
        controller.pageHooks().pageStartedLoading(site() + "/main");
        const auto scaled = window.getScaledBounds();
        if (secondEngine)
        {
            EXPECT_EQ(content.getWidth(), scaled.getWidth());
            EXPECT_EQ(content.getHeight(), scaled.getHeight());
        }
        else
        {
            EXPECT_EQ(window.getBounds().getWidth(), 300);
        }
        window.setSize(300, 200);
        controller.pageHooks().pageStartedLoading(site() + "/welcome");
        EXPECT_EQ(window.getWidth(), 300);
        EXPECT_EQ(window.getHeight(), 200);
        window.clearContentComponent();
    }
}

// The lobby takes the other members' pointers off this client's page and leaving it brings them
// back, but for a presenter's management; the others hear of it once per visit.
TEST_F(PageHooksTest, PointersGoInTheLobbyAndComeBackWhenItIsLeft)
{
    configure(site());
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    auto& cursors = controller.parts().cursors;
    cursors.createCursor(1, Colours::red, "bob");
    auto* bob = cursors.findCursor(1, false);
    const auto mice = [](const char* action)
    {
        const auto n = "\"n\":" + String(sessionwire::mouseActions().indexOf(action));
        int count = 0;
        for (const auto& frame : framesOf("Mouse"))
            count += String(frame.second).contains(n) ? 1 : 0;
        return count;
    };
    const auto backInTheLobby = [&]
    {
        controller.pageHooks().pageFinishedLoading(site() + "/", "Lobby");
        controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid", "sid-ann");
        controller.actions().setSessionCookies("127.0.0.1", "tavesk.sid.sig", "sig-ann");
    };

    // Signed in on the lobby, bob's pointer is not shown; leaving it shows it.
    controller.pageHooks().pageFinishedLoading(site() + "/main", "Main");
    EXPECT_EQ(cursors.getCursorState(1), CursorImageComponent::onSamePage | CursorImageComponent::enabled);
    EXPECT_TRUE(bob->isVisible());

    // Back in the lobby: hidden at the first cookie report, "disabled" told once.
    backInTheLobby();
    EXPECT_EQ(cursors.getCursorState(1), 0);
    EXPECT_FALSE(bob->isVisible());
    EXPECT_TRUE(runLoopUntil([&] { return mice("disabled") == 1; }, 3000));

    // Under the presenter's management a pointer the presenter enabled is hidden too on leaving.
    controller.actions().handleMessage(
        VQMessage(BrowserController::ONPRESENTER, 0, 0, new String(R"({"state":"managed"})"), nullptr));
    cursors.setCursorState(1, CursorImageComponent::onSamePage | CursorImageComponent::enabled);
    controller.pageHooks().pageFinishedLoading(site() + "/main", "Main");
    EXPECT_EQ(cursors.getCursorState(1), 0);
    EXPECT_FALSE(bob->isVisible());

    // A second page out of the lobby changes nothing; neither does a visit that was never left.
    // The presenter's command gives the session back and shows the pointers; bob's is hidden
    // again, so that a page that showed it would be seen.
    controller.menus().menuCommand(menu::PRESENTER);
    ASSERT_FALSE(controller.state().members.presenterManaged);
    cursors.setCursorState(1, 0);
    controller.pageHooks().pageFinishedLoading(site() + "/welcome", "Welcome");
    EXPECT_EQ(cursors.getCursorState(1), 0);
    backInTheLobby();
    controller.pageHooks().pageFinishedLoading(site() + "/", "Lobby");
    backInTheLobby();
    EXPECT_TRUE(runLoopUntil([&] { return mice("disabled") == 2; }, 3000));
    runLoopFor(300);
    EXPECT_EQ(mice("disabled"), 2);
    EXPECT_EQ(mice("enabled"), 2);
}

TEST_F(PageHooksTest, MaintenanceAsksForNoCookiesAndAnnouncesNothing)
{
    configure(site(), R"(,"maintenance":"https://www.tavesk.example/maintenance")");
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    controller.pageHooks().pageFinishedLoading(site() + "/", "Lobby");
    EXPECT_TRUE(browserOf(controller).cookieRequests.isEmpty());
    EXPECT_TRUE(controller.actions().getCookies().isEmpty());
    controller.pageHooks().pageFinishedLoading(site() + "/main", "Main");
    runLoopFor(300);
    EXPECT_TRUE(framesOf("Url").empty());
    EXPECT_TRUE(controller.state().connection.sessionCookiesSet);
}

TEST_F(PageHooksTest, CookieReportsMakeOneSafePairOfTheLatestValues)
{
    configure(offSite, R"(,"sessioncookie":"sid","sessioncookiesig":"sig")");
    auto& controller = makeController();
    auto report = [&](const String& session, const String& signature)
    {
        controller.actions().setSessionCookies("www.tavesk.example", "sid", session);
        controller.actions().setSessionCookies(".tavesk.example", "sig", signature);
        ModalComponentManager::getInstance()->cancelAllModalComponents();
        PostDelay::cancel(BrowserController::CONNECTTOSOCKET);
    };

    // Names that are not each other's beginning, reported with the name.
    report("sid=abc", "sig=def");
    EXPECT_EQ(controller.actions().getCookies(), "sid=abc; sig=def;");
    // A later pair replaces the text rather than growing it.
    report("ghi", "jkl");
    EXPECT_EQ(controller.actions().getCookies(), "sid=ghi; sig=jkl;");
    // A value that would end or split the connection's Cookie header is no cookie.
    for (const char* bad : { "x;admin=1", "x\r\nX-Evil: 1", "x y" })
    {
        report(bad, "sig-ok");
        EXPECT_EQ(controller.actions().getCookies(), "sid=ghi; sig=jkl;") << bad;
    }
}

TEST_F(PageHooksTest, HelpOpensInAMediaWindowThatClosesThroughTheController)
{
    configure(offSite, R"(,"help":"https://www.tavesk.example/help")");
    auto& controller = makeController();
    controller.menus().menuCommand(BrowserController::HELP);
    auto* window = dynamic_cast<MediaWindow*>(controller.state().windows.helpWindow.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Help");
    EXPECT_EQ(window->getCloseMessageId(), BrowserController::HELPCLOSED);
    ASSERT_NE(window->getPageView(), nullptr);
    EXPECT_EQ(window->getPageView()->getOwner(), nullptr);

    // The close button alone leaves the window: only the controller closes it.
    window->closeButtonPressed();
    runLoopFor(100);
    EXPECT_EQ(controller.state().windows.helpWindow.get(), window);
    controller.postMessage(new VQMessage(BrowserController::HELPCLOSED, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(runLoopUntil([&] { return controller.state().windows.helpWindow == nullptr; }, 2000));
}
