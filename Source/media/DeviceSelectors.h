#pragma once

#include "core/MessageTarget.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
class AppServices;

/** The two device dialogs. Each is a themed modal dialog that does not block and answers its
    listener with one posted VQMessage:
    - the audio dialog: AUDIOSETTINGSCLOSED {param1 1 for OK, 0 for Cancel}; the device manager's
      settings change as the user edits them, the answer only says whether to keep them;
    - the camera dialog: CAMERASELECTED {param1 the chosen row or -1, param2 the restart flag} on
      OK, nothing on Cancel.
    Closing either with its close button or Escape answers nothing, and so does a button pressed
    after the listener was deleted. The services (not owned, may be null) are the application's:
    they keep the record of the open dialog and give the main window the dialog is sized for.
    Message thread only. */
class AudioSelectorComponent : public Component, public Button::Listener, public Timer
{
public:
    static constexpr int AUDIOSETTINGSCLOSED = 157;

    AudioSelectorComponent(AudioDeviceManager& deviceManager, MessageListener* listener, AppServices* services);

    void resized() override;
    void buttonClicked(Button* button) override;
    void timerCallback() override;
    AudioDeviceManager& getDeviceManager() const noexcept { return m_deviceManager; }

private:
    AudioDeviceManager& m_deviceManager;
    AudioDeviceSelectorComponent m_selector;
    TextButton m_okButton { "OK" };
    TextButton m_cancelButton { "Cancel" };
    const MessageTarget m_listener;
    AppServices* const m_services;

    JUCE_DECLARE_NON_COPYABLE(AudioSelectorComponent)
};

class CameraSelectorComponent : public Component, public Button::Listener, public Timer
{
public:
    static constexpr int CAMERASELECTED = 156;
    static constexpr int rowHeight = 120;

    CameraSelectorComponent(const Array<Image>& thumbnails, int selectedIndex, bool restart, MessageListener* listener,
                            AppServices* services);

    void resized() override;
    void buttonClicked(Button* button) override;
    void timerCallback() override;
    ListBox& getCameraList() noexcept { return m_cameraList; }

    class CameraListModel : public ListBoxModel
    {
    public:
        explicit CameraListModel(const Array<Image>& thumbnails) : m_thumbnails(thumbnails) {}
        int getNumRows() override { return m_thumbnails.size(); }
        void paintListBoxItem(int row, Graphics& g, int width, int height, bool selected) override;

    private:
        Array<Image> m_thumbnails;
    };

private:
    const bool m_restart;
    TextButton m_okButton { "OK" };
    TextButton m_cancelButton { "Cancel" };
    CameraListModel m_model;
    ListBox m_cameraList { "CameraList" };
    const MessageTarget m_listener;
    AppServices* const m_services;

    JUCE_DECLARE_NON_COPYABLE(CameraSelectorComponent)
};

/** Open the dialogs (see above); the dialog window, or null when it could not be made. */
DialogWindow* showAudioSelector(const String& title, AudioDeviceManager& deviceManager, MessageListener* listener,
                                AppServices* services);
/** Deletes at once every audio dialog open on the device manager, answering nothing: the dialog
    reads the manager until it goes, so it must go before the manager does. */
void closeAudioSelectors(AudioDeviceManager& deviceManager);
DialogWindow* showCameraSelector(const String& title, const Array<Image>& thumbnails, int selectedIndex, bool restart,
                                 MessageListener* listener, AppServices* services);
} // namespace tavesk
