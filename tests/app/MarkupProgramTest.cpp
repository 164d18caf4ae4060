// Two built programs mark up one page through the test peer's relay, each on a screen of its own:
// a stroke drawn with the pointer on one shows on the other in the drawer's colour, only on the
// same page; a member who comes to the page later gets the stored strokes; the drawer's undo
// takes the stroke back on both.
#include "ProgramMembers.h"

namespace
{
using namespace tavesk::test::program;

class MarkupProgramTest : public ProgramSessionTest
{
protected:
    // A left-button drag through the points on the member's screen.
    static void drag(const Member& member, std::initializer_list<std::pair<int, int>> points)
    {
        auto it = points.begin();
        member.move(it->first, it->second);
        member.tool({ "xdotool", "mousedown", "1" });
        for (++it; it != points.end(); ++it)
        {
            juce::Thread::sleep(60);
            member.move(it->first, it->second);
        }
        juce::Thread::sleep(60);
        member.tool({ "xdotool", "mouseup", "1" });
    }

    static bool showsColour(const Member& member, int x, int y, juce::Colour colour)
    {
        const auto picture = member.screenshot();
        return picture.isValid() && picture.getPixelAt(x, y) == colour;
    }
};
} // namespace

TEST_F(MarkupProgramTest, MembersSeeEachOthersStrokesOnTheSamePageAndUndoTheirOwn)
{
    Member ann, bob;
    startTwoMembers(ann, bob);
    if (HasFatalFailure() || IsSkipped())
        return;

    // Ann leaves the lobby for the main page; Bob, in the lobby, follows nobody.
    constexpr int linkRow = 244, mainLink = 234;
    ASSERT_TRUE(followLink(ann, "ann", mainLink, linkRow, "/main")) << requests();
    juce::Thread::sleep(2000);

    // Markup starts on Ann's page as another member's start would start it.
    const auto page = peer->httpsUrl() + "/main";
    peer->pushText(R"({"Draw":{"state":"enabled","currenturl":")" + page + "\"}}", connection(0));
    juce::Thread::sleep(1500);

    // Ann draws over a blank part of the page in her colour (the relay gives member 1 "#3cb44b").
    const juce::Colour annsColour(0xff3cb44b);
    drag(ann, { { 300, 600 }, { 400, 600 }, { 500, 610 }, { 600, 610 } });
    ASSERT_TRUE(waitUntil([&] { return showsColour(ann, 350, 600, annsColour); }, 5000));
    // Bob is on another page: nothing of it reaches him.
    juce::Thread::sleep(1000);
    EXPECT_FALSE(showsColour(bob, 350, 600, annsColour));

    // Bob comes to the page later: he gets the stored stroke and draws over the page too.
    ASSERT_TRUE(followLink(bob, "bob", mainLink, linkRow, "/main")) << requests();
    EXPECT_TRUE(waitUntil([&] { return showsColour(bob, 350, 600, annsColour); }, 15000));

    // A live stroke of Ann's shows on Bob's screen while both draw over the page.
    drag(ann, { { 300, 700 }, { 400, 700 }, { 500, 700 }, { 600, 700 } });
    EXPECT_TRUE(waitUntil([&] { return showsColour(bob, 450, 700, annsColour); }, 10000));

    // Ann's undo from her markup menu (its second item) takes the stroke back on both screens.
    ann.move(700, 500);
    ann.tool({ "xdotool", "click", "3" });
    juce::Thread::sleep(800);
    ann.tool({ "xdotool", "key", "Down", "Down", "Return" });
    EXPECT_TRUE(waitUntil([&] { return !showsColour(ann, 450, 700, annsColour); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !showsColour(bob, 450, 700, annsColour); }, 10000));
    // The first stroke stays.
    EXPECT_TRUE(showsColour(bob, 350, 600, annsColour));
}
