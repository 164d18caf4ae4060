// The Bookmark button's menu and its choices: adding and removing the session's bookmarks,
// browsing to one, joining another member's layer, and choices made while the lists changed
// under an open menu.
#include "MemberFixture.h"

#include "ui/CustomBubbleMessage.h"

#include <Poco/JSON/Parser.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::MemberSessionTest;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
class BookmarksTest : public MemberSessionTest
{
protected:
    // The session's list changing, as its "Bookmarks" events change it.
    static void bookmark(BrowserController& controller, const String& url, const String& title)
    {
        bookmarksEvent(controller, "{\"add\":" + JSON::toString(url) + ",\"title\":" + JSON::toString(title) + "}");
    }
    static void unbookmark(BrowserController& controller, const String& url)
    {
        bookmarksEvent(controller, "{\"remove\":" + JSON::toString(url) + "}");
    }
    static void bookmarksEvent(BrowserController& controller, const String& payload)
    {
        controller.actions().handleMessage(
            VQMessage(BrowserController::ONBOOKMARKS, 0, 0, new String(payload), nullptr));
    }

    // The page the browser finished loading.
    static void shows(BrowserController& controller, const String& url, const String& title)
    {
        controller.pageHooks().pageFinishedLoading(url, title);
    }

    // The menu as lines: "id text", "---" for a separator, "[name]" then its items for a submenu.
    static StringArray linesOf(const PopupMenu& menu)
    {
        StringArray lines;
        for (PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                lines.add("---");
            else if (item.subMenu != nullptr)
            {
                lines.add("[" + item.text + "]");
                for (const auto& line : linesOf(*item.subMenu))
                    lines.add("  " + line);
            }
            else
                lines.add(String(item.itemID) + " " + item.text);
        }
        return lines;
    }

    // What the page browser loaded after the navigation, or "(nothing)".
    static String loadedAfter(BrowserController& controller, const std::function<void()>& choose)
    {
        auto& browser = browserOf(controller);
        const int before = browser.navigations;
        choose();
        runLoopUntil([&] { return browser.navigations > before; }, 1000);
        return browser.navigations > before ? browser.lastAddress : String("(nothing)");
    }

    static std::vector<std::pair<std::string, std::string>> sent(const std::string& event)
    {
        runLoopFor(150);
        return framesOf(event);
    }

    static std::string field(const std::string& data, const std::string& key)
    {
        return Poco::JSON::Parser().parse(data).extract<Poco::JSON::Object::Ptr>()->optValue<std::string>(key, "-");
    }
};
} // namespace

TEST_F(BookmarksTest, TheMenuForNoneOneAndTwoMembers)
{
    auto& ann = makeController();
    const StringArray head { "-2 Add bookmark", "---", "-1 Remove bookmark" };
    EXPECT_EQ(linesOf(ann.bookmarkMenus().buildBookmarksMenu().menu),
              (StringArray { "-2 Add bookmark", "---", "-1 Remove bookmark", "---" }));

    ann.setParticipantPage("bob", "https://a.example/1", 0);
    bookmark(ann, "https://b.example/", "");
    bookmark(ann, "https://c.example/", "Sea");
    StringArray one = head;
    one.addArray({ "---", "[bob layer]", "  32768 https://a.example/1", "---", "1 https://b.example/", "2 Sea" });
    EXPECT_EQ(linesOf(ann.bookmarkMenus().buildBookmarksMenu().menu), one);

    ann.setParticipantPage("cat", "", 1);
    StringArray two = head;
    two.addArray({ "---", "[bob layer]", "  32768 https://a.example/1", "[cat layer]", "  32769 Syncing", "---",
                   "1 https://b.example/", "2 Sea" });
    EXPECT_EQ(linesOf(ann.bookmarkMenus().buildBookmarksMenu().menu), two);

    // The vendor's texts replace the rows' defaults.
    MainApp::getApp().replaceConfiguration(
        std::make_shared<const Configuration>(R"({"brand":"Acme","menuitems":["Busy","","","Plus","Minus"]})"));
    const auto lines = linesOf(ann.bookmarkMenus().buildBookmarksMenu().menu);
    EXPECT_EQ(lines[0], "-2 Plus");
    EXPECT_EQ(lines[2], "-1 Minus");
    EXPECT_TRUE(lines.contains("  32769 Busy"));
}

TEST_F(BookmarksTest, AddingThisPage)
{
    auto& ann = member("ann");
    const auto& bookmarks = ann.state().members.bookmarks;
    bookmark(ann, "https://a.example/Page", "Old");

    // The same address in the same case: nothing is sent or shown.
    shows(ann, "https://a.example/Page", "New");
    ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::addBookmarkChoice);
    EXPECT_EQ(ann.state().page.lastActionText, "Add bookmark");
    EXPECT_TRUE(sent("Bookmarks").empty());
    EXPECT_EQ(bookmarks.titleOf("https://a.example/Page"), "Old");

    // In another case: that bookmark is renamed and the addition announced.
    shows(ann, "https://a.example/PAGE", "New");
    ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::addBookmarkChoice);
    EXPECT_EQ(bookmarks.size(), 1);
    EXPECT_EQ(bookmarks.titleOf("https://a.example/Page"), "New");
    // A new address is added at the end.
    shows(ann, "https://b.example/", "Bee");
    ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::addBookmarkChoice);
    EXPECT_EQ(bookmarks.getAllKeys(), (StringArray { "https://a.example/Page", "https://b.example/" }));
    EXPECT_EQ(ann.parts().bubble.getText(), "Added current location to Bookmarks");

    const auto frames = sent("Bookmarks");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(field(frames[0].second, "add"), "https://a.example/PAGE");
    EXPECT_EQ(field(frames[0].second, "title"), "New");
    EXPECT_EQ(field(frames[1].second, "add"), "https://b.example/");
    EXPECT_EQ(field(frames[1].second, "title"), "Bee");
}

TEST_F(BookmarksTest, BrowsingRemovingAndChoicesOfAMenuWhoseListChanged)
{
    auto& ann = member("ann");
    for (const char* url : { "https://a.example/", "https://b.example/", "https://c.example/" })
        bookmark(ann, url, "");
    bookmark(ann, "file:///etc/passwd", "Local");

    // The menu lists four; a bookmark is browsed to only when it is a web page.
    ann.bookmarkMenus().showBookmarksMenu();
    EXPECT_EQ(loadedAfter(ann, [&] { ann.bookmarkMenus().bookmarkItemChosen(2); }), "https://b.example/");
    EXPECT_EQ(loadedAfter(ann, [&] { ann.bookmarkMenus().bookmarkItemChosen(4); }), "(nothing)");

    // The first goes while the menu is open: its choices still mean what it showed.
    ann.bookmarkMenus().showBookmarksMenu();
    unbookmark(ann, "https://a.example/");
    EXPECT_EQ(loadedAfter(ann, [&] { ann.bookmarkMenus().bookmarkItemChosen(2); }), "https://b.example/");

    // The removal menu lists the three left under the ids after them; 5 is the second.
    ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::removeBookmarkChoice);
    EXPECT_EQ(ann.state().page.lastActionText, "Remove bookmark");
    EXPECT_EQ(linesOf(ann.bookmarkMenus().buildBookmarkRemovalMenu()),
              (StringArray { "4 https://b.example/", "5 https://c.example/", "6 Local" }));
    ann.bookmarkMenus().bookmarkItemChosen(5);
    EXPECT_EQ(ann.state().members.bookmarks.getAllKeys(), (StringArray { "https://b.example/", "file:///etc/passwd" }));
    // Removing what another member removed meanwhile, or an id past the list, sends nothing.
    ann.bookmarkMenus().bookmarkItemChosen(5);
    ann.bookmarkMenus().bookmarkItemChosen(7);
    const auto frames = sent("Bookmarks");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(field(frames[0].second, "remove"), "https://c.example/");
    EXPECT_EQ(ann.state().members.bookmarks.size(), 2);
}

TEST_F(BookmarksTest, AThousandBookmarks)
{
    auto& ann = member("ann");
    for (int i = 0; i < 1000; ++i)
        bookmark(ann, "https://a.example/" + String(i), "Page " + String(i));
    const auto lines = linesOf(ann.bookmarkMenus().buildBookmarksMenu().menu);
    ASSERT_EQ(lines.size(), 4 + 1000);
    EXPECT_EQ(lines[4], "1 Page 0");
    EXPECT_EQ(lines[1003], "1000 Page 999");
    const auto removal = linesOf(ann.bookmarkMenus().buildBookmarkRemovalMenu());
    EXPECT_EQ(removal[999], "2000 Page 999");

    ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::removeBookmarkChoice);
    ann.bookmarkMenus().bookmarkItemChosen(2000);
    EXPECT_EQ(ann.state().members.bookmarks.size(), 999);
    const auto frames = sent("Bookmarks");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(field(frames[0].second, "remove"), "https://a.example/999");
}

TEST_F(BookmarksTest, JoiningAMembersLayer)
{
    auto& ann = member("ann");
    // bob is known the way the page events make a member known, with the sync mark left as it is.
    ann.setParticipantPage("bob", "https://a.example/bob", -1);
    ann.setParticipantPage("cat", "https://a.example/cat", 1);
    ann.setParticipantPage("cat", "https://a.example/cat", -1);
    ann.setParticipantPage("dan", "file:///home/dan/secret.html", 0);
    ann.bookmarkMenus().showBookmarksMenu();

    // Not sharing: browsing only.
    EXPECT_EQ(loadedAfter(ann, [&] { ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::firstLayerChoice); }),
              "https://a.example/bob");
    EXPECT_TRUE(sent("Update").empty());
    EXPECT_EQ(ann.state().page.lastActionText, " layer");
    // A local file is not followed.
    EXPECT_EQ(loadedAfter(ann, [&] { ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::firstLayerChoice + 2); }),
              "(nothing)");

    // bob leaves while the menu is open: the second entry is still cat's, who shares and is
    // asked for the share.
    ann.removeParticipantPage("bob");
    EXPECT_EQ(loadedAfter(ann, [&] { ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::firstLayerChoice + 1); }),
              "https://a.example/cat");
    const auto updates = sent("Update");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(field(updates[0].second, "type"), "sync");
    EXPECT_TRUE(ann.state().connection.joinRequested);
    // bob's entry now leads nowhere; so does an id past the members.
    EXPECT_EQ(loadedAfter(ann, [&] { ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::firstLayerChoice); }),
              "(nothing)");
    EXPECT_EQ(loadedAfter(ann, [&] { ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::firstLayerChoice + 5); }),
              "(nothing)");
}

// Through the relay: a bookmark ann adds reaches bob, and a member who joins later gets the list.
TEST_F(BookmarksTest, TheSessionsListThroughTheRelay)
{
    auto& ann = member("ann");
    auto& bob = member("bob");
    shows(ann, "https://a.example/", "Eh");
    ann.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::addBookmarkChoice);
    ASSERT_TRUE(runLoopUntil([&] { return bob.state().members.bookmarks.size() == 1; }, 5000));
    EXPECT_EQ(bob.state().members.bookmarks.titleOf("https://a.example/"), "Eh");

    auto& cat = member("cat");
    ASSERT_TRUE(runLoopUntil([&] { return cat.state().members.bookmarks.size() == 1; }, 5000));

    bob.bookmarkMenus().showBookmarksMenu();
    bob.bookmarkMenus().bookmarkItemChosen(SessionBookmarks::removeBookmarkChoice);
    bob.bookmarkMenus().bookmarkItemChosen(2);
    ASSERT_TRUE(runLoopUntil(
        [&] { return ann.state().members.bookmarks.isEmpty() && cat.state().members.bookmarks.isEmpty(); }, 5000));
}
