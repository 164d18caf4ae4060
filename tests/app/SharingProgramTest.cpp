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
    // The data of the frames of that event that the connection sent.
    std::vector<std::string> framesSent(const std::string& event, const std::string& conn) const
    {
        const auto entries = peer->journal();
        std::vector<std::string> frames;
        for (const auto& item : *entries)
            if (auto entry = item.extract<Poco::JSON::Object::Ptr>(); isFrame(*entry, conn, event))
                frames.push_back(tavesk::test::TestPeer::bytesOf(*entry, "data"));
        return frames;
    }
    // How many frames of that event the connection sent.
    int sent(const std::string& event, const std::string& conn) const { return (int) framesSent(event, conn).size(); }
    // Whether the connection's last "Pause" said the share is paused.
    bool paused(const std::string& conn) const
    {
        const auto pauses = framesSent("Pause", conn);
        return !pauses.empty() && pauses.back().find("\"enabled\"") != std::string::npos;
    }

    // A click at a point of the member's Sync window.
    static void clickInSyncWindow(const Member& member, int x, int y)
    {
        member.tool({ "xdotool", "search", "--onlyvisible", "--name", "^Sync Window$", "mousemove", "--window", "%1",
                      std::to_string(x), std::to_string(y), "click", "1" });
    }

    // Waits for a frame of that event from the connection, one the journal numbered above after.
    bool frameArrives(const std::string& conn, const std::string& event, int timeoutMs, int64_t after = 0) const
    {
        const auto match = [&](const Poco::JSON::Object& entry)
        { return isFrame(entry, conn, event) && entry.getValue<int64_t>("seq") > after; };
        return peer->waitFor(match, tavesk::test::waitLimit(timeoutMs)) != nullptr;
    }

    // The number of the journal's latest entry.
    int64_t lastEntry() const
    {
        const auto entries = peer->journal();
        return entries->size() == 0 ? 0 : entries->getObject(entries->size() - 1)->getValue<int64_t>("seq");
    }

    static bool isFrame(const Poco::JSON::Object& entry, const std::string& conn, const std::string& event)
    {
        return entry.getValue<std::string>("type") == "frame" && entry.optValue<std::string>("conn", "") == conn
               && entry.optValue<std::string>("event", "") == event;
    }

    // Whether the member's screen changed, from the picture given, where Bob's Sync window shows the
    // xterm's first text rows.
    static bool changedAtTheTop(const Member& member, const juce::Image& before)
    {
        const auto now = member.screenshot();
        for (int y = 320; y < 420; y += 2)
            for (int x = 420; x < 700; x += 2)
                if (now.getPixelAt(x, y) != before.getPixelAt(x, y))
                    return true;
        return false;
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
    // Found now: a share's blocks soon push the connections' opening out of the journal.
    const auto annConnection = connection(0);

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
    ASSERT_TRUE(frameArrives(annConnection, "StartSync", 20000)) << requests();
    ASSERT_TRUE(waitUntil([&] { return showsSyncWindow(bob); }, 30000));

    // What Ann types in her xterm shows in Bob's picture of it. Her command clears the terminal
    // first, so that what it prints is the picture's first text row.
    juce::Thread::sleep(2000);
    const auto before = bob.screenshot();
    type(ann, "clear; echo typed-on-ann");
    ann.tool({ "xdotool", "key", "Return" });
    EXPECT_TRUE(waitUntil([&] { return changedAtTheTop(bob, before); }, 15000));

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

    // A "StopSync" from the server, as for another member's share, stops only Ann's viewing side:
    // her share goes on, and what her xterm shows next still reaches Bob.
    peer->pushText(R"({"StopSync":{"username":"cat"}})", annConnection);
    juce::Thread::sleep(1500);
    const auto beforeStop = bob.screenshot();
    type(ann, "clear; echo after-the-stop");
    ann.tool({ "xdotool", "key", "Return" });
    EXPECT_TRUE(waitUntil([&] { return changedAtTheTop(bob, beforeStop); }, 15000));
    EXPECT_TRUE(showsSyncWindow(bob));
    // It still follows its window: the xterm made smaller gives the viewers a new size.
    const auto beforeResize = lastEntry();
    ann.tool({ "xdotool", "search", "--name", "^shared-xterm$", "windowsize", "%1", "400", "260" });
    EXPECT_TRUE(frameArrives(annConnection, "Resize", 15000, beforeResize));

    // Another program's window over the right part of Ann's xterm, kept above it while the xterm
    // has the focus back: Bob's clicks on that part reach no window, and neither do his clicks
    // while the share is paused (the xterm minimised). The other window logs every event it gets.
    const auto bobConnection = connection(1);
    const auto otherLog = root.getChildFile("other-window.log");
    const pid_t other = spawn({ TAVESK_XCLIENT, otherLog.getFullPathName().toStdString(), "900", "440", "300", "250" },
                              { { "DISPLAY", ann.display } });
    Ended otherEnded { other };
    ASSERT_TRUE(waitUntil([&] { return contentOf(otherLog).rfind("ready ", 0) == 0; }, 20000));
    ann.tool({ "wmctrl", "-r", "tavesk-xclient", "-b", "add,above" });
    ann.tool({ "xdotool", "search", "--name", "^shared-xterm$", "windowactivate" });
    ASSERT_TRUE(waitUntil([&] { return !paused(annConnection); }, 20000));
    const auto eventsInOther = [&]
    {
        StringArray lines;
        lines.addLines(otherLog.loadFileAsString());
        int count = 0;
        for (const auto& line : lines)
            count += line.startsWith("Button") || line.startsWith("Motion") ? 1 : 0;
        return count;
    };
    // The xterm's part under the other window, in Bob's picture of it (below the Sync window's bar).
    const std::pair<int, int> covered[] = { { 290, 60 }, { 320, 140 }, { 350, 220 } };
    auto mice = sent("Mouse", bobConnection);
    for (const auto& [x, y] : covered)
        clickInSyncWindow(bob, x, y);
    ASSERT_TRUE(waitUntil([&] { return sent("Mouse", bobConnection) >= mice + 6; }, 20000));
    juce::Thread::sleep(1500);
    EXPECT_EQ(eventsInOther(), 0) << otherLog.loadFileAsString();

    ann.tool({ "xdotool", "search", "--name", "^shared-xterm$", "windowminimize" });
    ASSERT_TRUE(waitUntil([&] { return paused(annConnection); }, 20000));
    mice = sent("Mouse", bobConnection);
    for (const auto& [x, y] : { std::pair<int, int> { 20, 40 }, { 290, 60 }, { 320, 140 }, { 100, 200 } })
        clickInSyncWindow(bob, x, y);
    ASSERT_TRUE(waitUntil([&] { return sent("Mouse", bobConnection) >= mice + 8; }, 20000));
    juce::Thread::sleep(1500);
    EXPECT_EQ(eventsInOther(), 0) << otherLog.loadFileAsString();

    // Ann ends the share from the same menu: Bob's view goes.
    ann.click(syncButtonX, syncButtonY);
    juce::Thread::sleep(1500);
    ann.click(menuX, stateItemY);
    EXPECT_TRUE(frameArrives(annConnection, "StopSync", 20000));
    EXPECT_EQ(sent("StopSync", annConnection), 1);
    EXPECT_TRUE(waitUntil([&] { return !showsSyncWindow(bob); }, 20000));
}
