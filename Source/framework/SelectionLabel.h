#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** A label that edits in the program's text editor (SelectionTextEditor), made as the framework
    makes a label's editor: the label's font and colours.

    A label that opens its editor on a click also opens it on a press held for the editor's
    long-press time, and the press then does there what it does in an open editor: it selects the
    word under it or offers the copy/paste bubble. The framework opens the editor only on a release
    that did not drag, and it counts a press held that long as a drag. A press that moves is a drag
    and opens nothing. Message thread only. */
class SelectionLabel : public Label, private Timer
{
public:
    explicit SelectionLabel(const String& componentName = String(), const String& labelText = String());
    ~SelectionLabel() override;

    void mouseDown(const MouseEvent&) override;
    void mouseDrag(const MouseEvent&) override;
    void mouseUp(const MouseEvent&) override;

protected:
    TextEditor* createEditorComponent() override;

private:
    void timerCallback() override;

    Point<int> m_pressPosition;
};
} // namespace tavesk::framework
