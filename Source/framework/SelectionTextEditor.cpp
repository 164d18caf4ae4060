#include "framework/SelectionTextEditor.h"

#include "framework/ColourIds.h"

namespace tavesk::framework
{
namespace
{
// The bubble's content sits this far inside the bubble on every side: the distance from the target
// that the bubble is placed with, which a press and a release both measure from.
constexpr int bubbleContentInset = 15;
constexpr float bubbleMaxTextWidth = 256.0f;
const Colour thumbColour(0xff555555);
const Colour bubbleBackground(0xff555555);
const Colour bubbleText(0xffffffff);
const Colour pressedEntry(0xff808080);

// The handles' size follows the framework's initial font height of 14: 32 by 61 pixels.
constexpr float initialFontHeight = 14.0f;
const int thumbWidth = (int) (initialFontHeight * 1.75f * 1.33f);
const int thumbHeight = (int) (initialFontHeight * 1.75f * 2.5f);

TextLayout layoutOf(const String& text)
{
    AttributedString attributed(text);
    attributed.setWordWrap(AttributedString::byWord);
    attributed.setJustification(Justification::left);
    TextLayout layout;
    layout.createLayout(attributed, bubbleMaxTextWidth);
    return layout;
}

float layoutHeight(const TextLayout& layout)
{
    if (layout.getNumLines() == 0)
        return 0.0f;
    const auto& last = layout.getLine(layout.getNumLines() - 1);
    return last.lineOrigin.y + last.descent;
}

void logLine(const String& line)
{
    if (Logger::getCurrentLogger() != nullptr)
        Logger::writeToLog(line);
}

String rectangleText(Rectangle<float> area)
{
    return String(area.getX()) + " " + String(area.getY()) + " " + String(area.getWidth()) + " "
           + String(area.getHeight());
}

// Left and top edges inside, right and bottom edges outside.
bool holds(Rectangle<float> area, Point<float> point)
{
    return point.x >= area.getX() && point.x < area.getRight() && point.y >= area.getY() && point.y < area.getBottom();
}

CaretComponent* findCaret(Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* caret = dynamic_cast<CaretComponent*>(child))
            return caret;
        if (auto* inner = findCaret(*child))
            return inner;
    }
    return nullptr;
}
} // namespace

bool isProbablyAWebAddress(const String& text)
{
    for (auto* scheme : { "http:", "ftp:", "https:", "file:" })
        if (text.startsWithIgnoreCase(scheme))
            return true;
    if (text.containsChar('@') || text.containsChar(' '))
        return false;
    const auto topLevel = text.upToFirstOccurrenceOf("/", false, false).fromLastOccurrenceOf(".", false, false);
    return topLevel.isNotEmpty() && topLevel.length() <= 3;
}

//==============================================================================
class SelectionTextEditor::InputWatch
{
public:
    explicit InputWatch(SelectionTextEditor& editor)
        : m_editor(editor),
          m_alive(&editor),
          m_caret(editor.getCaretPosition()),
          m_selection(editor.getHighlightedRegion()),
          m_text(editor.getText())
    {
    }

    ~InputWatch()
    {
        if (m_alive == nullptr)
            return;
        const auto selection = m_editor.getHighlightedRegion();
        if (selection.isEmpty()
            && (m_editor.getCaretPosition() != m_caret || selection != m_selection || m_editor.getText() != m_text))
            m_editor.takeAwayBubbleAndThumbs();
        m_editor.noteSelection();
    }

private:
    SelectionTextEditor& m_editor;
    Component::SafePointer<Component> m_alive;
    const int m_caret;
    const Range<int> m_selection;
    const String m_text;
};

//==============================================================================
SelectionTextEditor::SelectionTextEditor(const String& componentName, juce_wchar passwordCharacter)
    : TextEditor(componentName, passwordCharacter)
{
    m_leftThumb = std::make_unique<SelectThumb>(*this, true);
    m_rightThumb = std::make_unique<SelectThumb>(*this, false);
    for (auto* thumb : { m_leftThumb.get(), m_rightThumb.get() })
    {
        thumb->setBounds(0, 0, thumbWidth, thumbHeight);
        thumb->setWantsKeyboardFocus(false);
        // A press on a handle must not take the focus from the editor, whose focus loss would
        // take the handles away.
        thumb->setMouseClickGrabsKeyboardFocus(false);
    }
}

SelectionTextEditor::~SelectionTextEditor()
{
    stopTimer();
    // A deleted component leaves its parent, so the host keeps no dangling child.
    m_copyPasteBubble.reset();
    m_leftThumb.reset();
    m_rightThumb.reset();
}

void SelectionTextEditor::addListener(TextEditor::Listener* listener)
{
    TextEditor::addListener(listener);
    if (auto* selection = dynamic_cast<TextEditorSelectionListener*>(listener))
        m_selectionListeners.addIfNotAlreadyThere(selection);
}

void SelectionTextEditor::removeListener(TextEditor::Listener* listener)
{
    TextEditor::removeListener(listener);
    m_selectionListeners.removeAllInstancesOf(dynamic_cast<TextEditorSelectionListener*>(listener));
}

bool SelectionTextEditor::isWordCharacter(juce_wchar c) noexcept
{
    return CharacterFunctions::isLetterOrDigit(c) || c > 128;
}

//==============================================================================
void SelectionTextEditor::mouseDown(const MouseEvent& event)
{
    const bool opensMenu = isPopupMenuEnabled() && event.mods.isPopupMenu();
    m_longPressIndex = getTextIndexAt(event.getPosition());
    m_longPressFired = false;

    // Where the window manager did not give the window the focus, the framework's click leaves the
    // editor unfocused and typing would go nowhere: the press takes it.
    if (getWantsKeyboardFocus() && !hasKeyboardFocus(true))
    {
        if (auto* focused = Component::getCurrentlyFocusedComponent())
            focused->giveAwayKeyboardFocus();
        focusGained(focusChangedByMouseClick);
    }

    {
        InputWatch watch(*this);
        TextEditor::mouseDown(event);
        if (!opensMenu && !event.mods.isShiftDown())
            takeAwayBubbleAndThumbs();
        m_editorDragging = !opensMenu;
    }

    if (!opensMenu)
        startTimer(longPressMs);
}

void SelectionTextEditor::mouseDrag(const MouseEvent& event)
{
    // A pointer held still after a long press keeps the word it selected: the framework repeats
    // the last drag while a button is down, and one repeat may already be on its way when the long
    // press ends the repeating.
    if (m_longPressFired && !event.mouseWasDraggedSinceMouseDown())
        return;
    // The selection a drag makes is reported on the release.
    TextEditor::mouseDrag(event);
}

void SelectionTextEditor::mouseUp(const MouseEvent& event)
{
    m_editorDragging = false;
    {
        InputWatch watch(*this);
        if (m_longPressFired)
        {
            // The release ends the long press rather than placing the caret as a click does.
            TextEditor::mouseUp(MouseEvent(event.source, event.position, event.mods, event.pressure, event.orientation,
                                           event.rotation, event.tiltX, event.tiltY, event.eventComponent,
                                           event.originalComponent, event.eventTime, event.mouseDownPosition,
                                           event.mouseDownTime, event.getNumberOfClicks(), true));
        }
        else
        {
            TextEditor::mouseUp(event);
        }
    }
    m_longPressIndex = -1;
    m_longPressFired = false;
}

void SelectionTextEditor::mouseDoubleClick(const MouseEvent& event)
{
    {
        InputWatch watch(*this);
        TextEditor::mouseDoubleClick(event);
    }
    stopTimer();
}

bool SelectionTextEditor::keyPressed(const KeyPress& key)
{
    InputWatch watch(*this);
    const bool used = TextEditor::keyPressed(key);
    // Typing, deleting and moving without Shift all end in an empty selection.
    if (used && getHighlightedRegion().isEmpty())
        takeAwayBubbleAndThumbs();
    return used;
}

void SelectionTextEditor::insertTextAtCaret(const String& textToInsert)
{
    InputWatch watch(*this);
    TextEditor::insertTextAtCaret(textToInsert);
    takeAwayBubbleAndThumbs();
}

void SelectionTextEditor::setHighlightedRegion(const Range<int>& newSelection)
{
    InputWatch watch(*this);
    TextEditor::setHighlightedRegion(newSelection);
}

void SelectionTextEditor::focusGained(FocusChangeType cause)
{
    TextEditor::focusGained(cause);
    if (getPeer() != nullptr && !isReadOnly())
        grabKeyboardFocus();
}

void SelectionTextEditor::focusLost(FocusChangeType cause)
{
    m_copyPasteBubble.reset();
    TextEditor::focusLost(cause);
    // A selection does not outlive the focus; it is not brought back when the focus returns. The
    // editor's own menu is the exception: a press in its window takes the focus (the window system
    // activates the window pressed in), and the chosen action is for the selection.
    if (!isPopupMenuCurrentlyActive())
    {
        InputWatch watch(*this);
        TextEditor::setCaretPosition(getCaretPosition());
    }
    if (m_thumbHost != nullptr)
    {
        auto* now = Component::getCurrentlyFocusedComponent();
        const auto intoThumb = [now](Component& thumb)
        { return now != nullptr && (now == &thumb || thumb.isParentOf(now)); };
        if (!intoThumb(*m_leftThumb) && !intoThumb(*m_rightThumb))
        {
            removeThumbsFromHost();
            m_thumbHost = nullptr;
        }
    }
}

//==============================================================================
void SelectionTextEditor::addPopupMenuItems(PopupMenu& menu, const MouseEvent*)
{
    const bool writable = !isReadOnly();
    if (getPasswordCharacter() == 0)
    {
        menu.addItem(StandardApplicationCommandIDs::cut, TRANS("Cut"), writable);
        menu.addItem(StandardApplicationCommandIDs::copy, TRANS("Copy"), !getHighlightedRegion().isEmpty());
        menu.addItem(StandardApplicationCommandIDs::paste, TRANS("Paste"), writable);
    }
    if (isProbablyAWebAddress(SystemClipboard::getTextFromClipboard()))
        menu.addItem(pasteAndGoItemId, TRANS("Paste and Go"), writable);
    menu.addItem(StandardApplicationCommandIDs::del, TRANS("Delete"), writable);
    menu.addSeparator();
    menu.addItem(StandardApplicationCommandIDs::selectAll, TRANS("Select All"));
    menu.addSeparator();

    const auto undo = getUndoState();
    if (undo.hasHistory)
    {
        menu.addItem(StandardApplicationCommandIDs::undo, TRANS("Undo"), undo.canUndo);
        menu.addItem(StandardApplicationCommandIDs::redo, TRANS("Redo"), undo.canRedo);
    }
}

void SelectionTextEditor::performPopupMenuAction(int menuItemId)
{
    InputWatch watch(*this);
    // A press in the menu's window took the keyboard focus. The action is for the selection the
    // menu was opened on, in an editor that has the focus again: an owner that closes an unfocused
    // editor on its change (a label) would otherwise close it before the change or Return arrives.
    if (!hasKeyboardFocus(true))
    {
        const auto selection = getHighlightedRegion();
        grabKeyboardFocus();
        // An editor that selects all on focus does so here.
        TextEditor::setHighlightedRegion(selection);
    }
    if (menuItemId != pasteAndGoItemId)
    {
        TextEditor::performPopupMenuAction(menuItemId);
        return;
    }
    // The clipboard or the editor may have changed while the menu was open: only an address goes.
    const auto address = SystemClipboard::getTextFromClipboard();
    if (isReadOnly() || !isProbablyAWebAddress(address))
        return;
    // The address replaces the whole text, not only the selection, and goes as if Return was
    // pressed.
    setText(address, true);
    returnPressed();
}

SelectionTextEditor::UndoState SelectionTextEditor::getUndoState()
{
    // The framework keeps its undo history to itself; its own menu tells what it allows.
    UndoState state;
    PopupMenu menu;
    TextEditor::addPopupMenuItems(menu, nullptr);
    for (PopupMenu::MenuItemIterator items(menu); items.next();)
    {
        const auto& item = items.getItem();
        if (item.itemID == StandardApplicationCommandIDs::undo)
        {
            state.hasHistory = true;
            state.canUndo = item.isEnabled;
        }
        else if (item.itemID == StandardApplicationCommandIDs::redo)
        {
            state.canRedo = item.isEnabled;
        }
    }
    return state;
}

//==============================================================================
void SelectionTextEditor::timerCallback()
{
    stopTimer();
    if (m_longPressIndex < 0)
        return;
    beginDragAutoRepeat(0);

    const int index = m_longPressIndex;
    m_longPressIndex = -1;
    // From here the press is a long press: its release places no caret, and what it selects is
    // reported at once rather than on the release.
    m_longPressFired = true;
    m_editorDragging = false;
    longPressAt(index);
}

void SelectionTextEditor::longPressAt(int index)
{
    const auto text = getText();
    const int length = text.length();
    const auto* chars = text.toUTF32().getAddress();
    int end = jlimit(0, length, index);
    while (end < length && isWordCharacter(chars[end]))
        ++end;
    int start = jlimit(0, length, index);
    while (start > 0 && isWordCharacter(chars[start - 1]))
        --start;

    if (start == end)
    {
        // An editor that shows no caret (read-only, or caret hidden) has nothing to point the
        // bubble at, and offers none.
        if (auto* caret = getCaretTarget())
            showCopyPasteBubble(caret);
        return;
    }
    selectFromAnchor(end, start);
}

Component* SelectionTextEditor::getCaretTarget()
{
    if (!isCaretVisible())
        return nullptr;
    return findCaret(*this);
}

void SelectionTextEditor::selectFromAnchor(int anchor, int index)
{
    InputWatch watch(*this);
    TextEditor::setCaretPosition(anchor);
    takeAwayBubbleAndThumbs();
    // From an empty selection at the anchor, the framework keeps the caret at the far end.
    TextEditor::setHighlightedRegion({ jmin(anchor, index), jmax(anchor, index) });
}

void SelectionTextEditor::takeAwayBubbleAndThumbs()
{
    m_copyPasteBubble.reset();
    if (m_thumbHost != nullptr)
    {
        removeThumbsFromHost();
        m_thumbHost = nullptr;
    }
}

void SelectionTextEditor::removeThumbsFromHost()
{
    if (m_thumbHost == nullptr)
        return;
    for (auto* thumb : { m_leftThumb.get(), m_rightThumb.get() })
        if (thumb->getParentComponent() == m_thumbHost.getComponent())
            m_thumbHost->removeChildComponent(thumb);
}

Component* SelectionTextEditor::findHost()
{
    if (m_thumbHost == nullptr)
        m_thumbHost = getTopLevelComponent();
    return m_thumbHost.getComponent();
}

void SelectionTextEditor::noteSelection()
{
    if (m_editorDragging)
        return;
    const auto selection = getHighlightedRegion();
    if (selection == m_lastSelection)
        return;
    m_lastSelection = selection;
    postSelectionCommand(selectionChangeMessageId);
}

void SelectionTextEditor::postSelectionCommand(int commandId)
{
    jassert(commandId == selectionChangeMessageId || commandId == thumbResetMessageId);
    ignoreUnused(commandId);
    MessageManager::callAsync(
        [alive = Component::SafePointer<SelectionTextEditor>(this)]
        {
            if (alive != nullptr)
                alive->handleSelectionCommand();
        });
}

void SelectionTextEditor::placeThumb(SelectThumb& thumb, int x, int y)
{
    auto* host = findHost();
    if (host == nullptr)
        return;
    if (thumb.getParentComponent() != host)
    {
        thumb.setVisible(true);
        host->addChildComponent(thumb);
        thumb.toFront(false);
    }
    thumb.setTopLeftPosition(host->getLocalPoint(this, Point<int>(x, y)));
}

void SelectionTextEditor::handleSelectionCommand()
{
    const auto selection = getHighlightedRegion();
    if (selection.isEmpty())
    {
        removeThumbsFromHost();
    }
    else if (isShowing())
    {
        // Handles on the top-level component would be blocked by a modal parent.
        if (auto* parent = getParentComponent();
            parent != nullptr && dynamic_cast<AlertWindow*>(parent) == nullptr && parent->isCurrentlyModal(false))
            parent->exitModalState(0);

        // The character rectangles are in the editor's own coordinates, scrolling included, so the
        // handles stay on the text that shows.
        const auto startBox = getCaretRectangleForCharIndex(selection.getStart());
        const auto endBox = getCaretRectangleForCharIndex(selection.getEnd());
        const int leftX = startBox.getX() - thumbWidth / 2 + 1;
        const int leftY = startBox.getY() + 1 - (thumbHeight - startBox.getHeight());
        const int rightX = endBox.getX() - thumbWidth / 2 + 1;
        const int rightY = endBox.getY() + 1;
        placeThumb(*m_leftThumb, leftX, leftY);
        placeThumb(*m_rightThumb, rightX, rightY);

        const bool draggingThumb = m_leftThumb->isMouseButtonDown() || m_rightThumb->isMouseButtonDown();
        if (!draggingThumb && m_thumbHost != nullptr)
            showCopyPasteBubble(leftX > getWidth() - (rightX + thumbWidth) ? m_leftThumb.get() : m_rightThumb.get());
    }

    Component::SafePointer<Component> alive(this);
    const auto listeners = m_selectionListeners;
    for (int i = listeners.size(); --i >= 0 && alive != nullptr;)
        if (m_selectionListeners.contains(listeners[i]))
            listeners[i]->textEditorSelectionChanged(*this);
}

void SelectionTextEditor::showCopyPasteBubble(Component* target)
{
    jassert(target != nullptr);
    if (target == nullptr)
        return;
    auto* host = findHost();
    if (host == nullptr)
        return;

    m_copyPasteBubble = std::make_unique<CopyPaste>(*this);
    auto& bubble = *m_copyPasteBubble;
    bubble.setName("copypaste");
    bubble.setInterceptsMouseClicks(true, true);
    bubble.setWantsKeyboardFocus(false);
    bubble.setMouseClickGrabsKeyboardFocus(false);
    bubble.setColour(BubbleComponent::backgroundColourId, bubbleBackground);
    bubble.setColour(BubbleColours::textColourId, bubbleText);
    bubble.setVisible(true);
    host->addChildComponent(bubble);
    bubble.toFront(false);
    // A field's bubble sits beside it, never over the lines above or below.
    if (!isMultiLine() && dynamic_cast<Label*>(getParentComponent()) != nullptr)
        bubble.setAllowedPlacement(BubbleComponent::left | BubbleComponent::right);
    bubble.showAt(target);
}

//==============================================================================
SelectionTextEditor::SelectThumb::SelectThumb(SelectionTextEditor& owner, bool isLeft)
    : ShapeButton(isLeft ? "left" : "right", thumbColour, thumbColour, thumbColour), m_owner(owner), m_isLeft(isLeft)
{
    Path shape;
    if (isLeft)
    {
        shape.addEllipse(0.0f, 0.0f, 10.0f, 10.0f);
        shape.addRectangle(4.0f, 10.0f, 2.0f, 10.0f);
    }
    else
    {
        shape.addEllipse(0.0f, 10.0f, 10.0f, 10.0f);
        shape.addRectangle(4.0f, 0.0f, 2.0f, 10.0f);
    }
    setOutline(Colour(0x00000000), 0.0f);
    setShape(shape, false, true, false);
}

void SelectionTextEditor::SelectThumb::mouseDown(const MouseEvent&)
{
    PopupMenu::dismissAllActiveMenus();
    m_selectionAtPress = m_owner.getHighlightedRegion();
    m_owner.m_copyPasteBubble.reset();
}

void SelectionTextEditor::SelectThumb::mouseDrag(const MouseEvent&)
{
    const auto pointer = Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    const int h = getHeight();
    const int offset = m_isLeft ? h / 2 : -(h / 2);
    const auto inOwner = m_owner.getLocalPoint(nullptr, pointer);
    const int index = m_owner.getTextIndexAt(inOwner.x, inOwner.y + offset);

    logLine("selection " + String(m_selectionAtPress.getStart()) + " " + String(m_selectionAtPress.getEnd()));
    m_owner.newTransaction();
    m_owner.selectFromAnchor(m_isLeft ? m_selectionAtPress.getEnd() : m_selectionAtPress.getStart(), index);
}

void SelectionTextEditor::SelectThumb::mouseUp(const MouseEvent&)
{
    auto& left = *m_owner.m_leftThumb;
    auto& right = *m_owner.m_rightThumb;
    const auto leftX = m_owner.getLocalPoint(&left, Point<int>()).x;
    const auto rightX = m_owner.getLocalPoint(&right, Point<int>()).x;
    m_owner.showCopyPasteBubble(leftX > m_owner.getWidth() - (rightX + right.getWidth()) ? &left : &right);
}

void SelectionTextEditor::SelectThumb::paint(Graphics& g)
{
    ShapeButton::paintButton(g, false, false);
}

//==============================================================================
SelectionTextEditor::CopyPaste::CopyPaste(SelectionTextEditor& owner) : m_owner(owner)
{
    m_entries = { "Cut", "Copy", "Paste", "Delete" };
    if (offersUndo())
        m_entries.add("Undo");
}

bool SelectionTextEditor::CopyPaste::offersUndo() const
{
    return !m_owner.isReadOnly() && m_owner.getUndoState().canUndo;
}

void SelectionTextEditor::CopyPaste::showAt(Component* target)
{
    m_text = m_entries.joinIntoString(" | ");
    m_layout = layoutOf(m_text);
    setPosition(target, bubbleContentInset);
    setAlpha(1.0f);
    setVisible(true);
    repaint();
}

Point<float> SelectionTextEditor::CopyPaste::getContentOrigin() const
{
    return { (float) bubbleContentInset, (float) bubbleContentInset };
}

void SelectionTextEditor::CopyPaste::getContentSize(int& width, int& height)
{
    width = (int) (m_layout.getWidth() + 20.0f);
    height = (int) (layoutHeight(m_layout) + 14.0f);
}

int SelectionTextEditor::CopyPaste::entryAt(Point<float> contentPoint) const
{
    const std::pair<Rectangle<float>, int> areas[] = {
        { m_cutArea, StandardApplicationCommandIDs::cut },     { m_copyArea, StandardApplicationCommandIDs::copy },
        { m_pasteArea, StandardApplicationCommandIDs::paste }, { m_deleteArea, StandardApplicationCommandIDs::del },
        { m_undoArea, StandardApplicationCommandIDs::undo },
    };
    for (const auto& [area, id] : areas)
        if (holds(area, contentPoint))
            return id;
    return 0;
}

void SelectionTextEditor::CopyPaste::paintContent(Graphics& g, int width, int height)
{
    const auto labelWidth = [](const char* label) { return layoutOf(label).getWidth(); };
    const float wCut = labelWidth("Cut  |");
    const float wCopy = labelWidth("Copy  |");
    const float wPaste = labelWidth("Paste  |");
    const float wDelete = labelWidth("Delete  |");
    const float w = (float) width;
    const float h = (float) height;

    m_cutArea = { 0.0f, 0.0f, wCut + 2.5f, h };
    m_copyArea = { wCut + 2.5f, 0.0f, wCopy + 2.5f, h };
    m_pasteArea = { wCut + wCopy + 2.5f, 0.0f, wPaste + 2.5f, h };
    const float deleteX = wCut + wCopy + wPaste + 2.5f;
    if (offersUndo())
    {
        m_deleteArea = { deleteX, 0.0f, wDelete + 2.5f, h };
        const float undoX = deleteX + wDelete;
        m_undoArea = { undoX, 0.0f, w - undoX, h };
    }
    else
    {
        m_deleteArea = { deleteX, 0.0f, w - deleteX, h };
        m_undoArea = {};
    }

    const std::pair<Rectangle<float>, const char*> areas[] = {
        { m_cutArea, "cut" },    { m_copyArea, "copy" }, { m_pasteArea, "paste" },
        { m_deleteArea, "del" }, { m_undoArea, "undo" },
    };
    for (const auto& [area, name] : areas)
    {
        if (!holds(area, m_pressPosition))
            continue;
        g.setColour(pressedEntry);
        g.fillRect(area);
        logLine("TextEditor::CopyPaste::paintContent:" + String(name) + " " + rectangleText(area));
        break;
    }

    const auto textColour = findColour(BubbleColours::textColourId);
    for (int i = 0; i < m_layout.getNumLines(); ++i)
        for (auto* run : m_layout.getLine(i).runs)
            run->colour = textColour;
    m_layout.draw(g, Rectangle<float>(10.0f, 7.0f, w - 20.0f, h - 14.0f));
}

void SelectionTextEditor::CopyPaste::mouseDown(const MouseEvent& event)
{
    m_pressPosition = event.position - getContentOrigin();
    repaint();
}

void SelectionTextEditor::CopyPaste::mouseUp(const MouseEvent& event)
{
    setVisible(false);
    m_pressPosition = { -1.0f, -1.0f };
    const int id = entryAt(event.getEventRelativeTo(this).position - getContentOrigin());
    if (id != 0)
        m_owner.performPopupMenuAction(id); // may delete this bubble
}
} // namespace tavesk::framework
