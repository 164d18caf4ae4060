#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** Notifications the program's components may take beyond the framework's: a change of screen
    orientation and an on-screen keyboard coming and going. A component that wants them derives
    from this as well; the defaults do nothing. A window hears orientationChanged when the screen
    turns between landscape and portrait (refreshMonitors); the keyboard notifications are
    never sent (X11 has no on-screen keyboard protocol the program follows). Message thread only. */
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
} // namespace tavesk::framework
