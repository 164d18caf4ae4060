#pragma once

#include "framework/ComponentHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk::framework
{
/** The framework's web-address test as the program reads it: a text that begins with "http:",
    "https:", "ftp:" or "file:" (any letter case), or one with neither "@" nor a blank whose part
    before the first "/" ends in a dot-part of 1 to 3 characters (the whole part when it has no dot). */
bool isProbablyAWebAddress(const String& text);

/** The program's text editor: the framework's, made usable by touch and reporting selection
    changes.

    - A press held for longPressMs (mouse or touch, which X11 delivers as pointer events) selects
      the word under it, or offers the copy/paste bubble at the caret where there is no word.
    - Every change of the selection (by a press and release, keys, a handle or a call) posts the
      selection command once the input that made it is handled: it places the two selection
      handles at the selection's ends, offers the bubble beside them and then tells the listeners
      that are TextEditorSelectionListeners (last added first). A drag that selects posts it on the
      release, not on every step.
    - The right-click menu gains "Paste and Go" for a clipboard text that looks like a web address.
    - A press takes the keyboard focus even where the window did not hand it over; a lost focus
      collapses the selection to the caret, unless the focus went to the editor's own right-click
      menu, whose action is for the selection and takes the focus back.

    The handles and the bubble are children of the editor's top-level component (its host) while
    shown, owned by the editor throughout; a caret move that does not select, a focus loss or the
    editor's deletion takes them away. Message thread only. */
class SelectionTextEditor : public TextEditor, private Timer
{
public:
    static constexpr int selectionChangeMessageId = 0x10003005;
    /** Handled exactly as selectionChangeMessageId: for a caller that moved the editor and wants
        the handles placed anew. */
    static constexpr int thumbResetMessageId = 0x10003006;
    static constexpr int pasteAndGoItemId = 0x100a;
    static constexpr int longPressMs = 2000;

    /** A drag handle at one end of the selection: dragging it moves that end, releasing it offers
        the bubble. It never shows a pressed state nor reports a click. */
    class SelectThumb : public ShapeButton
    {
    public:
        SelectThumb(SelectionTextEditor& owner, bool isLeft);

        void mouseDown(const MouseEvent&) override;
        void mouseDrag(const MouseEvent&) override;
        void mouseUp(const MouseEvent&) override;
        void paint(Graphics&) override;

    private:
        SelectionTextEditor& m_owner;
        const bool m_isLeft;
        Range<int> m_selectionAtPress;
    };

    /** The copy/paste bubble (component name "copypaste"): "Cut | Copy | Paste | Delete", with
        " | Undo" while the editor can undo. Tapping an entry does what the editor's menu item
        does; any release hides the bubble, which stays owned by its editor. */
    class CopyPaste : public BubbleComponent
    {
    public:
        explicit CopyPaste(SelectionTextEditor& owner);

        /** Lays out the text and shows the bubble pointing at the target. */
        void showAt(Component* target);

        /** The entry (a popup-menu item id of the editor) at a point in content coordinates, 0 when
            none; the areas are those of the last painting. */
        int entryAt(Point<float> contentPoint) const;
        const String& getText() const noexcept { return m_text; }
        /** The content area's top-left in the bubble's own coordinates. */
        Point<float> getContentOrigin() const;

        void mouseDown(const MouseEvent&) override;
        void mouseUp(const MouseEvent&) override;
        void getContentSize(int& width, int& height) override;
        void paintContent(Graphics&, int width, int height) override;

    private:
        bool offersUndo() const;

        SelectionTextEditor& m_owner;
        StringArray m_entries;
        String m_text;
        TextLayout m_layout;
        Point<float> m_pressPosition { -1.0f, -1.0f };
        Rectangle<float> m_cutArea, m_copyArea, m_pasteArea, m_deleteArea, m_undoArea;
    };

    explicit SelectionTextEditor(const String& componentName = String(), juce_wchar passwordCharacter = 0);
    ~SelectionTextEditor() override;

    /** The framework's listener registration, with selection listeners also noted. */
    void addListener(TextEditor::Listener* listener);
    void removeListener(TextEditor::Listener* listener);

    /** Posts a selection command (selectionChangeMessageId or thumbResetMessageId); it is handled
        later on the message thread unless the editor is deleted first. */
    void postSelectionCommand(int commandId);

    /** Replaces the bubble with a new one pointing at target (which must not be null) and shows it
        in the host. */
    void showCopyPasteBubble(Component* target);

    CopyPaste* getCopyPasteBubble() const noexcept { return m_copyPasteBubble.get(); }
    SelectThumb& getLeftThumb() noexcept { return *m_leftThumb; }
    SelectThumb& getRightThumb() noexcept { return *m_rightThumb; }
    /** The component the handles and the bubble are shown in; null while they are taken away. */
    Component* getThumbHost() const noexcept { return m_thumbHost.getComponent(); }

    /** What a press held at the text index does: selects the word there, caret at its start, or
        offers the bubble at the caret where there is no word. For an owner that saw the press
        itself (a label that opens this editor once the press is held). */
    void longPressAt(int index);

    /** A letter or digit, or any character above 128: what a long press selects. */
    static bool isWordCharacter(juce_wchar c) noexcept;

    void mouseDown(const MouseEvent&) override;
    void mouseDrag(const MouseEvent&) override;
    void mouseUp(const MouseEvent&) override;
    void mouseDoubleClick(const MouseEvent&) override;
    bool keyPressed(const KeyPress&) override;
    void insertTextAtCaret(const String& textToInsert) override;
    void setHighlightedRegion(const Range<int>& newSelection) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;
    void addPopupMenuItems(PopupMenu&, const MouseEvent*) override;
    void performPopupMenuAction(int menuItemId) override;

private:
    friend class SelectThumb;
    /** Notes the caret and selection before an input and, after it, takes the bubble and the
        handles away when the input moved the caret without selecting, and posts the selection
        command when the selection changed. */
    class InputWatch;

    struct UndoState
    {
        bool hasHistory = false; // false in a read-only editor
        bool canUndo = false;
        bool canRedo = false;
    };
    UndoState getUndoState();

    void timerCallback() override;
    void handleSelectionCommand();
    /** Selects from anchor to index with the caret at index, as a fresh selection. */
    void selectFromAnchor(int anchor, int index);
    void takeAwayBubbleAndThumbs();
    void removeThumbsFromHost();
    void placeThumb(SelectThumb& thumb, int x, int y);
    Component* findHost();
    Component* getCaretTarget();
    void noteSelection();

    std::unique_ptr<SelectThumb> m_leftThumb, m_rightThumb;
    std::unique_ptr<CopyPaste> m_copyPasteBubble;
    Component::SafePointer<Component> m_thumbHost;
    int m_longPressIndex = -1;
    bool m_longPressFired = false;
    bool m_editorDragging = false;
    Range<int> m_lastSelection;
    Array<TextEditorSelectionListener*> m_selectionListeners;
};
} // namespace tavesk::framework
