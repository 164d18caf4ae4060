#pragma once

#include "core/MessageTarget.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
class AppServices;

/** The markup colour dialog: the framework's colour selector without an alpha channel, "OK" and
    "Cancel". "OK" posts one VQMessage {103, the colour as ARGB with alpha 0xFF, 0} to the listener
    and closes the dialog; "Cancel", Escape and the close button close it without a result. It
    opens on the opaque dark blue 0xFF000067 whatever colour was drawn with before. A listener
    deleted while the dialog is open hears nothing. Message thread only. */
class ColorSelectorComponent : public Component, public Button::Listener, public Timer
{
public:
    static constexpr int resultMessageId = 103;
    static constexpr uint32 startingColour = 103;

    /** services (not owned, may be null) keep the record of the open dialog. */
    ColorSelectorComponent(MessageListener* listener, AppServices* services);
    ~ColorSelectorComponent() override;

    /** Opens the dialog (modal, not blocking, deleted when it closes) centred on the display, at
        12 x 10 squares of the main window's scale and at most that display's user area, and
        records it as the application's current dialog. */
    static DialogWindow* showDialog(const String& title, MessageListener* listener, AppServices* services);

    void buttonClicked(Button* button) override;
    void timerCallback() override;
    void resized() override;

    ColourSelector& getSelector() noexcept { return *m_selector; }
    Button& getOkButton() noexcept { return *m_okButton; }
    Button& getCancelButton() noexcept { return *m_cancelButton; }

private:
    int m_messageId = resultMessageId;
    std::unique_ptr<ColourSelector> m_selector;
    std::unique_ptr<TextButton> m_okButton;
    std::unique_ptr<TextButton> m_cancelButton;
    MessageTarget m_listener;
    AppServices* const m_services;

    JUCE_DECLARE_NON_COPYABLE(ColorSelectorComponent)
};
} // namespace tavesk
