// Touch editing in the program's text editor: the long press, the selection handles, the copy/paste
// bubble, "Paste and Go" and the right-click menu, driven through the window's own pointer input as
// X11 delivers it.
#include "framework/SelectionLabel.h"
#include "framework/SelectionTextEditor.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <tuple>

using namespace juce;
using namespace tavesk;
namespace fw = tavesk::framework;
using Editor = fw::SelectionTextEditor;

namespace
{
bool canShowWindows()
{
    return std::getenv("DISPLAY") != nullptr;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 2000)
{
    return tavesk::test::runLoopUntil(condition, timeoutMs);
}

String rangeText(Range<int> range)
{
    return String(range.getStart()) + "-" + String(range.getEnd());
}

struct ReturnCounter : fw::TextEditorSelectionListener
{
    void textEditorReturnKeyPressed(TextEditor&) override { ++returns; }
    void textEditorTextChanged(TextEditor&) override { ++changes; }
    void textEditorSelectionChanged(TextEditor&) override { ++selections; }
    int returns = 0, changes = 0, selections = 0;
};

// A window on the display holding the editors under test; the handles and bubbles of its editors
// are shown in it.
class EditorWindow : public Component
{
public:
    EditorWindow()
    {
        setBounds(40, 40, 700, 460);
        setOpaque(true);
        addToDesktop(ComponentPeer::windowIsTemporary);
        setVisible(true);
    }
    ~EditorWindow() override
    {
        editors.clear();
        removeFromDesktop();
    }
    void paint(Graphics& g) override { g.fillAll(Colours::white); }

    Editor& add(const String& text, juce_wchar password = 0)
    {
        auto* editor = editors.add(std::make_unique<Editor>("editor" + String(editors.size()), password));
        editor->setBounds(20, 20 + 40 * (editors.size() - 1), 400, 28);
        addAndMakeVisible(*editor);
        editor->setText(text, false);
        return *editor;
    }

    // Where in the window a press lands on the text index (just right of the boundary before it).
    Point<float> pointAt(Editor& editor, int index)
    {
        const auto box = editor.getCaretRectangleForCharIndex(index);
        return getLocalPoint(&editor, Point<int>(box.getX() + 1, box.getCentreY())).toFloat();
    }

    // A press or release as the X server reports it to the window.
    void pointer(Point<float> where, bool down)
    {
        getPeer()->handleMouseEvent(MouseInputSource::InputSourceType::mouse, where,
                                    down ? ModifierKeys::leftButtonModifier : ModifierKeys(),
                                    MouseInputSource::defaultPressure, 0.0f, Time::currentTimeMillis());
    }
    void pointerIn(Component& target, Point<int> local, bool down)
    {
        pointer(getLocalPoint(&target, local).toFloat(), down);
    }

    // The real pointer, moved and pressed through the X server (dragging reads its live position).
    void xdotool(const String& actions)
    {
        ChildProcess process;
        ASSERT_TRUE(process.start("xdotool " + actions));
        process.waitForProcessToFinish(5000);
    }
    String screenPoint(Point<int> inWindow) const
    {
        const auto screen = localPointToGlobal(inWindow);
        return String(screen.x) + " " + String(screen.y);
    }

    OwnedArray<Editor> editors;
};

class TouchEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!canShowWindows())
            GTEST_SKIP() << "needs an X display";
        SystemClipboard::copyTextToClipboard({});
    }
};
} // namespace

TEST_F(TouchEditing, LongPressSelectsTheWordOrOffersTheBubble)
{
    // The pointer and the focus are the display's: other tests must not move them meanwhile.
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    // One long press of several fingers at once serves every case.
    EditorWindow window;
    struct Case
    {
        const char* text;
        int index;
        juce_wchar password;
        bool readOnly;
        const char* selection;
        bool bubble;
    };
    String longText;
    for (int i = 0; i < 400; ++i)
        longText << "word" << i << " ";
    const Case cases[] = {
        { "hello world", 2, 0, false, "0-5", true },     // inside a word
        { "one two", 3, 0, false, "0-3", true },         // on the blank after a word
        { "a  b", 2, 0, false, "2-2", true },            // between two blanks: the bubble at the caret
        { "", 0, 0, false, "0-0", true },                // empty
        { "x  y", 2, 0, true, "2-2", false },            // read-only: no caret to point at
        { "secret code", 8, '*', false, "7-11", true },  // a password's letters are still its word
        { "caf\xc3\xa9s 42", 2, 0, false, "0-5", true }, // characters above 128 belong to the word
    };
    for (const auto& c : cases)
    {
        auto& editor = window.add(String::fromUTF8(c.text), c.password);
        editor.setReadOnly(c.readOnly);
        editor.setCaretPosition(c.index);
    }
    auto& longEditor = window.add(longText);
    longEditor.moveCaretToEnd();
    const int longIndex = longText.length() - 3; // inside the last word, scrolled into view
    auto& early = window.add("released early");

    // The first case is pressed through the X server; the others are pressed directly, so that
    // one wait serves them all (X11 holds one pointer).
    const auto pressDirectly = [](Editor& editor, int index, bool down)
    {
        const auto box = editor.getCaretRectangleForCharIndex(index);
        const Point<float> where((float) box.getX() + 1.0f, (float) box.getCentreY());
        const auto now = Time::getCurrentTime();
        const MouseEvent event(Desktop::getInstance().getMainMouseSource(), where,
                               down ? ModifierKeys::leftButtonModifier : ModifierKeys(),
                               MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, now, where,
                               now, 1, false);
        if (down)
            editor.mouseDown(event);
        else
            editor.mouseUp(event);
    };
    tavesk::test::runLoopFor(300); // the window mapped before the X server presses into it
    const auto firstPoint = window.screenPoint(window.pointAt(*window.editors[0], cases[0].index).toInt());
    window.xdotool("mousemove --sync " + firstPoint + " mousedown 1");
    ASSERT_TRUE(waitFor([&] { return window.editors[0]->isMouseButtonDown(); }, 10000));
    for (size_t i = 1; i < std::size(cases); ++i)
        pressDirectly(*window.editors[(int) i], cases[i].index, true);
    pressDirectly(longEditor, longIndex, true);
    pressDirectly(early, 3, true);
    pressDirectly(early, 3, false);

    // Each press fires once its time is up; a loaded machine may take a little longer.
    const auto fired = [&]
    {
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            auto& editor = *window.editors[(int) i];
            if (rangeText(editor.getHighlightedRegion()) != cases[i].selection
                || (editor.getCopyPasteBubble() != nullptr) != cases[i].bubble)
                return false;
        }
        return !longEditor.getHighlightedRegion().isEmpty();
    };
    tavesk::test::runLoopFor(Editor::longPressMs + 100);
    waitFor(fired, 10000);
    window.xdotool("mouseup 1");
    waitFor([&] { return !window.editors[0]->isMouseButtonDown(); });
    for (size_t i = 1; i < std::size(cases); ++i)
        pressDirectly(*window.editors[(int) i], cases[i].index, false);
    pressDirectly(longEditor, longIndex, false);
    tavesk::test::runLoopFor(100);

    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        auto& editor = *window.editors[(int) i];
        SCOPED_TRACE(String::fromUTF8(c.text).toStdString());
        EXPECT_EQ(rangeText(editor.getHighlightedRegion()), c.selection);
        if (!editor.getHighlightedRegion().isEmpty())
        {
            EXPECT_EQ(editor.getCaretPosition(), editor.getHighlightedRegion().getStart())
                << "caret at the word's start";
        }
        auto* bubble = editor.getCopyPasteBubble();
        EXPECT_EQ(bubble != nullptr && bubble->isVisible(), c.bubble);
        if (bubble != nullptr)
        {
            EXPECT_EQ(bubble->getName(), "copypaste");
            EXPECT_EQ(bubble->getParentComponent(), &window);
        }
    }

    // A word far along a scrolled line: its handles sit on the text that shows, inside the field.
    const auto selected = longEditor.getHighlightedRegion();
    EXPECT_EQ(longText.substring(selected.getStart(), selected.getEnd()), "word399");
    auto& right = longEditor.getRightThumb();
    ASSERT_EQ(right.getParentComponent(), &window);
    const auto fieldInWindow = window.getLocalArea(&longEditor, longEditor.getLocalBounds());
    EXPECT_GE(right.getBounds().getCentreX(), fieldInWindow.getX());
    EXPECT_LE(right.getBounds().getCentreX(), fieldInWindow.getRight());

    EXPECT_TRUE(early.getHighlightedRegion().isEmpty()) << "a press released in time does nothing";
    EXPECT_EQ(early.getCopyPasteBubble(), nullptr);
}

// While the button stays down after a long press, the framework keeps sending drags; one that has
// not moved from the press leaves the word selected, one that moved extends the selection.
TEST_F(TouchEditing, ADragAfterTheLongPressMovesTheSelectionOnlyWhenThePointerMoved)
{
    EditorWindow window;
    auto& editor = window.add("hello world");
    const auto at = [&](int index)
    {
        const auto box = editor.getCaretRectangleForCharIndex(index);
        return Point<float>((float) box.getX() + 1.0f, (float) box.getCentreY());
    };
    const auto event = [&](int index, bool moved)
    {
        const auto now = Time::getCurrentTime();
        return MouseEvent(Desktop::getInstance().getMainMouseSource(), at(index), ModifierKeys::leftButtonModifier,
                          MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, now, at(2), now,
                          1, moved);
    };
    for (const auto& [index, moved, selection] : { std::tuple { 2, false, "0-5" }, std::tuple { 8, true, "5-8" } })
    {
        SCOPED_TRACE(selection);
        editor.mouseDown(event(2, false));
        ASSERT_TRUE(waitFor([&] { return !editor.getHighlightedRegion().isEmpty(); }, 10000));
        editor.mouseDrag(event(index, moved));
        EXPECT_EQ(rangeText(editor.getHighlightedRegion()), selection);
        editor.mouseUp(event(index, moved));
    }
}

TEST_F(TouchEditing, SelectionPlacesTheHandlesAndTheBubble)
{
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    EditorWindow window;
    auto& editor = window.add("alpha beta gamma");
    ReturnCounter listener;
    editor.addListener(&listener);
    editor.moveCaretToEnd();
    editor.insertTextAtCaret("!"); // something to undo
    editor.setHighlightedRegion({ 6, 10 });
    ASSERT_TRUE(waitFor([&] { return editor.getCopyPasteBubble() != nullptr; }));
    EXPECT_GT(listener.selections, 0);

    auto& left = editor.getLeftThumb();
    auto& right = editor.getRightThumb();
    ASSERT_EQ(left.getParentComponent(), &window);
    ASSERT_EQ(right.getParentComponent(), &window);
    EXPECT_EQ(left.getBounds().getWidth(), 32);
    EXPECT_EQ(left.getBounds().getHeight(), 61);
    const auto startBox = window.getLocalArea(&editor, editor.getCaretRectangleForCharIndex(6));
    const auto endBox = window.getLocalArea(&editor, editor.getCaretRectangleForCharIndex(10));
    EXPECT_EQ(left.getBottom(), startBox.getBottom() + 1) << "the left handle ends below the start's line";
    EXPECT_EQ(right.getY(), endBox.getY() + 1) << "the right handle starts below the end's line top";
    EXPECT_NEAR(left.getBounds().getCentreX(), startBox.getX(), 2);
    EXPECT_NEAR(right.getBounds().getCentreX(), endBox.getX(), 2);
    EXPECT_EQ(editor.getCopyPasteBubble()->getText(), "Cut | Copy | Paste | Delete | Undo");

    // An empty selection takes the handles away.
    editor.setHighlightedRegion({ 3, 3 });
    ASSERT_TRUE(waitFor([&] { return left.getParentComponent() == nullptr; }));
    EXPECT_EQ(right.getParentComponent(), nullptr);

    // A key that moves the caret without selecting takes the handles and the bubble away at once.
    editor.setHighlightedRegion({ 0, 5 });
    ASSERT_TRUE(waitFor([&] { return left.getParentComponent() != nullptr; }));
    editor.keyPressed(KeyPress(KeyPress::rightKey));
    EXPECT_EQ(left.getParentComponent(), nullptr);
    EXPECT_EQ(editor.getCopyPasteBubble(), nullptr);
    editor.removeListener(&listener);
}

TEST_F(TouchEditing, DraggingAHandleMovesItsEndOfTheSelection)
{
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    EditorWindow window;
    auto& editor = window.add("the quick brown fox jumps");
    editor.grabKeyboardFocus();
    editor.setHighlightedRegion({ 4, 9 }); // "quick"
    auto& right = editor.getRightThumb();
    auto& left = editor.getLeftThumb();
    ASSERT_TRUE(waitFor([&] { return right.getParentComponent() == &window; }));

    tavesk::test::LogCapture log(false);
    // The right handle looks half a handle above the pointer: aim at the end of "brown".
    const auto aim = [&](int index, int offset)
    {
        const auto box = editor.getCaretRectangleForCharIndex(index);
        return window.getLocalPoint(&editor, Point<int>(box.getX(), box.getCentreY() + offset));
    };
    // The drag is over once the release has offered the bubble.
    const auto drag = [&](Component& thumb, Point<int> to, const char* expected)
    {
        window.xdotool("mousemove --sync "
                       + window.screenPoint(window.getLocalPoint(&thumb, thumb.getLocalBounds().getCentre()))
                       + " mousedown 1 mousemove --sync " + window.screenPoint(to) + " mouseup 1");
        waitFor(
            [&]
            {
                return rangeText(editor.getHighlightedRegion()) == expected && !thumb.isMouseButtonDown()
                       && editor.getCopyPasteBubble() != nullptr;
            });
        return rangeText(editor.getHighlightedRegion());
    };
    EXPECT_EQ(drag(right, aim(15, right.getHeight() / 2), "4-15"), "4-15") << "the start stays";
    EXPECT_TRUE(log.messages().contains("selection 4 9"));
    ASSERT_TRUE(
        waitFor([&] { return editor.getCopyPasteBubble() != nullptr && left.getParentComponent() == &window; }));

    // A press on a handle takes the bubble; its release offers it again, and no click comes of it.
    window.pointerIn(left, left.getLocalBounds().getCentre(), true);
    EXPECT_EQ(editor.getCopyPasteBubble(), nullptr);
    EXPECT_FALSE(left.isDown()) << "a handle never shows a press";
    window.pointerIn(left, left.getLocalBounds().getCentre(), false);
    EXPECT_NE(editor.getCopyPasteBubble(), nullptr);

    // The left handle dragged past the old end: the selection runs from that end to the pointer.
    EXPECT_EQ(drag(left, aim(19, -(left.getHeight() / 2)), "15-19"), "15-19");
    EXPECT_TRUE(editor.getCopyPasteBubble() != nullptr) << "the release offers the bubble";
    EXPECT_TRUE(log.messages().contains("selection 4 15")) << "the second press found the dragged selection";
}

TEST_F(TouchEditing, BubbleEntriesActOnTheEditor)
{
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    EditorWindow window;
    auto& editor = window.add("copy me please");
    editor.grabKeyboardFocus();
    editor.setHighlightedRegion({ 5, 7 });
    ASSERT_TRUE(waitFor([&] { return editor.getCopyPasteBubble() != nullptr; }));
    auto* bubble = editor.getCopyPasteBubble();
    EXPECT_EQ(bubble->getText(), "Cut | Copy | Paste | Delete") << "nothing to undo";
    ASSERT_TRUE(waitFor([&] { return bubble->entryAt({ 1.0f, 1.0f }) != 0; })) << "areas come with painting";

    // The entry under the content point, the neighbours overlapping by 2.5, Delete to the right edge.
    int width = 0, height = 0;
    bubble->getContentSize(width, height);
    EXPECT_EQ(bubble->entryAt({ 1.0f, 1.0f }), StandardApplicationCommandIDs::cut);
    EXPECT_EQ(bubble->entryAt({ (float) width - 1.0f, 1.0f }), StandardApplicationCommandIDs::del);
    EXPECT_EQ(bubble->entryAt({ (float) width + 1.0f, 1.0f }), 0);

    // A tap a few pixels into an entry's area.
    const auto tap = [&](Editor::CopyPaste& target, int entry)
    {
        int x = 0;
        while (x < width && target.entryAt({ (float) x, 1.0f }) != entry)
            ++x;
        const auto origin = target.getContentOrigin().toInt();
        const Point<int> point(origin.x + x + 5, origin.y + height / 2);
        window.pointerIn(target, point, true);
        window.pointerIn(target, point, false);
    };
    tap(*bubble, StandardApplicationCommandIDs::copy);
    EXPECT_EQ(SystemClipboard::getTextFromClipboard(), "me");
    ASSERT_EQ(editor.getCopyPasteBubble(), bubble) << "copying moves no caret: the bubble stays owned";
    EXPECT_FALSE(bubble->isVisible());

    // A release outside every entry only hides the bubble.
    bubble->setVisible(true);
    window.pointerIn(*bubble, { 1, 1 }, true);
    window.pointerIn(*bubble, { 1, 1 }, false);
    EXPECT_FALSE(bubble->isVisible());
    EXPECT_EQ(editor.getText(), "copy me please");

    // "Paste" moves the caret, which deletes the bubble while it handles its own release.
    editor.setHighlightedRegion({ 0, 4 });
    ASSERT_TRUE(
        waitFor([&] { return editor.getCopyPasteBubble() != bubble && editor.getCopyPasteBubble() != nullptr; }));
    bubble = editor.getCopyPasteBubble();
    ASSERT_TRUE(waitFor([&] { return bubble->entryAt({ 1.0f, 1.0f }) != 0; }));
    tap(*bubble, StandardApplicationCommandIDs::paste);
    EXPECT_EQ(editor.getText(), "me me please");
    EXPECT_EQ(editor.getCopyPasteBubble(), nullptr);
}

TEST_F(TouchEditing, PasteAndGoReplacesTheTextAndGoes)
{
    // The clipboard is the display's: another test's copy meanwhile would be what is pasted.
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    struct Address
    {
        const char* text;
        bool offered;
    };
    const Address addresses[] = {
        { "HTTP://example.org", true },
        { "FILE:///tmp/a.html", true },
        { "HTTPS:x", true },
        { "FTP:x", true },
        { "www.example.com/a.html", true },
        { "abc", true },
        { "two words.com", false },
        { "me@example.com", false },
        { "abcdefghij", false },
        { "", false },
    };
    for (const auto& a : addresses)
        EXPECT_EQ(fw::isProbablyAWebAddress(a.text), a.offered) << a.text;

    const auto menuItem = [](Editor& editor) -> std::optional<bool>
    {
        PopupMenu menu;
        editor.addPopupMenuItems(menu, nullptr);
        for (PopupMenu::MenuItemIterator items(menu); items.next();)
            if (items.getItem().itemID == Editor::pasteAndGoItemId)
                return items.getItem().isEnabled;
        return std::nullopt;
    };

    Editor plain("plain"), readOnly("readOnly"), password("password", '*');
    readOnly.setReadOnly(true);
    plain.setText("old text here");
    plain.setHighlightedRegion({ 4, 8 });
    SystemClipboard::copyTextToClipboard("two words.com");
    EXPECT_FALSE(menuItem(plain).has_value()) << "not offered for a text that is no address";
    SystemClipboard::copyTextToClipboard("example.org/page");
    EXPECT_EQ(menuItem(plain), std::optional<bool>(true));
    EXPECT_EQ(menuItem(readOnly), std::optional<bool>(false)) << "disabled in a read-only editor";
    EXPECT_EQ(menuItem(password), std::optional<bool>(true)) << "offered in a password editor";

    ReturnCounter listener;
    plain.addListener(&listener);
    plain.performPopupMenuAction(Editor::pasteAndGoItemId);
    EXPECT_EQ(plain.getText(), "example.org/page") << "the whole text goes, not only the selection";
    ASSERT_TRUE(waitFor([&] { return listener.returns == 1; }));
    EXPECT_EQ(listener.changes, 1);

    // The same address again: only Return follows.
    plain.performPopupMenuAction(Editor::pasteAndGoItemId);
    ASSERT_TRUE(waitFor([&] { return listener.returns == 2; }));
    EXPECT_EQ(listener.changes, 1);

    // The clipboard changed to no address while the menu was open: nothing happens.
    SystemClipboard::copyTextToClipboard("not an address");
    plain.performPopupMenuAction(Editor::pasteAndGoItemId);
    tavesk::test::runLoopFor(50);
    EXPECT_EQ(plain.getText(), "example.org/page");
    EXPECT_EQ(listener.returns, 2);
    plain.removeListener(&listener);
}

// The right-click menu of a label's open editor, chosen with the real pointer: the press in the
// menu's window takes the keyboard focus from the editor, and the action is still for the
// selection the menu was opened on, in the editor that stays open until Return.
TEST_F(TouchEditing, MenuActionsActOnTheSelectionTheMenuWasOpenedOn)
{
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    struct Case
    {
        const char* item;
        const char* clipboardBefore;
        const char* clipboardAfter;
        const char* text; // the editor's, or the label's once Return ended the edit
        int returns;
    };
    const Case cases[] = {
        { "Cut", "", "example", "https://.com/page", 0 },
        { "Copy", "", "example", "https://example.com/page", 0 },
        { "Paste and Go", "example.org/next", "example.org/next", "example.org/next", 1 },
    };
    ReturnCounter listener;
    EditorWindow window;
    fw::SelectionLabel label;
    label.setEditable(true, true, false); // as a combo box's: a click edits, a focus loss keeps the edit
    label.setBounds(20, 300, 400, 28);
    window.addAndMakeVisible(label);
    tavesk::test::runLoopFor(300); // the window mapped before the X server presses into it

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.item);
        listener.returns = 0;
        label.setText("https://example.com/page", dontSendNotification);
        SystemClipboard::copyTextToClipboard(c.clipboardBefore);
        label.showEditor();
        auto* editor = dynamic_cast<Editor*>(label.getCurrentTextEditor());
        ASSERT_NE(editor, nullptr);
        editor->addListener(&listener);
        editor->setHighlightedRegion({ 8, 15 });
        ASSERT_TRUE(waitFor([&] { return editor->hasKeyboardFocus(false); }));

        // Clear of the handles at the selection's ends and of the bubble beside them.
        const auto onText = window.getLocalPoint(editor, editor->getCaretRectangleForCharIndex(2).getCentre());
        window.xdotool("mousemove --sync " + window.screenPoint(onText) + " click 3");
        Component* menu = nullptr;
        ASSERT_TRUE(waitFor(
            [&]
            {
                menu = ModalComponentManager::getInstance()->getModalComponent(0);
                return menu != nullptr && menu->getName() == "menu" && menu->isShowing();
            }));
        Component* item = nullptr;
        for (auto* child : menu->getChildren())
            if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == c.item)
                item = child;
        ASSERT_NE(item, nullptr);
        const auto itemCentre = item->getScreenBounds().getCentre();
        window.xdotool("mousemove --sync " + String(itemCentre.x) + " " + String(itemCentre.y));
        tavesk::test::runLoopFor(300); // the menu follows the pointer on its timer
        window.xdotool("click 1");
        Component::SafePointer<Component> shown(menu);
        ASSERT_TRUE(waitFor([&] { return shown == nullptr || !shown->isCurrentlyModal(); }));
        tavesk::test::runLoopFor(300);

        EXPECT_EQ(SystemClipboard::getTextFromClipboard(), String(c.clipboardAfter));
        EXPECT_EQ(listener.returns, c.returns);
        if (c.returns == 0)
        {
            ASSERT_EQ(label.getCurrentTextEditor(), editor) << "the edit goes on";
            EXPECT_EQ(editor->getText(), String(c.text));
            EXPECT_TRUE(editor->hasKeyboardFocus(false));
            label.hideEditor(true);
        }
        else
        {
            EXPECT_EQ(label.getCurrentTextEditor(), nullptr);
            EXPECT_EQ(label.getText(), String(c.text));
        }
        tavesk::test::runLoopFor(50);
    }
}
