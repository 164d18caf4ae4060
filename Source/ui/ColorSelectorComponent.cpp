/*
 * Builds the content of a modal colour dialog, launches it and reports the choice by message.
 * showDialog creates the component, hands it to the dialog launcher and then sizes the window,
 * which leads to resized for the layout. A click on OK posts the colour before the dialog is
 * closed, and a one-shot timer brings the opened window to the front.
 */
#include "ui/ColorSelectorComponent.h"

#include "core/AppServices.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "framework/WindowStyle.h"
#include "ui/DialogLaunch.h"

namespace tavesk
{
ColorSelectorComponent::ColorSelectorComponent(MessageListener* listener, AppServices* services)
    : m_listener(listener), m_services(services)
{
    setName("ColorSelectorComponent");

    m_okButton = std::make_unique<TextButton>("OK");
    m_cancelButton = std::make_unique<TextButton>("Cancel");
    for (auto* button : { m_okButton.get(), m_cancelButton.get() })
    {
        button->addListener(this);
        addAndMakeVisible(*button);
    }

    m_selector = std::make_unique<ColourSelector>(
        ColourSelector::showColourAtTop | ColourSelector::showSliders | ColourSelector::showColourspace, 4, 7);
    m_selector->setCurrentColour(Colour(startingColour));
    m_selector->setName("color");
    addAndMakeVisible(*m_selector);

    // Setting the size runs resized at once, which dereferences the selector and both buttons, so
    // they must exist by here.
    setSize(800, 480);
    startTimer(100);
}

ColorSelectorComponent::~ColorSelectorComponent()
{
    // Escape and the close button end the dialog without passing OK or Cancel: the record of the
    // open dialog must not outlive it.
    if (auto* app = m_services)
        if (auto* dialog = getParentComponent(); dialog != nullptr && app->getCurrentDialog() == dialog)
            app->setCurrentDialog(nullptr);
}

DialogWindow* ColorSelectorComponent::showDialog(const String& title, MessageListener* listener, AppServices* services)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    DialogWindow::LaunchOptions options;
    setThemedDialogOptions(options, title, new ColorSelectorComponent(listener, services), false);
    auto* dialog = launchThemedDialog(options, services);
    if (dialog == nullptr)
        return nullptr;

    const auto s = getSquareScaling() * mainWindowScale(services);
    auto* app = services;
    auto* mainWindow = app != nullptr ? app->getMainWindow() : nullptr;
    const auto centre = mainWindow != nullptr ? mainWindow->getScreenBounds().getCentre() : Desktop::getMousePosition();
    // At 50 pixels a square this asks for 600 by 500; without a display at the centre point that
    // size is used unclamped.
    auto width = (int) (12.0f * s), height = (int) (10.0f * s);
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(centre))
    {
        width = jmin(width, display->userArea.getWidth());
        height = jmin(height, display->userArea.getHeight());
    }
    dialog->centreWithSize(width, height);
    return dialog;
}

void ColorSelectorComponent::resized()
{
    // With s = 40 in an area of 480 by 400, the selector gets 480 by 320, OK spans x 119 to 239
    // and Cancel 241 to 361, both from y 340.
    const int s = (int) (getSquareScaling() * mainWindowScale(m_services));
    const int w = getWidth(), h = getHeight(), half = w / 2;
    m_selector->setBounds(0, 0, w, h - 2 * s);
    m_okButton->setBounds(half - 3 * s - 1, h - 2 * s + s / 2, 3 * s, s);
    m_cancelButton->setBounds(half + 1, h - 2 * s + s / 2, 3 * s, s);
}

void ColorSelectorComponent::buttonClicked(Button* button)
{
    if (button == m_okButton.get())
    {
        // The mask turns 0x00000067 into 0xFF000067. Posting comes before closing, because the
        // listener reference dies with this component.
        const auto colour = m_selector->getCurrentColour().getARGB() | 0xff000000u;
        m_listener.post(std::make_unique<VQMessage>(m_messageId, (int) colour, 0, nullptr, nullptr));
    }
    if (button == m_okButton.get() || button == m_cancelButton.get())
        closeDialogOf(*this, m_services);
}

void ColorSelectorComponent::timerCallback()
{
    // A timer repeats until stopped and one pass is enough. The dialog is looked up here because
    // the constructor runs before there is a parent.
    stopTimer();
    if (auto* dialog = findParentComponentOfClass<DialogWindow>())
        framework::bringToFrontWithFocus(*dialog);
}
} // namespace tavesk
