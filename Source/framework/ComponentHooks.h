#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce::framework
{
/** Notifications the program's components may take beyond the framework's: a change of screen
    orientation and an on-screen keyboard coming and going. A component that wants them derives
    from this as well; the defaults do nothing. This system sends none of them yet (X11 has no
    on-screen keyboard protocol the program follows). Message thread only. */
class ComponentHooks
{
public:
    virtual ~ComponentHooks() = default;

    virtual void orientationChanged() {}
    virtual void keyboardWillShow() {}
    /** keyboardArea is in screen pixels. */
    virtual void keyboardDidShow(const Rectangle<int>& keyboardArea) { ignoreUnused(keyboardArea); }
    virtual void keyboardHidden() {}
};

/** A text-editor listener that also hears of a changed selection, which the framework's listener
    does not offer; only a SelectionTextEditor calls it. */
class TextEditorSelectionListener : public TextEditor::Listener
{
public:
    virtual void textEditorSelectionChanged(TextEditor&) {}
};

/** The framework's text editor, reporting every change of its selection (by mouse, keys or a
    call) to its listeners that are TextEditorSelectionListeners, last added first, on the message
    thread after the input that changed it has been handled. */
class SelectionTextEditor : public TextEditor
{
public:
    using TextEditor::TextEditor;

    /** The framework's listener registration, with selection listeners also noted. */
    void addListener(TextEditor::Listener* listener);
    void removeListener(TextEditor::Listener* listener);

    void mouseDown(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseDoubleClick(const MouseEvent& event) override;
    bool keyPressed(const KeyPress& key) override;
    void setHighlightedRegion(const Range<int>& newSelection) override;

private:
    void reportIfSelectionChanged();

    Range<int> m_lastSelection;
    Array<TextEditorSelectionListener*> m_selectionListeners;
};
} // namespace juce::framework
