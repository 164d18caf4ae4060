// The session's sticky notes: the note commands, the notes' changes going out as "Note" events,
// the members' "Note" events coming in, and two members sharing notes through the test peer's
// relay. A private note goes to the server, marked so when it is made, and to no other member.
#include "MemberFixture.h"

#include "markup/StickyNotes.h"

#include <Poco/JSON/Parser.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::MemberSessionTest;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
class NotesTest : public MemberSessionTest
{
protected:
    static void receive(BrowserController& controller, const String& payload)
    {
        controller.handleSocketEvent(VQMessage(BrowserController::ONNOTE, 0, 0, std::make_unique<String>(payload)));
    }

    static const StickyNotes& notesOf(const BrowserController& controller) { return controller.notes().getNotes(); }

    // The "Note" payloads the peer received, in order.
    static std::vector<Poco::JSON::Object::Ptr> sentNotes()
    {
        std::vector<Poco::JSON::Object::Ptr> sent;
        for (const auto& [event, data] : framesOf("Note"))
            sent.push_back(Poco::JSON::Parser().parse(data).extract<Poco::JSON::Object::Ptr>());
        return sent;
    }

    static bool waitForNotes(size_t count)
    {
        return runLoopUntil([&] { return sentNotes().size() >= count; }, 5000);
    }
};
} // namespace

TEST_F(NotesTest, EscapedTitlesAndTextsBothWays)
{
    const String tenKilobytes = String::repeatedString("x&", 5120);
    const std::pair<String, String> escaped[] = {
        { "A B", "A%20B" },
        { "50% & more", "50%25%20%26%20more" },
        { ",$_-.*!'()az09", ",$_-.*!'()az09" },
        { String::fromUTF8("\xf0\x9f\x99\x82"), "%f0%9f%99%82" },
        { "line\nnext", "line%0anext" },
    };
    for (const auto& [text, wire] : escaped)
    {
        EXPECT_EQ(SessionNotes::escapeNoteText(text), wire) << text;
        EXPECT_EQ(SessionNotes::unescapeNoteText(wire), text) << wire;
    }
    EXPECT_EQ(SessionNotes::unescapeNoteText(SessionNotes::escapeNoteText(tenKilobytes)), tenKilobytes);

    // As members send them: "+" is a blank, and escapes that are no byte or no character are kept
    // or replaced, never read past.
    const std::pair<String, String> received[] = {
        { "A+B%2B", "A B+" },
        { "%zz%4", "%zz%4" },
        { "100%", "100%" },
        { "%ff%fe", String::fromUTF8("\xef\xbf\xbd\xef\xbf\xbd") },
        { "%f0%9f", String::fromUTF8("\xef\xbf\xbd\xef\xbf\xbd") },
    };
    for (const auto& [wire, text] : received)
        EXPECT_EQ(SessionNotes::unescapeNoteText(wire), text) << wire;
}

TEST_F(NotesTest, CommandsMakeGatherAndRemoveNotes)
{
    auto& ann = member("ann");
    const auto& notes = notesOf(ann);
    ann.getMainComponent()->setBounds(100, 80, 800, 600);

    ann.notes().notesCommand(59);
    ann.notes().notesCommand(60);
    ann.notes().notesCommand(59);
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes.getNote(0)->getTitle(), "Note 1");
    EXPECT_EQ(notes.getNote(1)->getTitle(), "Private Note 2");
    EXPECT_TRUE(notes.getNote(1)->isPrivate());
    EXPECT_EQ(notes.getNote(2)->getTitle(), "Note 3");

    // Every note went out, each with a new uuid and its place; only the private one says so.
    ASSERT_TRUE(waitForNotes(3));
    const auto sent = sentNotes();
    ASSERT_EQ(sent.size(), 3u);
    for (int i : { 0, 1, 2 })
    {
        const auto& note = *notes.getNote(i);
        const auto uuid = note.getComponentID();
        EXPECT_EQ(uuid.length(), 32);
        EXPECT_TRUE(uuid.containsOnly("0123456789abcdef"));
        EXPECT_EQ(sent[(size_t) i]->getValue<std::string>("uuid"), uuid.toStdString());
        EXPECT_EQ(sent[(size_t) i]->getValue<std::string>("title"),
                  (i == 1 ? "Private%20Note%20" : "Note%20") + std::to_string(i + 1));
        EXPECT_EQ(sent[(size_t) i]->getValue<std::string>("content"), "");
        EXPECT_EQ(sent[(size_t) i]->getValue<int>("flags"), 1);
        EXPECT_EQ(sent[(size_t) i]->optValue<std::string>("private", "absent"), i == 1 ? "true" : "absent");
        const auto b = note.getBounds();
        EXPECT_EQ(sent[(size_t) i]->getValue<std::string>("bounds"),
                  (String(b.getX()) + " " + String(b.getY()) + " " + String(b.getWidth()) + " " + String(b.getHeight()))
                      .toStdString());
    }
    EXPECT_EQ(notes.getNote(0)->getWidth(), 320);
    EXPECT_EQ(notes.getNote(0)->getBounds(), Rectangle<int>(340, 220, 320, 320));

    // Gathering: a note off every display comes back onto one and each note's new state goes out,
    // the private one's as a change, not marked again.
    auto* lost = notes.getNote(2);
    lost->setTopLeftPosition(-30000, -30000);
    const auto area = Desktop::getInstance().getDisplays().getDisplayForPoint({ -30000, -30000 })->userArea;
    ann.notes().notesCommand(61);
    // The place the gathering gave it: the window manager's late answer to the move off the
    // displays may still move the window while the test waits for the notes below.
    const auto gathered = lost->getBounds();
    EXPECT_TRUE(area.contains(gathered));
    ASSERT_TRUE(waitForNotes(6));
    EXPECT_EQ(sentNotes()[4]->getValue<std::string>("uuid"), notes.getNote(1)->getComponentID().toStdString());
    EXPECT_FALSE(sentNotes()[4]->has("private"));
    EXPECT_EQ(sentNotes()[5]->getValue<std::string>("bounds"),
              (String(gathered.getX()) + " " + String(gathered.getY()) + " 320 320").toStdString());

    // Removing, the private note as a public one, with its uuid; an index the list no longer has
    // does nothing.
    const auto privateUuid = notes.getNote(1)->getComponentID().toStdString();
    const auto publicUuid = notes.getNote(0)->getComponentID().toStdString();
    ann.notes().notesCommand(66);
    EXPECT_EQ(notes.size(), 2);
    EXPECT_EQ(ann.state().page.lastActionText, "Remove Note");
    ann.notes().notesCommand(65);
    EXPECT_EQ(notes.size(), 1);
    ann.notes().notesCommand(66);
    ann.notes().notesCommand(4095);
    EXPECT_EQ(notes.size(), 1);
    ASSERT_TRUE(waitForNotes(8));
    runLoopFor(100);
    const auto all = sentNotes();
    ASSERT_EQ(all.size(), 8u);
    for (const auto& [index, uuid] : { std::pair { 6, privateUuid }, std::pair { 7, publicUuid } })
    {
        EXPECT_EQ(all[(size_t) index]->getValue<std::string>("uuid"), uuid);
        EXPECT_TRUE(all[(size_t) index]->getValue<bool>("remove"));
        EXPECT_EQ(all[(size_t) index]->size(), 7u); // uuid and remove, and the session's envelope
    }

    // Names follow the count, so they can repeat; the uuids keep the notes apart.
    ann.notes().notesCommand(59);
    EXPECT_EQ(notes.getNote(1)->getTitle(), "Note 2");
}

TEST_F(NotesTest, EventsCreateUpdateAndRemoveNotesByUuid)
{
    auto& ann = makeController();
    const auto& notes = notesOf(ann);
    const String a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

    receive(ann, R"({"uuid":")" + a + R"(","title":"A+B%2B","content":"x%26y","flags":1,"bounds":"40 50 320 320"})");
    receive(ann, R"({"uuid":")" + b + R"(","title":"Secret","author":true,"bounds":"-9000 -9000 320 320"})");
    ASSERT_EQ(notes.size(), 2);
    auto* first = notes.find(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getTitle(), "A B+");
    EXPECT_EQ(first->getContent(), "x&y");
    EXPECT_EQ(first->getBounds(), Rectangle<int>(40, 50, 320, 320));
    EXPECT_FALSE(first->isPrivate());
    // Bounds off every monitor are moved and clipped onto the one found for their centre.
    auto* second = notes.find(b);
    EXPECT_TRUE(second->isPrivate());
    const auto area = Desktop::getInstance().getDisplays().getDisplayForPoint({ -8840, -8840 })->userArea;
    EXPECT_TRUE(area.contains(second->getBounds())) << second->getBounds().toString();

    // Updates: flags 0 hides exactly that note, a missing title clears it, bounds stay.
    receive(ann, R"({"uuid":")" + a + R"(","content":"new","flags":0,"bounds":"0 0 320 320"})");
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(first->getTitle(), "");
    EXPECT_EQ(first->getContent(), "new");
    EXPECT_EQ(first->getPosition(), Point<int>(40, 50));

    // Malformed events change nothing.
    for (const char* bad : { R"({"title":"no uuid"})", R"({"uuid":7})", R"({"uuid":""})", "[1]", "not json" })
        receive(ann, bad);
    receive(ann, R"({"uuid":"cccccccccccccccccccccccccccccccc","remove":true})");
    EXPECT_EQ(notes.size(), 2);

    // A flood is held at the list's limit.
    for (int i = 0; i < StickyNotes::maxNotes + 50; ++i)
        receive(ann, "{\"uuid\":\"" + String::toHexString(i).paddedLeft('0', 32) + "\"}");
    EXPECT_EQ(notes.size(), StickyNotes::maxNotes);

    receive(ann, R"({"uuid":")" + a + R"(","remove":1})");
    EXPECT_EQ(notes.find(a), nullptr);
    EXPECT_EQ(notes.size(), StickyNotes::maxNotes - 1);
}

// A change from the session while the user types in the note is shown without being sent back,
// and the user's next keystroke still goes out.
TEST_F(NotesTest, ARemoteUpdateWhileTheNoteIsEditedIsNotEchoed)
{
    auto& ann = member("ann");
    ann.notes().notesCommand(59);
    ASSERT_TRUE(waitForNotes(1));
    auto* note = notesOf(ann).getNote(0);
    auto& editor = note->getEditor();
    editor.insertTextAtCaret("typing");
    ASSERT_TRUE(waitForNotes(2));

    receive(ann, "{\"uuid\":\"" + note->getComponentID() + "\",\"title\":\"Note%201\",\"content\":\"from+bob\"}");
    runLoopFor(200);
    EXPECT_EQ(sentNotes().size(), 2u);
    EXPECT_EQ(note->getContent(), "from bob");

    editor.setCaretPosition(editor.getText().length());
    editor.insertTextAtCaret("!");
    ASSERT_TRUE(waitForNotes(3));
    EXPECT_EQ(sentNotes()[2]->getValue<std::string>("content"), "from%20bob!");
}

// Two members through the relay: a public note made by ann appears on bob's screen, is edited and
// closed on both; ann's private note and its changes reach the server but never bob.
TEST_F(NotesTest, TwoMembersShareAPublicNoteAndNotAPrivateOne)
{
    auto& ann = member("ann");
    auto& bob = member("bob");
    ann.notes().notesCommand(60);
    ann.notes().notesCommand(59);
    ASSERT_TRUE(runLoopUntil([&] { return notesOf(bob).size() == 1; }, 5000));
    const auto uuid = notesOf(ann).getNote(1)->getComponentID();
    auto* onBob = notesOf(bob).find(uuid);
    ASSERT_NE(onBob, nullptr);
    EXPECT_EQ(onBob->getTitle(), "Note 2");
    // Ann's note is a window of its own: the window manager's answer to its placing can come after
    // bob has shown the copy.
    EXPECT_TRUE(runLoopUntil([&] { return onBob->getBounds() == notesOf(ann).getNote(1)->getBounds(); }, 3000))
        << onBob->getBounds().toString() << " on bob, " << notesOf(ann).getNote(1)->getBounds().toString() << " on ann";

    // Edited on ann, then on bob.
    notesOf(ann).getNote(1)->getEditor().insertTextAtCaret("Hello & welcome");
    ASSERT_TRUE(runLoopUntil([&] { return onBob->getContent() == "Hello & welcome"; }, 5000));
    onBob->getEditor().setCaretPosition(onBob->getContent().length());
    onBob->getEditor().insertTextAtCaret(String::fromUTF8(" \xf0\x9f\x99\x82"));
    ASSERT_TRUE(runLoopUntil(
        [&] { return notesOf(ann).getNote(1)->getContent() == String::fromUTF8("Hello & welcome \xf0\x9f\x99\x82"); },
        5000));

    // Closed on bob: hidden on both. Ann's private note, edited meanwhile, went to the server as a
    // change.
    const auto privateUuid = notesOf(ann).getNote(0)->getComponentID().toStdString();
    notesOf(ann).getNote(0)->getEditor().insertTextAtCaret("mine alone");
    onBob->getCloseButton().triggerClick();
    ASSERT_TRUE(runLoopUntil([&] { return !notesOf(ann).getNote(1)->isVisible(); }, 5000));
    EXPECT_FALSE(onBob->isVisible());
    const auto privateEdit = [&]
    {
        for (const auto& sent : sentNotes())
            if (sent->getValue<std::string>("uuid") == privateUuid
                && sent->optValue<std::string>("content", "") == "mine%20alone")
                return !sent->has("private");
        return false;
    };
    ASSERT_TRUE(runLoopUntil(privateEdit, 5000));

    // Removed by ann after that: gone on bob too, who never had the private note.
    ann.notes().notesCommand(66);
    ASSERT_TRUE(runLoopUntil([&] { return notesOf(bob).isEmpty(); }, 5000));
    EXPECT_EQ(notesOf(ann).size(), 1);
}
