// Two built programs share sticky notes through the test peer's relay, each on a screen of its
// own and driven with real pointer and key input: a public note made on the first appears on the
// second, takes edits from both, stays in front of the second's main window and off its task bar,
// and closes on both; a private note goes to the server, marked private when it is made, and never
// reaches the second. Under openbox, and under xfwm4 as a desktop runs it.
#include "ProgramMembers.h"

#include <Poco/JSON/Parser.h>

namespace
{
using namespace tavesk::test::program;

class NotesProgramTest : public ProgramSessionTest, public ::testing::WithParamInterface<const char*>
{
protected:
    NotesProgramTest() { windowManager = GetParam(); }

    // The "Note" events a member sent, as their payloads.
    std::vector<Poco::JSON::Object::Ptr> notesFrom(const std::string& member) const
    {
        std::vector<Poco::JSON::Object::Ptr> notes;
        const auto entries = peer->journal();
        for (const auto& item : *entries)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            if (entry->getValue<std::string>("type") != "frame" || entry->optValue<std::string>("event", "") != "Note")
                continue;
            auto payload = Poco::JSON::Parser()
                               .parse(tavesk::test::TestPeer::bytesOf(*entry, "data"))
                               .extract<Poco::JSON::Object::Ptr>();
            if (payload->optValue<std::string>("username", "") == member)
                notes.push_back(payload);
        }
        return notes;
    }

    // The member's "Note" payloads as text, for the failure reports.
    std::string sentNotes(const std::string& member) const
    {
        std::string text;
        for (const auto& note : notesFrom(member))
        {
            std::ostringstream out;
            note->stringify(out);
            text += out.str() + "\n";
        }
        return text;
    }

    bool anyNoteFrom(const std::string& member, const std::string& key, const std::string& value) const
    {
        for (const auto& note : notesFrom(member))
            if (note->has(key) && note->get(key).toString() == value)
                return true;
        return false;
    }

    // The chat button's menu, then its "Add Note" submenu and the public or the private item.
    static void addNote(const Member& member, bool isPrivate)
    {
        member.click(454, 139);
        juce::Thread::sleep(1200);
        member.move(480, 243);
        juce::Thread::sleep(1000);
        member.move(600, 243);
        juce::Thread::sleep(400);
        member.click(645, isPrivate ? 271 : 243);
    }

    // A click at a point of the member's note window named so, wherever the window manager put it.
    static void clickNote(const Member& member, const std::string& title, int x, int y)
    {
        member.tool({ "xdotool", "search", "--name", "^" + title + "$", "mousemove", "--window", "%1",
                      std::to_string(x), std::to_string(y), "click", "1" });
    }

    static bool showsColour(const Member& member, int x, int y, juce::Colour colour)
    {
        const auto picture = member.screenshot();
        return picture.isValid() && picture.getPixelAt(x, y) == colour;
    }

    // A shell command's exit status on the member's screen.
    static bool holds(const Member& member, const std::string& command)
    {
        return member.tool({ "sh", "-c", command }) == 0;
    }

    // Whether the window manager has the window of that title as the active one.
    static bool isActive(const Member& member, const std::string& title)
    {
        return holds(member, "[ \"$(xdotool getactivewindow getwindowname)\" = '" + title + "' ]");
    }
};

INSTANTIATE_TEST_SUITE_P(WindowManagers, NotesProgramTest, ::testing::Values("openbox", "xfwm4"),
                         [](const auto& info) { return std::string(info.param); });
} // namespace

TEST_P(NotesProgramTest, APublicNoteIsSharedEditedAndClosedAndAPrivateOneReachesNoOtherMember)
{
    Member ann, bob;
    startTwoMembers(ann, bob);
    if (HasFatalFailure() || IsSkipped())
        return;

    // Both leave the lobby for the welcome page.
    constexpr int linkRow = 244, welcomeLink = 173, mainLink = 234;
    ASSERT_TRUE(followLink(ann, "ann", mainLink, linkRow, "/main")) << requests();
    juce::Thread::sleep(2000);
    ASSERT_TRUE(followLink(bob, "bob", welcomeLink, linkRow, "/welcome")) << requests();
    ASSERT_TRUE(waitUntil([&] { return requestedBy("ann", "/welcome"); }, 20000)) << requests();
    juce::Thread::sleep(2000);

    // Ann's public note shows on Bob's screen, centred on his window as on hers.
    const juce::Colour publicColour(0xfff9f7e2), privateColour(0xffe4f9f9);
    constexpr int noteX = 700, noteY = 500;
    addNote(ann, false);
    ASSERT_TRUE(waitUntil([&] { return anyNoteFrom("ann", "title", "Note%201"); }, 10000)) << requests();
    ASSERT_TRUE(waitUntil([&] { return showsColour(bob, noteX, noteY, publicColour); }, 10000));

    // Ann writes in it; Bob adds to what reached him, and his text comes back with hers.
    clickNote(ann, "Note 1", 160, 200);
    ann.tool({ "xdotool", "type", "--delay", "40", "ann+" });
    ASSERT_TRUE(waitUntil([&] { return anyNoteFrom("ann", "content", "ann%2b"); }, 10000));
    juce::Thread::sleep(1000);
    clickNote(bob, "Note 1", 160, 200);
    ASSERT_TRUE(waitUntil([&] { return isActive(bob, "Note 1"); }, 10000));
    bob.tool({ "xdotool", "key", "ctrl+End" });
    bob.tool({ "xdotool", "type", "--delay", "40", "bob" });
    EXPECT_TRUE(waitUntil([&] { return anyNoteFrom("bob", "content", "ann%2bbob"); }, 10000)) << sentNotes("bob");

    // Bob's click on his page brings his main window to the front; the note stays in front of it,
    // and the window manager keeps it off the task bar.
    bob.click(1000, 700);
    EXPECT_TRUE(waitUntil([&] { return isActive(bob, "Welcome"); }, 10000));
    EXPECT_TRUE(showsColour(bob, noteX, noteY, publicColour));
    EXPECT_TRUE(holds(bob, "xprop -id \"$(xdotool search --name '^Note 1$' | head -n 1)\" _NET_WM_STATE"
                           " | grep -q _NET_WM_STATE_SKIP_TASKBAR"));

    // Ann closes it: it goes from Bob's screen too.
    clickNote(ann, "Note 1", 303, 13);
    ASSERT_TRUE(waitUntil([&] { return anyNoteFrom("ann", "flags", "0"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !showsColour(bob, noteX, noteY, publicColour); }, 10000));

    // Ann's private note shows on her screen only. Its creation goes out marked private, a click
    // on its title as a change of the same note, and none of it reaches Bob.
    addNote(ann, true);
    ASSERT_TRUE(waitUntil([&] { return showsColour(ann, noteX, noteY, privateColour); }, 10000)
                || waitUntil([&] { return showsColour(ann, 160, 200, privateColour); }, 1000));
    ASSERT_TRUE(waitUntil([&] { return anyNoteFrom("ann", "private", "true"); }, 10000));
    std::string privateUuid;
    for (const auto& note : notesFrom("ann"))
        if (note->has("private"))
            privateUuid = note->getValue<std::string>("uuid");
    const auto changed = [&]
    {
        for (const auto& note : notesFrom("ann"))
            if (note->getValue<std::string>("uuid") == privateUuid && !note->has("private"))
                return true;
        return false;
    };
    clickNote(ann, "Private Note 2", 160, 13);
    EXPECT_TRUE(waitUntil(changed, 10000)) << sentNotes("ann");
    juce::Thread::sleep(1000);
    EXPECT_NE(bob.tool({ "xdotool", "search", "--name", "^Private Note 2$" }), 0);
    EXPECT_FALSE(showsColour(bob, noteX, noteY, privateColour));
    EXPECT_FALSE(showsColour(bob, noteX, noteY, publicColour));
}
