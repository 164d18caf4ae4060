// The address bar's list, its two roads to a page and its long press at rest, and the band's mouse
// gestures: a drag that scrolls the toolbar cancels the click it started with, events over an
// inline view are its own, and a held Back button is noticed once.
#include "framework/HelpCursor.h"
#include "framework/SelectionTextEditor.h"
#include "support/LogCapture.h"
#include "support/PrivateDisplay.h"
#include "ui/MainComponentFixture.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::MainComponentFixture;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
class AddressBarTest : public MainComponentFixture
{
protected:
    StringArray items()
    {
        StringArray texts;
        auto& box = main->getAddressBar();
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add(String(box.getItemId(i)) + ":" + box.getItemText(i));
        return texts;
    }

    Label& label()
    {
        for (auto* child : main->getAddressBar().getChildren())
            if (auto* found = dynamic_cast<Label*>(child))
                return *found;
        throw std::runtime_error("no label");
    }

    // Types the text into the address bar's editor, as the user would after clicking it.
    TextEditor& type(const String& text)
    {
        auto& field = label();
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        editor->setText(text, true);
        return *editor;
    }
};

TEST_F(AddressBarTest, ListsEachShownAddressOnceOldestFirst)
{
    auto& content = make();
    for (const char* address : { "a", "b", "a" })
        content.setAddressText(address);
    EXPECT_EQ(content.getAddressHistory(), StringArray({ "a", "b" }));
    EXPECT_EQ(items(), StringArray({ "1:a", "2:b" }));
    EXPECT_EQ(content.getAddressText(), "a");
    EXPECT_EQ(content.getAddressBar().getSelectedId(), 1);

    // A new address is shown with no item selected; the case of a letter makes another address.
    content.setAddressText("A");
    EXPECT_EQ(content.getAddressBar().getSelectedId(), 0);
    EXPECT_EQ(items(), StringArray({ "1:a", "2:b", "3:A" }));

    content.clearAddressHistory();
    EXPECT_TRUE(content.getAddressHistory().isEmpty());
    EXPECT_EQ(content.getAddressBar().getNumItems(), 0);
    EXPECT_EQ(content.getAddressText(), "A");
    EXPECT_EQ(content.getAddressBar().getTextWhenNoChoicesAvailable(), "(empty)");
    EXPECT_TRUE(controller.calls.isEmpty());
}

TEST_F(AddressBarTest, ListIsBoundedAndDropsTheOldestAtOnce)
{
    auto& content = make();
    for (int i = 0; i < MainComponent::addressHistoryLimit; ++i)
        content.setAddressText("https://example.com/" + String(i));
    EXPECT_EQ(content.getAddressHistory().size(), MainComponent::addressHistoryLimit);

    content.setAddressText("https://example.com/new");
    const auto history = content.getAddressHistory();
    ASSERT_EQ(history.size(), MainComponent::addressHistoryLimit - MainComponent::addressHistoryDrop + 1);
    EXPECT_EQ(history[0], "https://example.com/" + String(MainComponent::addressHistoryDrop));
    EXPECT_EQ(history[history.size() - 1], "https://example.com/new");
    const auto list = items();
    EXPECT_EQ(list[0], "1:https://example.com/" + String(MainComponent::addressHistoryDrop));
    EXPECT_EQ(list[list.size() - 1], String(history.size()) + ":https://example.com/new");
    EXPECT_EQ(content.getAddressText(), "https://example.com/new");

    // An address still listed is selected, not added.
    content.setAddressText(history[3]);
    EXPECT_EQ(content.getAddressBar().getSelectedId(), 4);
    EXPECT_EQ(content.getAddressHistory().size(), history.size());
}

TEST_F(AddressBarTest, ReturnNavigatesToWhatWasTypedCompleted)
{
    auto& content = make();
    content.setAddressText("https://example.com/start");
    auto& editor = type("example.com");
    EXPECT_EQ(editor.getName(), "urlbar");
    editor.keyPressed(KeyPress(KeyPress::returnKey));
    ASSERT_TRUE(runLoopUntil([&] { return !controller.calls.isEmpty(); }, 2000));
    runLoopFor(50);
    // Only Return navigates: the committed text's change notification does not.
    EXPECT_EQ(controller.calls.joinIntoString("|"), "goToUrl http://example.com");
    EXPECT_EQ(content.getAddressText(), "example.com");

    // Typed text that is a listed address does not navigate a second time either. A scheme
    // counts only in small letters; a file address with two slashes or three.
    const std::pair<const char*, const char*> cases[] = {
        { "https://example.com/start", "https://example.com/start" },
        { "HTTPS://example.com", "http://HTTPS://example.com" },
        { "file:///tmp/a.html", "file:///tmp/a.html" },
        { "file://host/a", "file://host/a" },
        { "", "http://" },
    };
    for (const auto& [typed, sent] : cases)
    {
        controller.calls.clear();
        type(typed).keyPressed(KeyPress(KeyPress::returnKey));
        runLoopFor(100);
        EXPECT_EQ(controller.calls.joinIntoString("|"), String("goToUrl ") + sent) << typed;
    }
}

TEST_F(AddressBarTest, APressInHelpModeEndsItAndOpensTheBarAsUsual)
{
    auto& content = make();
    content.setAddressText("https://example.com/page");
    framework::startHelpCursorMode();
    press(label(), label().getLocalBounds().getCentre());
    EXPECT_FALSE(framework::isHelpCursorActive()) << "at the press, before any release";
    release(label(), label().getLocalBounds().getCentre());
    runLoopFor(50);
    EXPECT_NE(label().getCurrentTextEditor(), nullptr);
    EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.joinIntoString("|");
}

TEST_F(AddressBarTest, ChoosingAnItemNavigatesAndTypingAloneDoesNot)
{
    auto& content = make();
    content.setAddressText("one.example");
    content.setAddressText("https://two.example/");
    content.getAddressBar().setSelectedId(1, sendNotificationSync);
    EXPECT_EQ(controller.calls.joinIntoString("|"), "goToUrl http://one.example");

    controller.calls.clear();
    content.getAddressBar().setText("three.example", sendNotificationSync);
    EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.joinIntoString("|");
}

TEST_F(AddressBarTest, ModeratedSessionShowsTheNoticeInsteadOfNavigating)
{
    auto& content = make();
    content.setAddressText("one.example");
    content.setAddressText("two.example");
    controller.locked = true;
    type("three.example").keyPressed(KeyPress(KeyPress::returnKey));
    runLoopFor(100);
    content.getAddressBar().setSelectedId(1, sendNotificationSync);
    EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.joinIntoString("|");
    EXPECT_EQ(controller.bubble.getText(), MainComponent::moderatedAddressNotice);

    // An author in the same session navigates.
    controller.locked = false;
    content.getAddressBar().setSelectedId(2, sendNotificationSync);
    EXPECT_EQ(controller.calls.joinIntoString("|"), "goToUrl http://two.example");
}

// A press held on the address bar at rest opens it with the word under the press selected and the
// bubble offered, as a long press in the open bar does; a click still opens it all selected.
TEST_F(AddressBarTest, LongPressAtRestSelectsTheWordAndPasteAndGoNavigates)
{
    // The press is held for seconds: a window another test maps meanwhile takes the display's
    // focus, which the framework asks back only with the time of a real X event.
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    auto& content = make();
    const String address = "https://example.com/page";
    content.setAddressText(address);
    auto& field = label();
    const auto editorOf = [&field]
    { return dynamic_cast<framework::SelectionTextEditor*>(field.getCurrentTextEditor()); };

    click(field);
    ASSERT_NE(editorOf(), nullptr) << "the bar edits in the program's editor";
    EXPECT_EQ(editorOf()->getHighlightedRegion(), Range<int>(0, address.length()));
    field.hideEditor(true);
    runLoopFor(50);

    // Inside "example" as the label shows the text.
    const auto font = field.getLookAndFeel().getLabelFont(field);
    const Point<int> onWord(field.getBorderSize().getLeft() + font.getStringWidth("https://exam"),
                            field.getHeight() / 2);
    // A press that moves scrolls the toolbar: held as long, it opens nothing.
    press(field, onWord);
    pointerEvent(field, onWord.translated(30, 0), ModifierKeys::leftButtonModifier);
    runLoopFor(framework::SelectionTextEditor::longPressMs + 300);
    EXPECT_EQ(field.getCurrentTextEditor(), nullptr);
    release(field, onWord.translated(30, 0));

    press(field, onWord);
    runLoopFor(framework::SelectionTextEditor::longPressMs / 2);
    EXPECT_EQ(field.getCurrentTextEditor(), nullptr) << "not before the press is held long enough";
    ASSERT_TRUE(runLoopUntil([&] { return editorOf() != nullptr && editorOf()->getCopyPasteBubble() != nullptr; },
                             framework::SelectionTextEditor::longPressMs + 5000));
    release(field, onWord);
    runLoopFor(100);

    auto* editor = editorOf();
    ASSERT_NE(editor, nullptr) << "the release keeps the bar open";
    EXPECT_EQ(editor->getHighlightedText(), "example");
    EXPECT_EQ(editor->getCaretPosition(), address.indexOf("example"));
    EXPECT_TRUE(editor->hasKeyboardFocus(false));
    ASSERT_NE(editor->getCopyPasteBubble(), nullptr);
    EXPECT_TRUE(editor->getCopyPasteBubble()->isVisible());
    EXPECT_EQ(editor->getRightThumb().getParentComponent(), editor->getTopLevelComponent());
    EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.joinIntoString("|");

    // "Paste and Go" from the bar's menu goes to the address on the clipboard.
    SystemClipboard::copyTextToClipboard("example.org/next");
    editor->performPopupMenuAction(framework::SelectionTextEditor::pasteAndGoItemId);
    ASSERT_TRUE(runLoopUntil([&] { return !controller.calls.isEmpty(); }, 2000));
    runLoopFor(50);
    EXPECT_EQ(controller.calls.joinIntoString("|"), "goToUrl http://example.org/next");
    EXPECT_EQ(content.getAddressText(), "example.org/next");
}

TEST_F(AddressBarTest, AddressIsReadableFromAnyThread)
{
    auto& content = make();
    content.setAddressText("https://example.com/a");
    String seen;
    std::thread reader([&] { seen = content.getAddressText(); });
    reader.join();
    EXPECT_EQ(seen, "https://example.com/a");
}

//==============================================================================
class ToolbarGestureTest : public MainComponentFixture
{
protected:
    // A press on the component, a drag of dx pixels to the right, and the release there.
    void dragAcross(Component& target, int dx)
    {
        const auto start = target.getLocalBounds().getCentre();
        press(target, start);
        pointerEvent(target, start.translated(dx / 2, 0), ModifierKeys::leftButtonModifier);
        pointerEvent(target, start.translated(dx, 0), ModifierKeys::leftButtonModifier);
        wasEnabledWhileDragged = target.isEnabled();
        release(target, start.translated(dx, 0));
    }

    bool wasEnabledWhileDragged = true;
};

TEST_F(ToolbarGestureTest, DragOfMoreThanHalfAButtonCancelsTheClickOnce)
{
    auto& content = make();
    auto& sessions = *content.getToolbarButton(1);
    for (const int dx : { 20, -20 })
    {
        dragAcross(sessions, dx);
        EXPECT_TRUE(wasEnabledWhileDragged) << dx;
    }
    EXPECT_EQ(controller.calls.joinIntoString("|"), "toolbar 1|toolbar 1");

    controller.calls.clear();
    for (const int dx : { 21, -21 })
    {
        dragAcross(sessions, dx);
        EXPECT_FALSE(wasEnabledWhileDragged) << dx;
        EXPECT_TRUE(sessions.isEnabled()) << dx;
        EXPECT_FALSE(content.isDragging()) << dx;
    }
    EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.joinIntoString("|");
    // The band is as wide as the toolbar: nothing scrolled.
    EXPECT_EQ(content.getToolbarViewport().getViewPosition().x, 0);

    // The next click counts again.
    click(sessions);
    EXPECT_EQ(controller.calls.joinIntoString("|"), "toolbar 1");
}

TEST_F(ToolbarGestureTest, DragWhileAnAddressIsTypedCancelsNothing)
{
    auto& content = make();
    auto& bar = content.getAddressBar();
    Label* field = nullptr;
    for (auto* child : bar.getChildren())
        if (auto* found = dynamic_cast<Label*>(child))
            field = found;
    ASSERT_NE(field, nullptr);
    field->showEditor();
    auto* editor = field->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    dragAcross(*editor, 60);
    EXPECT_TRUE(wasEnabledWhileDragged);
    EXPECT_FALSE(content.isDragging());
    EXPECT_TRUE(bar.isEnabled());
}

// An inline view that notes the events it gets, in its own coordinates.
struct NotingView : Component
{
    void mouseDown(const MouseEvent& e) override { events.add("down " + e.getPosition().toString()); }
    void mouseDrag(const MouseEvent& e) override { events.add("drag " + e.getPosition().toString()); }
    void mouseUp(const MouseEvent& e) override { events.add("up " + e.getPosition().toString()); }
    StringArray events;
};

TEST_F(ToolbarGestureTest, BandEventsOverAnInlineViewAreHandedToIt)
{
    auto& content = make();
    auto view = std::make_unique<NotingView>();
    auto& noted = *view;
    content.setDrawView(std::move(view));
    EXPECT_EQ(noted.getBounds().toString(), "0 79 1200 720");
    EXPECT_EQ(content.getDrawComponent(), &noted);

    auto& home = *content.getNavButton(MainComponent::homeButton);
    press(home, { 20, 20 });
    // Down the band into the page area, 100 pixels below the band.
    pointerEvent(home, { 20, 179 }, ModifierKeys::leftButtonModifier);
    release(home, { 20, 179 });
    // The page area starts at y 79; the button's point (20, 179) is (100, 100) of the view.
    EXPECT_EQ(noted.events.joinIntoString("|"), "drag 100, 100|up 100, 100");
    EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.joinIntoString("|");

    content.setDrawView(nullptr);
    EXPECT_EQ(content.getDrawComponent(), nullptr);
}

TEST_F(ToolbarGestureTest, HeldBackButtonIsNoticedOnceAndAShortPressNot)
{
    tavesk::test::LogCapture log;
    auto& content = make();
    auto& back = *content.getNavButton(MainComponent::backButton);
    const auto heldNotices = [&]
    {
        int count = 0;
        for (const auto& line : log.messages())
            count += line.endsWith("Go back") ? 1 : 0;
        return count;
    };

    press(back, { 20, 20 });
    release(back, { 20, 20 });
    runLoopFor(400);
    EXPECT_EQ(heldNotices(), 0);

    press(back, { 20, 20 });
    runLoopFor(800);
    release(back, { 20, 20 });
    EXPECT_EQ(heldNotices(), 1);

    // A press still pending when the content goes does not outlive it.
    press(back, { 20, 20 });
    main.reset();
    runLoopFor(400);
    EXPECT_EQ(heldNotices(), 1);
    release(make(), { 1, 1 });
}
} // namespace
