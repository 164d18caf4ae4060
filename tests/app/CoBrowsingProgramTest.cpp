// Two built programs in one session through the test peer's relay, each on a virtual display of
// its own (so that each is the program in front on its screen), driven with real pointer input:
// the second follows the pages the first opens and shows the first one's pointer, but not while it
// is in the lobby.
#include "ProgramMembers.h"

namespace
{
using namespace tavesk::test::program;

class CoBrowsingProgramTest : public ProgramSessionTest
{
};
} // namespace

TEST_F(CoBrowsingProgramTest, TheSecondFollowsTheFirstsPagesAndShowsItsPointer)
{
    Member ann, bob;
    startTwoMembers(ann, bob);
    if (HasFatalFailure() || IsSkipped())
        return;

    // Both windows are placed alike on their screens: the links of a page are at the same points.
    // Members in the lobby follow nobody: both leave it, Ann first for the main page, which Bob
    // in the lobby does not follow, then Bob for the welcome page, which Ann follows; then Ann
    // opens the files page, which Bob follows.
    constexpr int linkRow = 244, welcomeLink = 173, mainLink = 234, filesLink = 406;
    ASSERT_TRUE(followLink(ann, "ann", mainLink, linkRow, "/main")) << requests();
    juce::Thread::sleep(2000);
    EXPECT_FALSE(requestedBy("bob", "/main"));
    ASSERT_TRUE(followLink(bob, "bob", welcomeLink, linkRow, "/welcome")) << requests();
    ASSERT_TRUE(waitUntil([&] { return requestedBy("ann", "/welcome"); }, 20000)) << requests();
    juce::Thread::sleep(2000);
    ann.click(filesLink, linkRow);
    ASSERT_TRUE(waitUntil([&] { return requestedBy("bob", "/files"); }, 20000));
    // A followed page is not announced again.
    juce::Thread::sleep(1000);
    int filesAnnounced = 0;
    for (const auto& data : journal("frame", "data"))
        filesAnnounced += data.find(R"("href":")" + peer->httpsUrl() + "/files\"") != std::string::npos
                                  && data.find(R"("id":"Url")") != std::string::npos
                              ? 1
                              : 0;
    EXPECT_EQ(filesAnnounced, 1);

    // Ann's pointer over her page: a ring of her colour (the relay gives member 1 "#3cb44b") with
    // its centre at the same point of Bob's page, and the page showing through its middle.
    ann.move(600, 480);
    juce::Thread::sleep(300);
    ann.move(620, 500);
    const auto ringShown = [&]
    {
        const auto picture = bob.screenshot();
        return picture.isValid() && picture.getPixelAt(620, 494) == juce::Colour(0xff3cb44b)
               && picture.getPixelAt(620, 500) == juce::Colours::white;
    };
    ASSERT_TRUE(waitUntil(ringShown, 10000));

    // Bob back in the lobby: Ann's pointer leaves his screen, though she does not move; it comes
    // back where it was when he leaves the lobby again.
    constexpr int lobbyLink = 741;
    bob.click(lobbyLink, linkRow);
    EXPECT_TRUE(waitUntil([&] { return !ringShown(); }, 20000));
    bob.click(filesLink, linkRow);
    EXPECT_TRUE(waitUntil(ringShown, 20000));
}
