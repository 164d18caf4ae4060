// Process entry. Until the application object arrives this is the framework application with an
// empty main window that quits when it is closed.
#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
class EmptyMainWindow final : public juce::DocumentWindow
{
public:
    EmptyMainWindow()
        : juce::DocumentWindow("Tavesk", juce::Colours::white, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar(true);
        setResizable(true, true);
        centreWithSize(1024, 700);
        setVisible(true);
    }

    void closeButtonPressed() override
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }
};

class TaveskApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tavesk"; }
    const juce::String getApplicationVersion() override { return TAVESK_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override { m_window = std::make_unique<EmptyMainWindow>(); }
    void shutdown() override { m_window.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<EmptyMainWindow> m_window;
};
} // namespace

START_JUCE_APPLICATION(TaveskApplication)
