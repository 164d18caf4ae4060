// Two built programs in one session through the test peer's relay, each on a screen of its own:
// one shares an xterm of its screen from the Sync button's menu, the other sees it change in its
// "Sync Window" and works it with the mouse and the keys, and the sharer ends the share.
#include "ProgramMembers.h"

#include <cstdlib>

namespace
{
using namespace tavesk::test::program;

class SharingProgramTest : public ProgramSessionTest
{
protected:
    // How many frames of that event the member whose connection is the index-th sent.
    int sent(const std::string& event, size_t index) const
    {
        const auto entries = peer->journal();
        std::string conn;
        size_t opened = 0;
        int count = 0;
        for (const auto& item : *entries)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            const auto type = entry->getValue<std::string>("type");
            if (type == "open" && opened++ == index)
                conn = entry->optValue<std::string>("conn", "");
            else if (type == "frame" && !conn.empty() && entry->optValue<std::string>("conn", "") == conn
                     && entry->optValue<std::string>("event", "") == event)
                ++count;
        }
        return count;
    }

    static bool showsSyncWindow(const Member& member)
    {
        return member.tool({ "xdotool", "search", "--onlyvisible", "--name", "^Sync Window$" }) == 0;
    }

    // A left-button drag through points of the Sync window (its own pixels: the picture starts
    // below its title bar).
    static void dragInSyncWindow(const Member& member, std::initializer_list<std::pair<int, int>> points)
    {
        std::vector<std::string> command { "xdotool", "search", "--onlyvisible", "--name", "^Sync Window$" };
        bool first = true;
        for (const auto& [x, y] : points)
        {
            for (const auto& word : { std::string("mousemove"), std::string("--window"), std::string("%1"),
                                      std::to_string(x), std::to_string(y), std::string("sleep"), std::string("0.3") })
                command.push_back(word);
            if (first)
                command.insert(command.end(), { "mousedown", "1" });
            first = false;
        }
        command.insert(command.end(), { "mouseup", "1" });
        member.tool(command);
    }

    static void type(const Member& member, const std::string& text)
    {
        member.tool({ "xdotool", "type", "--delay", "120", text });
    }

    static std::string contentOf(const File& file) { return file.loadFileAsString().trim().toStdString(); }
};
} // namespace

TEST_F(SharingProgramTest, AnXtermSharedByOneMemberIsSeenAndWorkedByTheOther)
{
    if (!installed("xterm"))
        GTEST_SKIP() << "xterm is not installed";
    Member ann, bob;
    startTwoMembers(ann, bob);
    if (HasFatalFailure() || IsSkipped())
        return;

    // Both leave the lobby for the main page; a click that only brings the window to the front
    // is given again.
    constexpr int linkRow = 244, mainLink = 234;
    for (auto* member : { &ann, &bob })
    {
        const auto name = member == &ann ? "ann" : "bob";
        for (int attempt = 0; attempt < 3 && !requestedBy(name, "/main"); ++attempt)
        {
            member->click(mainLink, linkRow);
            waitUntil([&] { return requestedBy(name, "/main"); }, 10000);
        }
        ASSERT_TRUE(requestedBy(name, "/main")) << requests();
    }

    // The xterm on Ann's screen, below her main window, in the folder where Bob's commands write.
    const auto folder = root.getChildFile("xterm");
    folder.createDirectory();
    const pid_t xterm = spawn({ "sh", "-c",
                                "cd '" + folder.getFullPathName().toStdString()
                                    + "' && exec xterm -geometry 70x20+640+430 -title shared-xterm" },
                              { { "DISPLAY", ann.display } });
    struct Ended
    {
        pid_t pid;
        ~Ended() { stop(pid, SIGTERM); }
    } xtermEnded { xterm };
    ASSERT_TRUE(waitUntil([&] { return ann.tool({ "xdotool", "search", "--name", "^shared-xterm$" }) == 0; }, 20000));
    juce::Thread::sleep(1000);

    // Ann's Sync button, then the menu's last item: the xterm, the only other application's window.
    constexpr int syncButtonX = 826, syncButtonY = 139, menuX = 858, firstWindowItemY = 314, stateItemY = 170;
    ann.click(syncButtonX, syncButtonY);
    juce::Thread::sleep(1500);
    ann.click(menuX, firstWindowItemY);
    ASSERT_TRUE(waitUntil([&] { return sent("StartSync", 0) == 1; }, 20000)) << requests();
    ASSERT_TRUE(waitUntil([&] { return showsSyncWindow(bob); }, 30000));

    // What Ann types in her xterm shows in Bob's picture of it. Her command clears the terminal
    // first, so that what it prints is the picture's first text row.
    juce::Thread::sleep(2000);
    const auto before = bob.screenshot();
    type(ann, "clear; echo typed-on-ann");
    ann.tool({ "xdotool", "key", "Return" });
    const bool changed = waitUntil(
        [&]
        {
            const auto now = bob.screenshot();
            for (int y = 320; y < 420; y += 2)
                for (int x = 420; x < 700; x += 2)
                    if (now.getPixelAt(x, y) != before.getPixelAt(x, y))
                        return true;
            return false;
        },
        15000);
    EXPECT_TRUE(changed);

    // Bob drags over the line the command printed and pastes it with the keys into a command that
    // writes it to a file: his mouse selected in Ann's xterm and his keys typed there.
    dragInSyncWindow(bob, { { 2, 37 }, { 40, 37 }, { 76, 38 } });
    juce::Thread::sleep(1000);
    // The selection may end with the line's end: the command is whole before the pasted text.
    type(bob, "> pasted.txt echo pasted:");
    bob.tool({ "xdotool", "key", "shift+Insert" });
    bob.tool({ "xdotool", "key", "Return" });
    const auto pasted = folder.getChildFile("pasted.txt");
    EXPECT_TRUE(waitUntil([&] { return contentOf(pasted) == "pasted:typed-on-ann"; }, 20000)) << contentOf(pasted);

    // Ann ends the share from the same menu: Bob's view goes.
    ann.click(syncButtonX, syncButtonY);
    juce::Thread::sleep(1500);
    ann.click(menuX, stateItemY);
    EXPECT_TRUE(waitUntil([&] { return sent("StopSync", 0) == 1; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !showsSyncWindow(bob); }, 20000));
}
