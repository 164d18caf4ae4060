#pragma once

#include "core/MessageTarget.h"
#include "framework/SelectionTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
class AppServices;

/** The program's text-entry dialog: a labelled text field, up to three check boxes or three
    exclusive choices, "Okay" and "Cancel". "Okay", or Return without shift, ctrl and alt in the
    field, posts one VQMessage to the listener (id the caller's message id; param1 1 when the
    first toggle is on; param2 the number of the first toggle that is on, 0 for none; data1 a new
    String with the field's text, data2 a new empty String, both the receiver's) and closes the
    dialog; "Cancel", Escape and the close button close it without a result. The dialog does not
    judge the text. Message thread only; the listener hears the result later on that thread, and
    nobody does when the listener was deleted while the dialog was open. */
class GenericDialogComponent : public Component,
                               public Button::Listener,
                               public Timer,
                               public KeyListener,
                               public ComponentListener
{
public:
    /** A button whose focus changes only repaint it. */
    class DButton : public TextButton
    {
    public:
        using TextButton::TextButton;
        void focusGained(FocusChangeType) override { repaint(); }
        void focusLost(FocusChangeType) override { repaint(); }
    };

    /** Opens the dialog (modal, not blocking, deleted when it closes), kept above other windows,
        and records it as the application's current dialog. The second label and text are taken
        and not used. */
    static DialogWindow* showDialog(const String& title, int messageId, MessageListener* listener, const String& label,
                                    const String& text, const String& secondLabel, const String& secondText,
                                    const String& option1, const String& option2, const String& option3, bool exclusive,
                                    AppServices* services);

    GenericDialogComponent(int messageId, MessageListener* listener, const String& label, const String& text,
                           const String& secondLabel, const String& secondText, const String& option1,
                           const String& option2, const String& option3, bool exclusive, AppServices* services);
    ~GenericDialogComponent() override;

    void mouseDrag(const MouseEvent& event) override;
    void resized() override;
    void parentSizeChanged() override;
    void buttonClicked(Button* button) override;
    void timerCallback() override;
    bool keyPressed(const KeyPress& key, Component* originatingComponent) override;
    using Component::keyPressed;

    /** The rows of the dialog: the field, the buttons, the gaps and one per shown toggle. */
    int getRowCount() const;
    TextEditor& getTextField() noexcept { return m_textField; }
    ToggleButton& getOption(int index) noexcept;
    Button& getOkButton() noexcept { return m_okButton; }
    Button& getCancelButton() noexcept { return m_cancelButton; }

private:
    void closeWithResult();
    void sizeForScale(float scale);
    Font labelFont(float scale) const;

    framework::SelectionTextEditor m_textField { "textedit1" };
    int m_messageId;
    Label m_textLabel { "l1" };
    ToggleButton m_option1, m_option2, m_option3;
    DButton m_okButton { "ok" };
    DButton m_cancelButton { "cancel" };
    MessageTarget m_listener;
    AppServices* const m_services;
    float m_scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE(GenericDialogComponent)
};
} // namespace tavesk
