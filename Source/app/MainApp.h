#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace juce
{
/** The application object: the root of ownership of the whole program. Every other part of the
    program reaches it through MainApp::getApp(). */
class MainApp : public JUCEApplication
{
public:
    MainApp();
    ~MainApp() override;

    // The one running application object (there is never more than one).
    static MainApp& getApp() { return *static_cast<MainApp*>(JUCEApplication::getInstance()); }
    static MainApp* getAppIfRunning() { return static_cast<MainApp*>(JUCEApplication::getInstance()); }

    const String getApplicationName() override { return "Tavesk"; }
    const String getApplicationVersion() override { return TAVESK_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<DocumentWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE(MainApp)
};
} // namespace juce
