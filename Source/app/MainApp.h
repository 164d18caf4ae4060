#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "app/Configuration.h"
#include "app/ReportLog.h"

#include <atomic>
#include <memory>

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

    //==============================================================================
    // Configuration and diagnostic log (MainAppConfiguration.cpp, MainAppDiagnostics.cpp)

    /** The current configuration, or null before the first is built. Worker threads take it at
        the moment of use and keep a valid object while the message thread replaces it. */
    std::shared_ptr<const Configuration> configuration() const;

    /** Installs a newly built configuration (message thread); the previous one lives on until its
        last reader lets it go. */
    void replaceConfiguration(std::shared_ptr<const Configuration> newConfiguration);

    /** The diagnostic switch that guards every log line. */
    static bool isDebugging() noexcept;
    static void setDebugging(bool shouldLog) noexcept;

    /** Report mode: turns logging on and makes the date-stamped report log, in the private
        temporary folder, the current logger. Without a report file lines go to stderr. */
    void startReportLog();
    ReportLog* getReportLogger() const noexcept { return reportLogger.get(); }

    /** Set while the user closes the program; exceptions then go unreported. */
    void setClosing(bool isClosing) noexcept { closing = isClosing; }

    void unhandledException(const std::exception* exception, const String& sourceFilename,
                            int lineNumber) override;

private:
    std::atomic<std::shared_ptr<const Configuration>> currentConfiguration;
    std::unique_ptr<ReportLog> reportLogger;
    std::atomic<bool> closing { false };
    static std::atomic<bool> debugging;
    //==============================================================================

    std::unique_ptr<DocumentWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE(MainApp)
};
} // namespace juce
