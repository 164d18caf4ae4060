/*
 * Lets the base text editor handle a mouse, key or selection call first, then compares the
 * highlighted region with the last one reported and tells the selection listeners of a difference.
 * Those listeners are kept in a second list beside the base class's own.
 */
#include "framework/ComponentHooks.h"

namespace juce::framework
{
void SelectionTextEditor::addListener(TextEditor::Listener* listener)
{
    TextEditor::addListener(listener);
    if (auto* selection = dynamic_cast<TextEditorSelectionListener*>(listener))
        m_selectionListeners.addIfNotAlreadyThere(selection);
}

void SelectionTextEditor::removeListener(TextEditor::Listener* listener)
{
    TextEditor::removeListener(listener);
    // A plain listener casts to null, which addListener does not store, so nothing is removed for
    // it.
    m_selectionListeners.removeAllInstancesOf(dynamic_cast<TextEditorSelectionListener*>(listener));
}

void SelectionTextEditor::mouseDown(const MouseEvent& event)
{
    TextEditor::mouseDown(event);
    reportIfSelectionChanged();
}

void SelectionTextEditor::mouseDrag(const MouseEvent& event)
{
    TextEditor::mouseDrag(event);
    reportIfSelectionChanged();
}

void SelectionTextEditor::mouseUp(const MouseEvent& event)
{
    TextEditor::mouseUp(event);
    reportIfSelectionChanged();
}

void SelectionTextEditor::mouseDoubleClick(const MouseEvent& event)
{
    TextEditor::mouseDoubleClick(event);
    reportIfSelectionChanged();
}

bool SelectionTextEditor::keyPressed(const KeyPress& key)
{
    const bool used = TextEditor::keyPressed(key);
    reportIfSelectionChanged();
    // Only the local is read here, as a listener may have deleted the editor by now.
    return used;
}

void SelectionTextEditor::setHighlightedRegion(const Range<int>& newSelection)
{
    TextEditor::setHighlightedRegion(newSelection);
    reportIfSelectionChanged();
}

void SelectionTextEditor::reportIfSelectionChanged()
{
    const auto selection = getHighlightedRegion();
    if (selection == m_lastSelection)
        return;
    // Stored before the calls, so a listener that sets the same selection again ends at the test
    // above instead of recursing.
    m_lastSelection = selection;

    // A listener may remove itself or delete the editor: walk a copy, and stop once it is gone.
    Component::SafePointer<Component> alive(this);
    const auto listeners = m_selectionListeners;
    for (int i = listeners.size(); --i >= 0 && alive != nullptr;)
        if (m_selectionListeners.contains(listeners[i]))
            listeners[i]->textEditorSelectionChanged(*this);
}
} // namespace juce::framework
