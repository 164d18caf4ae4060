/*
 * Builds the audio and camera choice dialogs, sizes them for the main window's display and turns
 * their buttons into posted messages. Each show function creates a content component and hands it
 * to launchSelector, which launches the dialog and then sets its size. Both contents share layOut
 * for placing their buttons and bringForwardOnce for the one timer tick after opening. A button
 * that answers posts first and closes the dialog last.
 */
#include "media/DeviceSelectors.h"

#include "core/AppServices.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "ui/DialogLaunch.h"

namespace tavesk
{
namespace
{
// The dialogs' size unit: the configured size factor times the main window's scale.
float sizeUnit(AppServices* services)
{
    return getSquareScaling() * mainWindowScale(services);
}

DialogWindow* launchSelector(const String& title, Component* content, float widthUnits, float heightUnits,
                             AppServices* services)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    DialogWindow::LaunchOptions options;
    setThemedDialogOptions(options, title, content, true);
    auto* dialog = launchThemedDialog(options, services);
    if (dialog == nullptr)
        return nullptr;

    // Sizes are truncated to whole pixels after scaling: at a unit of 20.5, 24 units give 492
    // pixels, while layOut truncates the unit itself to 20.
    const float u = sizeUnit(services);
    Component* mainWindow = services != nullptr ? services->getMainWindow() : nullptr;
    const auto centre = mainWindow != nullptr
                            ? mainWindow->getScreenBounds().getCentre()
                            : Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
    // The display under the main window's centre limits the dialog's size. If no display holds
    // that point, the 32768-pixel square stands in and in practice limits nothing.
    auto area = Desktop::getInstance().getDisplays().getDisplayForPoint(centre) != nullptr
                    ? Desktop::getInstance().getDisplays().getDisplayForPoint(centre)->userArea
                    : Rectangle<int>(0, 0, 1 << 15, 1 << 15);
    const int width = jmin((int) (widthUnits * u), area.getWidth());
    const int height = jmin((int) (heightUnits * u), area.getHeight());
    dialog->centreAroundComponent(mainWindow, width, height);
    return dialog;
}

// The two buttons side by side in the middle under the content, 2 pixels apart.
void layOut(Component& owner, Component& content, Button& ok, Button& cancel, AppServices* services)
{
    // For an owner of 480 by 260 and a unit of 20, the content gets the top 220 rows, OK spans x
    // 179 to 239, Cancel starts at 241, and both sit at y 230, 20 high.
    const int g = (int) sizeUnit(services);
    const int width = owner.getWidth();
    const int height = owner.getHeight();
    content.setBounds(0, 0, width, height - 2 * g);
    ok.setBounds((int) (width / 2 - 3 * g - 1), height - 2 * g + g / 2, 3 * g, g);
    cancel.setBounds((int) (width / 2 + 1), height - 2 * g + g / 2, 3 * g, g);
}

// Runs from the contents' timers because a content has no parent dialog yet while its constructor
// runs. Stopping the timer first makes it a single shot, and without a dialog it does nothing
// more.
void bringForwardOnce(Timer& timer, Component& content)
{
    timer.stopTimer();
    if (auto* dialog = content.findParentComponentOfClass<DialogWindow>())
        bringDialogForward(content, *dialog);
}
} // namespace

AudioSelectorComponent::AudioSelectorComponent(AudioDeviceManager& deviceManager, MessageListener* listener,
                                               AppServices* services)
    : m_deviceManager(deviceManager),
      m_selector(deviceManager, 0, 256, 0, 256, false, false, false, true),
      m_listener(listener),
      m_services(services)
{
    setName("AudioSelectorComponent");
    m_okButton.addListener(this);
    m_cancelButton.addListener(this);
    addAndMakeVisible(m_okButton);
    addAndMakeVisible(m_cancelButton);
    addAndMakeVisible(m_selector);
    // setSize calls resized() at once, so the children must be ready by now; launchSelector sizes
    // the dialog afterwards.
    setSize(800, 480);
    startTimer(100);
}

void AudioSelectorComponent::resized()
{
    layOut(*this, m_selector, m_okButton, m_cancelButton, m_services);
}

void AudioSelectorComponent::buttonClicked(Button* button)
{
    // Any button other than OK counts as Cancel. Closing comes last, so nothing here uses this
    // component after closeDialogOf.
    m_listener.post(
        std::make_unique<VQMessage>(AUDIOSETTINGSCLOSED, button == &m_okButton ? 1 : 0, 0, nullptr, nullptr));
    closeDialogOf(*this, m_services);
}

void AudioSelectorComponent::timerCallback()
{
    bringForwardOnce(*this, *this);
}

CameraSelectorComponent::CameraSelectorComponent(const Array<Image>& thumbnails, int selectedIndex, bool restart,
                                                 MessageListener* listener, AppServices* services)
    : m_restart(restart), m_model(thumbnails), m_listener(listener), m_services(services)
{
    setName("CameraSelectorComponent");
    m_okButton.addListener(this);
    m_cancelButton.addListener(this);
    addAndMakeVisible(m_okButton);
    addAndMakeVisible(m_cancelButton);

    m_cameraList.setRowHeight(rowHeight);
    // The model must be set before a row is selected, since the list ignores rows beyond its
    // model's count. The list keeps a plain pointer to the model, which is declared before it and
    // so outlives it.
    m_cameraList.setModel(&m_model);
    if (isPositiveAndBelow(selectedIndex, thumbnails.size()))
    {
        m_cameraList.selectRow(selectedIndex, false, true);
        m_cameraList.scrollToEnsureRowIsOnscreen(selectedIndex);
    }
    else
    {
        // An index of -1, one past the end or an empty thumbnail list ends here; OK then posts -1
        // unless the user picks a row.
        m_cameraList.deselectAllRows();
    }
    addAndMakeVisible(m_cameraList);
    setSize(800, 480);
    startTimer(100);
}

void CameraSelectorComponent::resized()
{
    layOut(*this, m_cameraList, m_okButton, m_cancelButton, m_services);
}

void CameraSelectorComponent::buttonClicked(Button* button)
{
    if (button == &m_okButton)
        m_listener.post(std::make_unique<VQMessage>(CAMERASELECTED, m_cameraList.getSelectedRow(0), m_restart ? 1 : 0,
                                                    nullptr, nullptr));
    closeDialogOf(*this, m_services);
}

void CameraSelectorComponent::timerCallback()
{
    bringForwardOnce(*this, *this);
}

void CameraSelectorComponent::CameraListModel::paintListBoxItem(int row, Graphics& g, int width, int height,
                                                                bool selected)
{
    auto& lookAndFeel = LookAndFeel::getDefaultLookAndFeel();
    const auto rowColour = lookAndFeel.findColour(selected ? ComboBox::buttonColourId : ComboBox::backgroundColourId);
    g.fillAll(rowColour);
    if (selected)
    {
        // Looking up a colour that the look and feel lacks would trip a JUCE assertion, so the
        // tick is drawn transparent in that case.
        g.setColour(lookAndFeel.isColourSpecified(ComboBox::arrowColourId)
                        ? lookAndFeel.findColour(ComboBox::arrowColourId)
                        : Colours::transparentBlack);
        // Two thick strokes form the tick: in a row 240 by 120, they run from (26, 50) to (34, 58)
        // and from (34, 65) to (54, 45).
        const float x = (float) (width / 10);
        const float y = (float) (height / 2);
        g.drawLine(x + 2, y - 10, x + 10, y - 2, 10.0f);
        g.drawLine(x + 10, y + 5, x + 30, y - 15, 10.0f);
        // Images are drawn with the current colour's opacity, so a transparent tick colour left
        // set would hide the thumbnail.
        g.setColour(rowColour);
    }
    // A list box may ask for rows past the last one, hence the range check. The thumbnail covers
    // the tick where they overlap and leaves 2 pixels free at the bottom.
    if (isPositiveAndBelow(row, m_thumbnails.size()) && m_thumbnails[row].isValid())
        g.drawImageWithin(m_thumbnails[row], 0, 0, width, height - 2, RectanglePlacement::centred);
}

DialogWindow* showAudioSelector(const String& title, AudioDeviceManager& deviceManager, MessageListener* listener,
                                AppServices* services)
{
    return launchSelector(title, new AudioSelectorComponent(deviceManager, listener, services), 24.0f, 13.0f, services);
}

void closeAudioSelectors(AudioDeviceManager& deviceManager)
{
    // Dialogs are collected first because deleting one removes it from the desktop's list and
    // would shift the indexes. A safe pointer turns null if its dialog goes meanwhile, and
    // deleting null is harmless.
    Array<Component::SafePointer<DialogWindow>> open;
    for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<DialogWindow*>(Desktop::getInstance().getComponent(i)))
            if (auto* selector = dynamic_cast<AudioSelectorComponent*>(dialog->getContentComponent()))
                if (&selector->getDeviceManager() == &deviceManager)
                    open.add(dialog);
    // The modal manager notices a deleted dialog and drops it from its list.
    for (auto& dialog : open)
        delete dialog.getComponent();
}

DialogWindow* showCameraSelector(const String& title, const Array<Image>& thumbnails, int selectedIndex, bool restart,
                                 MessageListener* listener, AppServices* services)
{
    // At a unit of 20 this asks for 240 by 200 pixels.
    return launchSelector(title, new CameraSelectorComponent(thumbnails, selectedIndex, restart, listener, services),
                          12.0f, 10.0f, services);
}
} // namespace tavesk
