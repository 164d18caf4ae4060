#include "framework/SelectionLabel.h"

#include "framework/SelectionTextEditor.h"

namespace tavesk::framework
{
SelectionLabel::SelectionLabel(const String& componentName, const String& labelText) : Label(componentName, labelText)
{
}

SelectionLabel::~SelectionLabel()
{
    stopTimer();
}

TextEditor* SelectionLabel::createEditorComponent()
{
    auto* editor = new SelectionTextEditor(getName());
    editor->applyFontToAllText(getLookAndFeel().getLabelFont(*this));
    copyAllExplicitColoursTo(*editor);
    const std::pair<int, int> editingColours[] = {
        { textWhenEditingColourId, TextEditor::textColourId },
        { backgroundWhenEditingColourId, TextEditor::backgroundColourId },
        { outlineWhenEditingColourId, TextEditor::focusedOutlineColourId },
    };
    for (const auto& [labelColour, editorColour] : editingColours)
        if (isColourSpecified(labelColour) || getLookAndFeel().isColourSpecified(labelColour))
            editor->setColour(editorColour, findColour(labelColour));
    return editor;
}

void SelectionLabel::mouseDown(const MouseEvent& event)
{
    Label::mouseDown(event);
    if (isEditableOnSingleClick() && isEnabled() && !event.mods.isPopupMenu() && getCurrentTextEditor() == nullptr)
    {
        m_pressPosition = event.getPosition();
        startTimer(SelectionTextEditor::longPressMs);
    }
}

void SelectionLabel::mouseDrag(const MouseEvent& event)
{
    Label::mouseDrag(event);
    if (event.source.hasMovedSignificantlySincePressed())
        stopTimer();
}

void SelectionLabel::mouseUp(const MouseEvent& event)
{
    stopTimer();
    Label::mouseUp(event);
}

void SelectionLabel::timerCallback()
{
    stopTimer();
    if (!isMouseButtonDown() || getCurrentTextEditor() != nullptr)
        return;
    showEditor();
    auto* editor = dynamic_cast<SelectionTextEditor*>(getCurrentTextEditor());
    if (editor == nullptr)
        return;
    // The press went to the text as the label showed it, from its start; the editor opened with
    // all of it selected, scrolled to its end. The caret goes where the press is, as a press in
    // the editor puts it.
    editor->setCaretPosition(0);
    const int index = editor->getTextIndexAt(editor->getLocalPoint(this, m_pressPosition));
    editor->setCaretPosition(index);
    editor->longPressAt(index);
}
} // namespace tavesk::framework
