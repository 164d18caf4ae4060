// The address bar of the main component: the address on view, the list of addresses shown so
// far, and the two roads to another page (an address typed and Return, or one chosen from the
// list), both through the controller.
#include "ui/MainComponent.h"

#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "framework/HelpCursor.h"
#include "framework/SelectionTextEditor.h"

namespace tavesk
{
void MainComponent::makeAddressBar()
{
    m_addressBar = std::make_unique<DragComboBox>(*this);
    m_addressBar->setName("addressTextBox");
    m_addressBar->setTextWhenNoChoicesAvailable("(empty)");
    m_addressBar->setEditableText(true);
    m_addressBar->addListener(this);
    m_addressBar->addMouseListener(this, false);
    m_toolbarHolder->addAndMakeVisible(*m_addressBar);
}

Label* MainComponent::addressLabel() const
{
    for (auto* child : m_addressBar->getChildren())
        if (auto* label = dynamic_cast<Label*>(child))
            return label;
    return nullptr;
}

bool MainComponent::isEditingAddress() const
{
    auto* focused = Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == m_addressBar.get() || m_addressBar->isParentOf(focused));
}

void MainComponent::noteAddressText(const String& text) const
{
    const ScopedLock lock(m_addressLock);
    m_addressText = text;
}

String MainComponent::getAddressText() const
{
    if (!isMessageThreadOrNone())
    {
        const ScopedLock lock(m_addressLock);
        return m_addressText;
    }
    // The label may have committed an edit since the text was last noted.
    const auto text = m_addressBar->getText();
    noteAddressText(text);
    return text;
}

void MainComponent::setAddressText(const String& text)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // An item of the same text becomes the selected one; a new address is shown with none.
    m_addressBar->setText(text, dontSendNotification);
    noteAddressText(text);
    // An empty address is shown but not listed: the list has no empty items.
    if (text.isEmpty() || m_addressHistory.contains(text))
        return;

    if (m_addressHistory.size() >= addressHistoryLimit)
    {
        m_addressHistory.removeRange(0, addressHistoryDrop);
        m_addressHistory.add(text);
        rebuildAddressItems();
        return;
    }
    m_addressHistory.add(text);
    m_addressBar->addItem(text, m_addressHistory.size());
}

void MainComponent::rebuildAddressItems()
{
    // Item k is history entry k with the id k, counted from 1.
    m_addressBar->clear(dontSendNotification);
    for (int i = 0; i < m_addressHistory.size(); ++i)
        m_addressBar->addItem(m_addressHistory[i], i + 1);
    m_addressBar->setText(m_addressText, dontSendNotification);
}

void MainComponent::clearAddressHistory()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_addressHistory.clearQuick();
    m_addressHistory.minimiseStorageOverheads();
    m_addressBar->clear(dontSendNotification);
}

StringArray MainComponent::getAddressHistory() const
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    return m_addressHistory;
}

namespace
{
String withSchemeOf(const String& text, std::initializer_list<const char*> schemes)
{
    for (const char* scheme : schemes)
        if (text.startsWith(scheme))
            return text;
    return "http://" + text;
}
} // namespace

String MainComponent::completeAddress(const String& text)
{
    return withSchemeOf(text, { "http://", "https://", "file://" });
}

String MainComponent::completeGoAddress(const String& text)
{
    return withSchemeOf(text, { "http://", "https://", "file:///" });
}

void MainComponent::navigate(const String& address)
{
    if (m_controller == nullptr)
        return;
    if (m_controller->isInputLocked())
    {
        showNotice(moderatedAddressNotice);
        return;
    }
    m_controller->goToUrl(address);
}

//==============================================================================
void MainComponent::textEditorReturnKeyPressed(TextEditor& editor)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (isDebugLogging())
        debugLog("textEditorReturnKeyPressed: " + editor.getName());
    if (editor.getName() != "urlbar" || !m_addressBar->isParentOf(&editor))
        return;
    // What was typed: the label commits it only after this.
    navigate(completeAddress(editor.getText()));
}

void MainComponent::comboBoxChanged(ComboBox* box)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (isDebugLogging())
        debugLog("comboBoxChanged: " + box->getText());
    if (box != m_addressBar.get())
        return;
    noteAddressText(box->getText());

    // Typed text reaches navigation only through Return; a chosen item comes here.
    const int id = box->getSelectedId();
    if (isDebugLogging())
        debugLog("comboBoxChanged id: " + String(id));
    if (id == 0)
        return;
    navigate(completeAddress(box->getText()));
}

void MainComponent::textEditorTextChanged(TextEditor&)
{
    // Typing in the address bar changes nothing until Return; the controller takes no editor's
    // changes.
}

void MainComponent::textEditorSelectionChanged(TextEditor& editor)
{
    if (isDebugLogging())
        debugLog("textEditorSelectionChanged: " + editor.getName());
}

//==============================================================================
void MainComponent::URLlabel::editorShown(TextEditor* editor)
{
    auto* box = dynamic_cast<DragComboBox*>(getParentComponent());
    if (editor == nullptr || box == nullptr)
        return;
    editor->setName("urlbar");
    // The editor is made anew for every edit; a listener added twice is kept once. Only the
    // program's editor tells the main component of a changed selection.
    if (auto* touch = dynamic_cast<framework::SelectionTextEditor*>(editor))
        touch->addListener(&box->getOwner());
    else
        editor->addListener(&box->getOwner());
    // The input method's caret goes to the editor (the framework asks the window for text input at
    // the focused editor's place).
    if (auto* peer = editor->getPeer())
        peer->refreshTextInputTarget();
}

void MainComponent::DragComboBox::mouseDown(const MouseEvent& event)
{
    framework::cancelHelpCursorMode();
    ComboBox::mouseDown(event);
}

void MainComponent::DragComboBox::mouseDrag(const MouseEvent& event)
{
    if (isDebugLogging())
        debugLog("DragComboBox::mouseDrag " + String(event.getDistanceFromDragStartX()) + ", "
                 + String(event.getDistanceFromDragStartY()));
    // The framework's own drag (opening the list) does not run: a drag scrolls the toolbar.
    m_owner.mouseDrag(event.getEventRelativeTo(&m_owner));
}
} // namespace tavesk
