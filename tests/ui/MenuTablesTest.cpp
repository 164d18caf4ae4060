// The menu item table's texts under the vendor configuration, and menu items built from it.
#include "support/MenuDescription.h"
#include "ui/MenuTables.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::describe;
using tavesk::test::tooltipOf;

namespace
{
// Joins count quoted strings with commas and leaves none after the last; the caller adds the
// brackets. Each string ends in its own index, so a result such as "n70" tells by itself which
// element a row was given.
String quotedList(int count, const String& prefix)
{
    StringArray items;
    for (int i = 0; i < count; ++i)
        items.add("\"" + prefix + String(i) + "\"");
    return items.joinIntoString(",");
}
} // namespace

TEST(MenuTablesTest, ItemTextsAreReplacedElementByElement)
{
    struct Case
    {
        const char* name;
        String json;
        // The element a row reads is row + 5: row -5 takes element 0, row 2 element 7 and row 65
        // element 70.
        int row;
        String text, tooltip;
    };
    // Ends in a comma, so the text appended to it lands at index 69, the place of row 64 (69 - 5).
    // The empty elements before it are mere padding.
    const String sixtyNineEmpty = String::repeatedString("\"\",", 69);
    // A row past the end of a short array keeps its own text, and so does a row whose element is
    // empty or no string. Such elements still take up a place: in [{},[],null,7] the number is
    // element 3, so row -2 is the one it leaves alone. The brand is added after the text has been
    // chosen, which turns a configured "Leave " into "Leave Acme". A trailing blank does not ask
    // for it, as rows 62 and 63 show.
    const Case cases[] = {
        { "defaults", "{}", 2, "Enable chat window", "Show/hide the chat window" },
        { "a text is no array", R"({"menuitems":"x","menutips":"y"})", 2, "Enable chat window",
          "Show/hide the chat window" },
        { "8 elements: the first is row -5", R"({"menuitems":[)" + quotedList(8, "e") + "]}", -5, "e0", "" },
        { "8 elements: the last is row 2", R"({"menuitems":[)" + quotedList(8, "e") + "]}", 2, "e7",
          "Show/hide the chat window" },
        { "8 elements: row 3 keeps its own", R"({"menuitems":[)" + quotedList(8, "e") + "]}", 3, "Enable camera",
          "Enable/disable video chat" },
        { "an empty element keeps the text", R"({"menuitems":["", " "]})", -5, "Syncing", "" },
        { "a blank replaces it", R"({"menuitems":["", " "]})", -4, " ", "" },
        { "a tooltip alone", R"({"menutips":[)" + String::repeatedString("\"\",", 7) + R"("Tip"]})", 2,
          "Enable chat window", "Tip" },
        { "elements that are no text", R"({"menuitems":[{},[],null,7]})", -2, "Add bookmark",
          "Bookmark this page and add it to the session" },
        { "an object element", R"({"menuitems":[{},[],null,7]})", -5, "Syncing", "" },
        { "10000 elements", R"({"menuitems":[)" + quotedList(10000, "n") + "]}", 65, "n70",
          "Delete the note from the session" },
        { "lines kept", R"({"menuitems":["Two\nlines"]})", -5, "Two\nlines", "" },
        { "quit with the brand", R"({"brand":"Acme"})", 64, "Quit Acme",
          "Immediately exit the session and quit the application" },
        { "a configured quit text with the brand",
          R"({"brand":"Acme","menuitems":[)" + sixtyNineEmpty + R"("Leave "]})", 64, "Leave Acme",
          "Immediately exit the session and quit the application" },
        { "an empty brand", R"({"brand":""})", 64, "Quit ", "Immediately exit the session and quit the application" },
        { "screenshot with the brand", R"({"brand":"Acme"})", 23, "Screenshot Acme",
          "Take an application screenshot and upload it to cloud" },
        { "help keeps its blank", R"({"brand":"Acme"})", 62, "Help ", "Enable/disable the help window" },
        { "about keeps its blank", R"({"brand":"Acme"})", 63, "About ", "Display this application's version number" },
        { "past the table", "{}", 66, "", "" },
    };
    for (const auto& c : cases)
    {
        // Texts and tooltips come from separate arrays, so both are checked for each row:
        // replacing one must not disturb the other.
        const Configuration configuration(c.json);
        EXPECT_EQ(menu::text(configuration, c.row), c.text) << c.name;
        EXPECT_EQ(menu::tooltip(configuration, c.row), c.tooltip) << c.name;
    }
}

TEST(MenuTablesTest, TheLastActionUsesTheBuiltInTexts)
{
    const Configuration configuration(R"({"menuitems":[)" + quotedList(30, "x") + "]}");
    EXPECT_EQ(menu::text(configuration, 21), "x26");
    // Takes no configuration, so the "x26" (21 + 5) that row 21 shows above has no effect here.
    EXPECT_EQ(menu::defaultText(21), "Cloud storage manager");
    EXPECT_EQ(toolbarDefaultLabel(4), "Markup");
    EXPECT_EQ(toolbarDefaultLabel(12), "Sign out");
    // An index past the last label gives an empty string, as a row past the menu table does.
    EXPECT_EQ(toolbarDefaultLabel(13), "");
}

TEST(MenuTablesTest, ItemsCarryTheirTooltipsAndSubmenusAreGreyedWhenEmpty)
{
    // Row 14's tooltip is configured.
    const Configuration configuration(R"({"menutips":[)" + String::repeatedString("\"\",", 19) + R"("Mine"]})");
    PopupMenu menu;
    menu::addItem(menu, configuration, menu::CHAT, true, true);
    // Here the item's id and the row that supplies its texts are given separately.
    menu::addRowItem(menu, configuration, menu::DRAW, menu::DRAWNORMALROW, false);
    // PopupMenu ignores a separator that directly follows another, so the expected list has a
    // single "--".
    menu.addSeparator();
    menu.addSeparator();
    // A submenu is greyed either because it is empty, as here, or because the flag says so. The
    // two STICKYNOTEADD calls below pass the same filled menu and differ in the flag alone.
    menu::addSubMenu(menu, configuration, menu::STICKYNOTEREMOVE, {});
    PopupMenu one;
    menu::addItem(one, configuration, menu::STICKYNOTEADDPUBLIC);
    menu::addSubMenu(menu, configuration, menu::STICKYNOTEADD, one, false);
    menu::addSubMenu(menu, configuration, menu::STICKYNOTEADD, one);
    PopupMenu tools;
    menu::addItem(tools, configuration, -5);
    menu::addSubMenu(menu, configuration, menu::CHANGETYPE, tools);

    EXPECT_EQ(describe(menu), (StringArray { "2 Enable chat window [x]", "7 Normal (off)", "--", "> Remove Note (off)",
                                             "> Add Note (off)", "  59 Public", "> Add Note", "  59 Public",
                                             "> Change tool", "  -5 Syncing" }));
    EXPECT_EQ(tooltipOf(menu, "Enable chat window"), "Show/hide the chat window");
    EXPECT_EQ(tooltipOf(menu, "Normal"), "Enable markup on the current page");
    EXPECT_EQ(tooltipOf(menu, "Remove Note"), "Delete the note from the session");
    // Nineteen empty elements come first, so "Mine" is element 19 and belongs to row 14 (19 - 5).
    EXPECT_EQ(tooltipOf(menu, "Change tool"), "Mine");
    EXPECT_EQ(tooltipOf(menu, "Syncing"), "") << "a row without a tooltip is a plain item";
}
