// A sticky note window: its look and layout, what it reports to its listener and what it does
// not, dragging, the hint, and the list of private windows that captures leave out.
#include "markup/StickyNote.h"
#include "core/VQMessage.h"
#include "markup/StickyNotes.h"
#include "support/MessageLoop.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/ThemeFixture.h"

#include "framework/DisplayScale.h"
#include "framework/SelectionTextEditor.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
// What the note posted: the uuid of each NOTECHANGED and whether the note was visible when it
// arrived.
class NoteListener : public MessageListener
{
public:
    void handleMessage(const Message& message) override
    {
        const auto& posted = static_cast<const VQMessage&>(message);
        auto uuid = posted.take1<String>();
        ids.push_back(posted.id);
        uuids.add(uuid != nullptr ? *uuid : String("(none)"));
        visibleWhenHandled.push_back(note != nullptr && note->isVisible());
    }

    std::vector<int> ids;
    StringArray uuids;
    std::vector<bool> visibleWhenHandled;
    StickyNote* note = nullptr;
};

class StickyNoteTest : public ::testing::Test
{
protected:
    StickyNote& makeNote(bool isPrivate)
    {
        auto* note =
            notes.create("0123456789abcdef0123456789abcdef", "Note 1", isPrivate, &listener, nullptr, &services);
        listener.note = note;
        runLoopFor(20);
        return *note;
    }

    // A mouse event on the component, the button having gone down at downAt and being at at.
    static MouseEvent mouse(Component& on, ModifierKeys mods, Point<float> downAt, Point<float> at)
    {
        const auto now = Time::getCurrentTime();
        return MouseEvent(Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on,
                          now, downAt, now, 1, at != downAt);
    }

    tavesk::test::ThemeServices services;
    NoteListener listener;
    StickyNotes notes;
};
} // namespace

TEST_F(StickyNoteTest, LooksAndLayout)
{
    auto& publicNote = makeNote(false);
    EXPECT_TRUE(publicNote.isOnDesktop());
    EXPECT_TRUE(publicNote.isVisible());
    EXPECT_TRUE(publicNote.isAlwaysOnTop());
    EXPECT_EQ(publicNote.getDesktopWindowStyleFlags() & ComponentPeer::windowAppearsOnTaskbar, 0);
    EXPECT_EQ(publicNote.getName(), "Note 1");
    EXPECT_EQ(publicNote.getTitle(), "Note 1");
    EXPECT_EQ(publicNote.getTitleLabel().getTooltip(), "Public Note");
    EXPECT_EQ(publicNote.getTitleLabel().getName(), "Label");
    EXPECT_EQ(publicNote.getEditor().getName(), "TextEditor");
    EXPECT_EQ(publicNote.getCloseButton().getName(), "close");
    EXPECT_EQ(publicNote.getEditor().findColour(TextEditor::backgroundColourId), Colour(0xFFF9F7E2));

    // Square at the monitor's scale, whatever size it is given; the title bar, the close button and
    // the text area follow the size unit.
    const float s = getWindowScale(publicNote.getPeer());
    const int side = (int) (320.0f * s);
    publicNote.setSize(500, 200);
    EXPECT_EQ(publicNote.getWidth(), side);
    EXPECT_EQ(publicNote.getHeight(), side);
    const float u = getWindowScaling(&publicNote, services.mainWindow);
    const auto w = (float) side;
    EXPECT_EQ(publicNote.getTitleLabel().getBounds(), Rectangle<int>(1, 1, (int) (w - u - 1), (int) (u - 1)));
    EXPECT_EQ(publicNote.getCloseButton().getBounds(),
              Rectangle<int>((int) (w - u - 1 + 4), 3, (int) (u - 9), (int) (u - 9)));
    EXPECT_EQ(publicNote.getEditor().getBounds(), Rectangle<int>(1, (int) u, side - 2, (int) (w - u - 1)));

    // The hint shows by default and goes away by itself.
    ASSERT_NE(publicNote.getHintBubble(), nullptr);
    EXPECT_EQ(publicNote.getHintBubble()->getText(), "Double-click to change");

    auto* privateNote =
        notes.create("fedcba9876543210fedcba9876543210", "Private Note 2", true, &listener, nullptr, &services);
    ASSERT_NE(privateNote, nullptr);
    EXPECT_EQ(privateNote->getTitleLabel().getTooltip(), "Private Note");
    EXPECT_EQ(privateNote->getEditor().findColour(TextEditor::backgroundColourId), Colour(0xFFE4F9F9));
    EXPECT_TRUE(listener.ids.empty());
}

TEST_F(StickyNoteTest, WithPromptsOffThereIsNoHint)
{
    services.setSetting("prompts", 0);
    EXPECT_EQ(makeNote(false).getHintBubble(), nullptr);
}

// Only the user's own changes are reported; the owner's setters never are.
TEST_F(StickyNoteTest, TheUsersChangesAreReportedAndTheOwnersAreNot)
{
    auto& note = makeNote(false);
    const auto uuid = note.getComponentID();

    note.setTitle("From the session");
    note.setContent("Text from the session");
    note.setContent("Text from the session");
    runLoopFor(50);
    EXPECT_TRUE(listener.ids.empty());
    EXPECT_EQ(note.getName(), "From the session");

    // A keystroke after a setContent is reported like any other.
    note.getEditor().setCaretPosition(note.getEditor().getText().length());
    note.getEditor().insertTextAtCaret("!");
    ASSERT_TRUE(runLoopUntil([&] { return listener.ids.size() == 1; }, 2000));
    EXPECT_EQ(listener.ids[0], StickyNote::noteChangedMessage);
    EXPECT_EQ(listener.uuids[0], uuid);
    EXPECT_EQ(note.getContent(), "Text from the session!");

    // An edited title is reported; an edit dropped is not.
    auto& title = note.getTitleLabel();
    title.showEditor();
    ASSERT_NE(dynamic_cast<framework::SelectionTextEditor*>(title.getCurrentTextEditor()), nullptr)
        << "the title edits in the program's editor";
    title.getCurrentTextEditor()->setText("Dropped edit", false);
    title.hideEditor(true);
    runLoopFor(50);
    EXPECT_EQ(listener.ids.size(), 1u);
    EXPECT_EQ(note.getTitle(), "From the session");
    title.showEditor();
    title.getCurrentTextEditor()->setText("Kept edit", false);
    title.hideEditor(false);
    ASSERT_TRUE(runLoopUntil([&] { return listener.ids.size() == 2; }, 2000));
    EXPECT_EQ(note.getTitle(), "Kept edit");
    EXPECT_EQ(note.getName(), "Kept edit");

    // Closing hides the note before the listener hears of it.
    note.getCloseButton().triggerClick();
    ASSERT_TRUE(runLoopUntil([&] { return listener.ids.size() == 3; }, 2000));
    EXPECT_FALSE(note.isVisible());
    EXPECT_FALSE(listener.visibleWhenHandled[2]);
    EXPECT_TRUE(notes.find(uuid) == &note);
}

TEST_F(StickyNoteTest, TheLeftButtonDragsAndItsReleaseIsReported)
{
    auto& note = makeNote(false);
    note.setTopLeftPosition(100, 100);
    note.storePosition();

    // A right-button drag moves nothing and its release says nothing.
    note.mouseDrag(mouse(note, ModifierKeys::rightButtonModifier, { 10, 10 }, { 60, 40 }));
    note.mouseUp(mouse(note, ModifierKeys::rightButtonModifier, { 10, 10 }, { 60, 40 }));
    EXPECT_EQ(note.getPosition(), Point<int>(100, 100));

    // Dragging the title moves the note by the pointer's movement on the screen.
    auto& title = note.getTitleLabel();
    note.mouseDrag(mouse(title, ModifierKeys::leftButtonModifier, { 10, 5 }, { 60, 35 }));
    EXPECT_EQ(note.getPosition(), Point<int>(150, 130));
    note.mouseDrag(mouse(title, ModifierKeys::leftButtonModifier, { 10, 5 }, { 20, 5 }));
    EXPECT_EQ(note.getPosition(), Point<int>(110, 100));
    note.mouseUp(mouse(title, ModifierKeys::leftButtonModifier, { 10, 5 }, { 20, 5 }));
    ASSERT_TRUE(runLoopUntil([&] { return listener.ids.size() == 1; }, 2000));

    // The next drag starts where the last ended.
    note.mouseDrag(mouse(note, ModifierKeys::leftButtonModifier, { 0, 0 }, { 5, 5 }));
    EXPECT_EQ(note.getPosition(), Point<int>(115, 105));
    runLoopFor(20);
    EXPECT_EQ(listener.ids.size(), 1u);
}

TEST_F(StickyNoteTest, OnlyPrivateNotesAreLeftOutOfPictures)
{
    auto& publicNote = makeNote(false);
    auto* privateNote =
        notes.create("fedcba9876543210fedcba9876543210", "Private", true, &listener, nullptr, &services);
    ASSERT_NE(privateNote, nullptr);
    ASSERT_NE(privateNote->getPeer(), nullptr);
    const auto handles = StickyNote::getPrivateWindowHandles();
    EXPECT_EQ(handles, Array<void*>(privateNote->getPeer()->getNativeHandle()));
    EXPECT_FALSE(handles.contains(publicNote.getPeer()->getNativeHandle()));

    notes.remove(privateNote->getComponentID());
    EXPECT_TRUE(StickyNote::getPrivateWindowHandles().isEmpty());
}

TEST(StickyNotesTest, UuidsAndTheLimitOfTheList)
{
    tavesk::test::ThemeServices services;
    services.setSetting("prompts", 0);
    const auto uuid = StickyNotes::newUuid();
    EXPECT_EQ(uuid.length(), 32);
    EXPECT_TRUE(uuid.containsOnly("0123456789abcdef"));
    EXPECT_NE(StickyNotes::newUuid(), uuid);

    StickyNotes notes;
    EXPECT_EQ(notes.create("", "Note", false, nullptr, nullptr, &services), nullptr);
    ASSERT_NE(notes.create(uuid, "Note", false, nullptr, nullptr, &services), nullptr);
    EXPECT_EQ(notes.create(uuid, "Again", false, nullptr, nullptr, &services), nullptr);
    for (int i = 1; i < StickyNotes::maxNotes + 20; ++i)
        notes.create(StickyNotes::newUuid(), "Note", false, nullptr, nullptr, &services);
    EXPECT_EQ(notes.size(), StickyNotes::maxNotes);
    EXPECT_FALSE(notes.remove("no such note"));
    EXPECT_TRUE(notes.remove(uuid));
    EXPECT_EQ(notes.size(), StickyNotes::maxNotes - 1);
}
