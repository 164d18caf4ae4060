// Navigation: typed and remote addresses, the home page, the session form of page addresses, the
// server's root page and the other members' pages.
#include "SessionFixture.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;

namespace
{
// Fixture for the address tests. They swap the application's configuration, drive a controller and
// read the page browser's navigation counter and last address to see what was loaded. Loads travel
// through the message queue, so a test has to run the message loop before it can see a result.
class SessionNavigationTest : public SessionTest
{
protected:
    // The members are pasted as raw JSON behind the fixed ones, so the text must be empty or start
    // with a comma. A member named again, as "uri" is further down, is expected to win over the
    // fixed one.
    void configure(const String& members)
    {
        MainApp::getApp().replaceConfiguration(std::make_shared<const Configuration>(
            R"({"brand":"Acme","fqdn":"https://www.tavesk.example","uri":"tavesk.example",)"
            R"("sessionedit":"https://www.tavesk.example/edit?file=")"
            + members + "}"));
    }

    // What the page browser was sent once the controller has handled the LOADURL of an address.
    String loaded(BrowserController& controller, const std::function<void()>& navigate)
    {
        auto& browser = browserOf(controller);
        // The counter is read before navigating, because the browser may already have loaded
        // pages. It must still be unchanged right after the call, and only the message loop, run
        // for up to two seconds, may raise it.
        const int before = browser.navigations;
        navigate();
        EXPECT_EQ(browser.navigations, before) << "loaded at once";
        runLoopUntil([&] { return browser.navigations > before; }, 2000);
        // On a timeout the last address would be a leftover from an earlier load and could match
        // by accident. The placeholder makes the comparison fail instead.
        return browser.navigations > before ? browser.lastAddress : String("(nothing)");
    }
};
} // namespace

TEST_F(SessionNavigationTest, TypedAddressesAreCompletedAndLoadedThroughTheMessageQueue)
{
    auto& controller = makeController();
    const std::pair<const char*, const char*> cases[] = {
        { "www.example.com/a", "http://www.example.com/a" },
        { "https://x.example/", "https://x.example/" },
        // The scheme is not case-sensitive: an address already, not "http://HTTPS://...".
        { "HTTPS://x.example/", "HTTPS://x.example/" },
        { "Http://x.example", "Http://x.example" },
        { "file:///tmp/page.html", "file:///tmp/page.html" },
        { "ftp://x.example", "http://ftp://x.example" },
        { "http:x.example", "http://http:x.example" },
    };
    // Captured by copy: clang before 16 cannot capture a structured binding.
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(loaded(controller, [&, typed = typed] { controller.actions().goToUrl(typed); }), expected) << typed;
}

TEST_F(SessionNavigationTest, AddressesFromOtherMembersAreFollowedOnlyForWebPages)
{
    auto& controller = makeController();
    // Both the return value and the load are checked. The address must reach the browser
    // unchanged, with the scheme's capitals and the query intact.
    for (const char* followed : { "https://127.0.0.1/welcome", "HTTP://127.0.0.1/a?b=c" })
    {
        EXPECT_EQ(loaded(controller, [&] { EXPECT_TRUE(controller.goToRemoteUrl(followed)); }), followed);
    }

    // The test is on the very start of the text, so a leading blank, a missing scheme, backslashes
    // for slashes or a bare "https" is refused, as is "file:", which goToUrl accepts.
    const char* refused[] = { "file:///etc/passwd",
                              "FILE:///etc/passwd",
                              "javascript:alert(1)",
                              "JavaScript:x",
                              "tvsk://127.0.0.1/welcome",
                              "TVSK:x",
                              "data:text/html,<b>x</b>",
                              "127.0.0.1/welcome",
                              " https://127.0.0.1/",
                              "http:\\\\127.0.0.1\\",
                              "",
                              "https" };
    for (const char* address : refused)
        EXPECT_FALSE(controller.goToRemoteUrl(address)) << address;
    // Loads are queued, so a page wrongly requested by the calls above would not have been counted
    // yet. Running the loop for a moment gives it the chance to show up as a higher count.
    const int before = browserOf(controller).navigations;
    runLoopFor(100);
    EXPECT_EQ(browserOf(controller).navigations, before);
}

TEST_F(SessionNavigationTest, HomeIsTheSessionsHomePageOrTheConfiguredOne)
{
    struct Case
    {
        const char* members;
        const char* sessionHome;
        const char* expected;
    };
    const Case cases[] = {
        { R"(,"homepage":"/welcome")", "", "https://www.tavesk.example/welcome" },
        { R"(,"homepage":"https://www.tavesk.example/start")", "", "https://www.tavesk.example/start" },
        { R"(,"homepage":"https://www.tavesk.example/start")", "https://127.0.0.1/welcome",
          "https://127.0.0.1/welcome" },
    };
    for (const auto& c : cases)
    {
        configure(c.members);
        auto& controller = makeController();
        // The session's home page, as the server's greeting names it.
        controller.actions().handleMessage(VQMessage(BrowserController::ONCONNECTED, 0, 0,
                                                     new String(R"({"homepage":")" + String(c.sessionHome) + "\"}"),
                                                     nullptr));
        EXPECT_EQ(loaded(controller, [&] { controller.actions().goHome(); }), c.expected) << c.members;
    }

    // Without a server the home page stands alone.
    MainApp::getApp().replaceConfiguration(
        std::make_shared<const Configuration>(R"({"fqdn":"","homepage":"home.example/start"})"));
    // With an empty "fqdn" nothing is put in front but the scheme, so "home.example/start" is
    // completed just like a typed address.
    auto& controller = makeController();
    EXPECT_EQ(loaded(controller, [&] { controller.actions().goHome(); }), "http://home.example/start");
}

TEST_F(SessionNavigationTest, SessionFormOfAnAddress)
{
    struct Case
    {
        const char* address;
        bool syncToggled;
        bool syncStandby;
        const char* expected;
    };
    // The toggled button gives "sync=standby" alone, without "draw" and without the edit page's
    // file. Untoggled, the "standby" property chooses between "sync=standby" and "sync=inactive",
    // and "draw=standby" follows. In the file name, "My%20Doc%2Fv2%26%C3%A9.docx" is decoded and
    // escaped anew, hence "+" for the blank and lower-case hex digits.
    const Case cases[] = {
        // On the session server: no scheme, no port, the query replaced by the session's.
        { "https://www.tavesk.example/welcome?x=1", false, false,
          "www.tavesk.example/welcome?sync=inactive&draw=standby" },
        { "http://www.tavesk.example:8443/", false, false, "www.tavesk.example/?sync=inactive&draw=standby" },
        { "https://app.tavesk.example/a/b#top", false, true, "app.tavesk.example/a/b?sync=standby&draw=standby" },
        // The edit page carries its file over, escaped.
        { "https://www.tavesk.example/edit?x=1&file=My%20Doc%2Fv2%26%C3%A9.docx", false, false,
          "www.tavesk.example/edit?file=My+Doc%2fv2%26%c3%a9.docx&sync=inactive&draw=standby" },
        { "https://www.tavesk.example/edit", false, false, "www.tavesk.example/edit?file=&sync=inactive&draw=standby" },
        // A running share says so alone, even on the edit page.
        { "https://www.tavesk.example/edit?file=a", true, false, "www.tavesk.example/edit?sync=standby" },
        // Another server keeps scheme, host and path and loses port and query; hosts are compared with case.
        { "https://other.example:8080/page?q=1", false, false, "https://other.example/page" },
        { "HTTPS://WWW.TAVESK.EXAMPLE/Welcome", false, false, "HTTPS://WWW.TAVESK.EXAMPLE/Welcome" },
    };
    configure({});
    auto& controller = makeController();
    // getSessionUrl takes the state of the share from this button, so the cases set the button
    // directly and need no running share.
    auto* syncButton = controller.getMainComponent()->getToolbarButton(BrowserController::SYNC);
    for (const auto& c : cases)
    {
        // Without a notification the button's listeners are not called, so changing the state here
        // does not set off what a user's click would.
        syncButton->setToggleState(c.syncToggled, dontSendNotification);
        syncButton->getProperties().set("standby", c.syncStandby);
        EXPECT_EQ(controller.getSessionUrl(c.address), c.expected) << c.address;
    }

    // Without a configured server domain every host gets the session form.
    configure(R"(,"uri":"")");
    // The same controller is used on after the configuration was replaced, so the new "uri" must
    // take effect without a new controller. The button is reset so that the result does not hang
    // on the table's last case.
    syncButton->setToggleState(false, dontSendNotification);
    syncButton->getProperties().set("standby", false);
    EXPECT_EQ(controller.getSessionUrl("https://other.example:8080/page?q=1"),
              "other.example/page?sync=inactive&draw=standby");
}

TEST_F(SessionNavigationTest, ServerRootIsTheConfiguredHostWithoutAPath)
{
    configure({});
    auto& controller = makeController();
    // Scheme, port and query do not matter, but the path must be empty or "/". The host is
    // compared whole and with case, so a longer host that merely begins with the configured one is
    // not the root.
    const std::pair<const char*, bool> cases[] = {
        { "https://www.tavesk.example", true },
        { "https://www.tavesk.example/", true },
        { "http://www.tavesk.example:8443/", true },
        { "https://www.tavesk.example/?signin=1", true },
        { "https://www.tavesk.example/welcome", false },
        { "https://WWW.TAVESK.EXAMPLE/", false },
        { "https://other.example/", false },
        { "https://www.tavesk.example.other.example/", false },
        { "", false },
    };
    for (const auto& [address, root] : cases)
        EXPECT_EQ(controller.isServerRoot(address), root) << address;
}

TEST_F(SessionNavigationTest, ParticipantPagesFollowTheirMembers)
{
    auto& controller = makeController();
    // Copies the list into plain values on each call, so the checks compare names, addresses and
    // sync states in list order and hold no page pointers across a removal.
    auto pages = [&]
    {
        std::vector<std::tuple<std::string, std::string, int>> list;
        for (auto* page : controller.state().members.participantPages)
            list.emplace_back(page->name.toStdString(), page->url.toStdString(), page->syncing);
        return list;
    };

    // A sync value of -1 changes the address and leaves the state alone: bob's third call sets 1,
    // and the fourth moves him to "/d" with the 1 kept. Names differ by case, so "Bob" is a second
    // member.
    controller.setParticipantPage("bob", "127.0.0.1/a", -1);
    controller.setParticipantPage("Bob", "127.0.0.1/b", 1);
    controller.setParticipantPage("bob", "127.0.0.1/c", 1);
    controller.setParticipantPage("bob", "127.0.0.1/d", -1);
    // The user's own page is not listed (no user name yet: the empty one).
    controller.setParticipantPage(controller.identity().userName, "127.0.0.1/own", 0);
    using Pages = std::vector<std::tuple<std::string, std::string, int>>;
    // An update keeps the member's place in the list, so "bob" stays ahead of "Bob" although he
    // was changed last.
    EXPECT_EQ(pages(), (Pages { { "bob", "127.0.0.1/d", 1 }, { "Bob", "127.0.0.1/b", 1 } }));

    // Removal also matches case, which leaves "Bob" in place, and a name that is not listed is
    // ignored.
    controller.removeParticipantPage("bob");
    controller.removeParticipantPage("carol");
    EXPECT_EQ(pages(), (Pages { { "Bob", "127.0.0.1/b", 1 } }));
}

TEST_F(SessionNavigationTest, PointerEventsCarryTheSessionFormOfThePage)
{
    auto& controller = makeController();
    ASSERT_TRUE(signIn(controller, "ann"));
    const auto address = site() + "/welcome?x=1";
    // The event takes its page from the address field, so setting the text is enough and nothing
    // has to be loaded.
    controller.getMainComponent()->setAddressText(address);
    controller.actions().sendMouse(1.0f, 2.0f, "down", false, 0, 0, 0);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Mouse").size() == 1; }, 3000));

    // The peer is not on the product's domain: its pages are exchanged without port and query.
    const auto sent = JSON::parse(String(framesOf("Mouse").front().second));
    // "href" is the reduced form that members exchange, while "currenturl" keeps the address as
    // shown, with port and query.
    EXPECT_EQ(sent["href"].toString(), "http://127.0.0.1/welcome");
    EXPECT_EQ(sent["currenturl"].toString(), address);
}
