/*
 * Asks the user for a line of text and an optional choice, and posts the answer to a listener
 * instead of returning it. The static launcher builds the component and hands it to the shared
 * dialog functions, and a timer started by the constructor brings the open dialog forward once.
 * The okay button and the Return key meet in one closing method that posts before it closes;
 * cancelling closes without posting. Layout runs on a grid of squares multiplied by the window's
 * scale, and a scale change sets a new size, which lays everything out again.
 */
#include "ui/GenericDialogComponent.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "framework/WindowStyle.h"
#include "ui/DialogLaunch.h"

namespace tavesk
{
namespace
{
// Any number but 0 would do, since the framework takes 0 to mean no radio group.
constexpr int exclusiveGroup = 1;
} // namespace

DialogWindow* GenericDialogComponent::showDialog(const String& title, int messageId, MessageListener* listener,
                                                 const String& label, const String& text, const String&, const String&,
                                                 const String& option1, const String& option2, const String& option3,
                                                 bool exclusive, AppServices* services)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    DialogWindow::LaunchOptions options;
    setThemedDialogOptions(options, title,
                           new GenericDialogComponent(messageId, listener, label, text, {}, {}, option1, option2,
                                                      option3, exclusive, services),
                           true);
    if (services != nullptr)
        options.componentToCentreAround = services->getMainWindow();

    auto* dialog = launchThemedDialog(options, services);
    if (dialog != nullptr)
    {
        framework::keepAbove(*dialog, true);
        dialog->setDraggable(true);
        // The window hands any focus it gains to the field: the window manager may activate it
        // only after the timer's grab, which then found no focused window to put the field in.
        dialog->setWantsKeyboardFocus(false);
    }
    return dialog;
}

GenericDialogComponent::GenericDialogComponent(int messageId, MessageListener* listener, const String& label,
                                               const String& text, const String&, const String&, const String& option1,
                                               const String& option2, const String& option3, bool exclusive,
                                               AppServices* services)
    : m_messageId(messageId), m_listener(listener), m_services(services)
{
    setName("genericdialog");
    // The component is in no window yet, so the main window's scale stands in for its own.
    const auto scale = mainWindowScale(services);

    const auto font = labelFont(scale);
    m_textLabel.setFont(font);
    m_textField.setFont(font);
    m_textLabel.setColour(Label::textColourId, currentConfiguration()->getColour("LABELTEXT"));

    m_textLabel.setText(label, dontSendNotification);
    m_textField.setText(text, false);
    // The label now follows the field and sits to its left, which is why resized() never places
    // it.
    m_textLabel.attachToComponent(&m_textField, true);
    // The listener hears keys before the field does, so keyPressed() can act on Return and Escape
    // first.
    m_textField.addKeyListener(this);

    m_okButton.setButtonText("Okay");
    m_cancelButton.setButtonText("Cancel");
    m_okButton.addListener(this);
    m_cancelButton.addListener(this);

    addAndMakeVisible(m_textLabel);
    addAndMakeVisible(m_textField);

    int index = 0;
    for (auto* option : { &m_option1, &m_option2, &m_option3 })
    {
        const auto& optionText = index == 0 ? option1 : index == 1 ? option2 : option3;
        ++index;
        // An option without text is never made visible. The row count, the layout and the
        // preselection below go by that visibility.
        if (optionText.isEmpty())
            continue;
        option->setButtonText(optionText);
        if (exclusive)
            option->setRadioGroupId(exclusiveGroup);
        addAndMakeVisible(*option);
    }
    // Exactly one choice is selected while they exclude each other.
    if (exclusive)
        for (auto* option : { &m_option1, &m_option2, &m_option3 })
            if (option->isVisible())
            {
                // Picks the first option shown: if option1 is empty and option2 has text, the
                // second one is selected.
                option->setToggleState(true, dontSendNotification);
                break;
            }

    m_cancelButton.setColour(TextButton::buttonColourId, currentConfiguration()->getColour("BUTTONSTANDBY"));
    addAndMakeVisible(m_okButton);
    addAndMakeVisible(m_cancelButton);

    const auto square = getSquareScaling();
    // With no options there are 5 rows, so a square of 30 at scale 1.5 gives 720 by 225 pixels.
    setSize((int) (480.0f * scale), (int) ((float) getRowCount() * square * scale));
    startTimer(100);
}

GenericDialogComponent::~GenericDialogComponent()
{
    // The dialog is going (Escape, its close button, or a result): it is no longer the one open.
    if (auto* app = m_services)
        if (auto* dialog = getParentComponent(); dialog != nullptr && app->getCurrentDialog() == dialog)
            app->setCurrentDialog(nullptr);
    m_textField.removeKeyListener(this);
}

// Any index other than 0 or 1 gives the third option.
ToggleButton& GenericDialogComponent::getOption(int index) noexcept
{
    return index == 0 ? m_option1 : index == 1 ? m_option2 : m_option3;
}

int GenericDialogComponent::getRowCount() const
{
    // The five fixed rows are a gap, the field, a gap, the buttons and a last gap.
    int rows = 5;
    for (auto* option : { &m_option1, &m_option2, &m_option3 })
        if (option->isVisible())
            ++rows;
    return rows;
}

Font GenericDialogComponent::labelFont(float scale) const
{
    auto font = getLookAndFeel().getLabelFont(const_cast<Label&>(m_textLabel));
    // The limits keep the height valid even for a scale of zero.
    font.setHeight(jlimit(0.1f, 10000.0f, font.getHeight() * scale));
    return font;
}

void GenericDialogComponent::mouseDrag(const MouseEvent& event)
{
    debugLog("position: " + String(event.x) + ", " + String(event.y));
}

void GenericDialogComponent::resized()
{
    debugLog("GenericDialogComponent::resized");
    const int width = getWidth();
    const int half = width / 2;
    // r is the grid's unit: one row's height, and the margin at the sides.
    const int r = (int) (getSquareScaling() * m_scale);

    const auto font = labelFont(m_scale);
    m_textLabel.setFont(font);
    const auto textWidth = font.getStringWidthFloat(m_textLabel.getText());
    int labelColumn = (int) jmin(textWidth, (float) width);
    if (textWidth == (float) width)
        labelColumn = r;

    // The cap keeps the field's width from going negative. With width 480 and r 30, a label of 100
    // puts the field at 130 with width 320; a label of 600 puts it at 450 with width 0.
    const int fieldX = jmin(labelColumn + r, width - r);
    m_textField.setBounds(fieldX, r, (width - r) - fieldX, r);

    // Chosen by number of characters, not by drawn width; on a tie the earlier option stays. All
    // toggles then share one width, so their boxes line up.
    const ToggleButton* longest = &m_option1;
    for (auto* option : { &m_option2, &m_option3 })
        if (option->getButtonText().length() > longest->getButtonText().length())
            longest = option;
    const auto t = font.getStringWidthFloat(longest->getButtonText());

    int bottom = m_textField.getBottom();
    int row = 2;
    for (auto* option : { &m_option1, &m_option2, &m_option3 })
    {
        // With half 240, r 30 and t 100, a toggle starts at x 175 and is 160 wide. Hidden ones get
        // bounds too, but do not push the buttons down.
        option->setBounds(std::abs(half - (int) (t / 2.0f) - r / 2), row * r + 2, (int) (2.0f * (float) r + t), r);
        ++row;
        if (option->isVisible())
            bottom = option->getBottom();
    }

    m_okButton.setBounds(half - 3 * r - 1, bottom + r, 3 * r, r);
    m_cancelButton.setBounds(half + 1, bottom + r, 3 * r, r);
}

void GenericDialogComponent::parentSizeChanged()
{
    const auto scale = getWindowScale(getPeer());
    // Without this test the resize would call back here through the window without end.
    if (scale != m_scale)
        sizeForScale(scale);
}

void GenericDialogComponent::sizeForScale(float scale)
{
    // Must be set before setSize(), because resized() reads it.
    m_scale = scale;
    setSize((int) (480.0f * scale), (int) ((float) getRowCount() * getSquareScaling() * scale));
}

void GenericDialogComponent::closeWithResult()
{
    const int first = m_option1.getToggleState() ? 1 : 0;
    const int choice = m_option1.getToggleState()   ? 1
                       : m_option2.getToggleState() ? 2
                       : m_option3.getToggleState() ? 3
                                                    : 0;
    m_listener.post(std::make_unique<VQMessage>(
        m_messageId, first, choice, std::make_unique<String>(m_textField.getText()), std::make_unique<String>()));

    // Keeps the field from taking the focus again while the dialog goes away.
    m_textField.setWantsKeyboardFocus(false);
    closeDialogOf(*this, m_services);
}

void GenericDialogComponent::buttonClicked(Button* button)
{
    if (button == &m_okButton)
        closeWithResult();
    else if (button == &m_cancelButton)
    {
        m_textField.setWantsKeyboardFocus(false);
        closeDialogOf(*this, m_services);
    }
}

bool GenericDialogComponent::keyPressed(const KeyPress& key, Component*)
{
    const auto mods = key.getModifiers();
    // Return with shift, ctrl or alt does not close the dialog and is left to the field.
    if (key.getKeyCode() == KeyPress::returnKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
        closeWithResult();
    // The field would keep Escape for itself, and the dialog never closed while it had the focus.
    if (key == KeyPress::escapeKey)
        if (auto* dialog = findParentComponentOfClass<DialogWindow>())
            return static_cast<Component*>(dialog)->keyPressed(key);
    return m_textField.keyPressed(key);
}

void GenericDialogComponent::timerCallback()
{
    // Stopping first makes this a single delayed call; otherwise the dialog would seize the focus
    // every 100 ms.
    stopTimer();
    bringDialogForward(*this, m_textField);
}
} // namespace tavesk
