#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "core/Namespace.h"

#include "core/AppServices.h"
#include "core/Configuration.h"
#include "core/DiagnosticLog.h"
#include "core/ReportLog.h"
#include "app/UserSettingsFiles.h"
#include "framework/DisplayScale.h"
#include "framework/SystemStats.h"
#include "platform/SystemResources.h"
#include "ui/CustomLookAndFeel.h"

#include <atomic>
#include <memory>
#include <optional>

namespace tavesk
{
class BrowserController;

namespace platform
{
class InstanceChannel;
class SleepSignalSource;
} // namespace platform

namespace framework
{
class RepaintPacer;
}

/** The application object: the root of ownership of the whole program. The application's own
    parts reach it through MainApp::getApp(); the layers below are given its services by the
    parts that make them. */
class MainApp : public JUCEApplication, public AppServices
{
public:
    MainApp();
    ~MainApp() override;

    // The one running application object (there is never more than one).
    static MainApp& getApp() { return *static_cast<MainApp*>(JUCEApplication::getInstance()); }
    static MainApp* getAppIfRunning() { return static_cast<MainApp*>(JUCEApplication::getInstance()); }

    const String getApplicationName() override { return "Tavesk"; }
    const String getApplicationVersion() override { return TAVESK_VERSION; }
    // Only one instance runs, but the entry point has already made sure of that through
    // platform::InstanceChannel before the framework starts: the framework's own check would hand
    // nothing over on this system and would shut out unrelated starts that share the home folder.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    // A SIGTERM or SIGHUP, on the message thread: the same close as the main window's button.
    void quitOnSignal(int signal);
    void anotherInstanceStarted(const String& commandLine) override;
    void suspended() override;
    void resumed() override;

    // "/report" and "/reset" anywhere in any case; "/sponsor NAME" in exactly that case.
    void handleCommandLine(const String& commandLine);
    // The name after "/sponsor " up to the next blank; empty when there is none.
    static String sponsorNameOf(const String& commandLine);

    // The start-up refusal boxes' callback: the program ends whatever the box returned.
    void quitAlertCallback(int result);

    // The refusal text for the system found, or empty when the program may start. Memory and
    // disk space are in bytes; none means they could not be read.
    static String startupRefusal(int operatingSystemType, std::optional<int64> availableMemory,
                                 std::optional<int64> freeDiskSpace);
    // The figures the start-up checks read; tests give their own before initialise.
    void setSystemResources(std::unique_ptr<platform::SystemResources> resources);
    // The least free space of the file systems the program writes to; none when none can be read.
    std::optional<int64> freeDiskSpaceForProgram();

    // Where the system's sleep and wake are heard from (logind's by default); tests give their own
    // before initialise.
    void setSleepSignalSource(std::unique_ptr<platform::SleepSignalSource> source);

    // The channel a later start hands its command line over; the entry point passes it in.
    static void adoptInstanceChannel(std::unique_ptr<platform::InstanceChannel> channel);
    /** The program's arguments as the entry point read them; initialise then uses them in place of
        the framework's command line text. */
    static void adoptArguments(const StringArray& arguments);
    // The arguments joined by blanks, as the command line's rules read them (no quotes added).
    static String commandLineOf(const StringArray& arguments);

    // The certificate bundle written at start-up for the session's secure connection.
    File getCertificateBundleFile() const override { return caBundleFile; }
    // The bytes written to that file.
    static MemoryBlock builtInCertificateBundle();

    const String& getStartUrl() const noexcept { return startUrl; }
    BrowserController* getBrowserController() const noexcept { return browserController.get(); }
    // Replacing the controller deletes the previous one.
    void setBrowserController(std::unique_ptr<BrowserController> controller);
    void shutdownController(bool force) override;
    MessageListener* getSessionListener() const noexcept override;
    void showHelp() override;
    void refetchConfiguration() override;

    CustomLookAndFeel& getLookAndFeel() noexcept { return lookAndFeel; }

    //==============================================================================
    // Configuration and diagnostic log (MainAppConfiguration.cpp, MainAppDiagnostics.cpp)

    /** The current configuration, or null before the first is built. Worker threads take it at
        the moment of use and keep a valid object while the message thread replaces it. */
    std::shared_ptr<const Configuration> configuration() const override;

    /** Installs a newly built configuration (message thread); the previous one lives on until its
        last reader lets it go. */
    void replaceConfiguration(std::shared_ptr<const Configuration> newConfiguration);

    /** The configuration of the built-in defaults, with its theme. */
    void loadConfiguration();
    /** A new configuration from the vendor record's text; the look-and-feel takes its default
        typeface and theme colours. */
    void setConfiguration(const String& vendorRecord);

    /** The look-and-feel's starting button colours, before any configuration overrides them. */
    void installTheme();

    /** The diagnostic switch that guards every log line. */
    static bool isDebugging() noexcept { return isDebugLogging(); }
    static void setDebugging(bool shouldLog) noexcept { setDebugLogging(shouldLog); }

    /** Report mode: turns logging on and makes the date-stamped report log, in the private
        temporary folder, the current logger. Without a report file lines go to stderr. */
    void startReportLog();
    ReportLog* getReportLogger() const noexcept { return reportLogger.get(); }

    /** Set while the user closes the program; exceptions then go unreported. */
    void setClosing(bool isClosing) noexcept override { closing = isClosing; }

    void unhandledException(const std::exception* exception, const String& sourceFilename, int lineNumber) override;

    //==============================================================================
    // User settings (MainAppSettings.cpp)

    // Opens the per-user settings file with the all-users file as fallback for absent keys.
    void openSettings();

    String getSetting(const String& key) override;
    int getIntSetting(const String& key, int defaultValue) override;
    std::unique_ptr<XmlElement> getXmlSetting(const String& key);
    // Each set is written to the file at once when it changed anything.
    void setSetting(const String& key, const var& value) override;
    void setXmlSetting(const String& key, const XmlElement* value);
    void resetPreferences();
    // The first run's reset keeps a vendor that this start's command line chose.
    void resetPreferencesForFirstRun();

    // A hint shows only while "prompts" (read with the caller's default) and its own switch are on.
    bool shouldShowHint(int hintId, int promptsDefault = 0);
    // The hint's "Don't show this ... again" check box.
    void suppressHint(int hintId);
    // Turning prompts back on brings back the hints 8192 to 8196 (not the engine notice).
    void restoreHints() override;

    // A window's saved bounds while "positions" is on; an empty rectangle otherwise.
    Rectangle<int> getStoredWindowBounds(const String& windowName) override;
    void storeWindowBounds(const String& windowName, Rectangle<int> bounds) override;
    // Empties the saved bounds of the program's windows, with "x" and "y" when asked (at shutdown).
    void clearStoredWindowBounds(bool includingMainWindowEdges) override;
    void setTooltipsShown(bool shown) override;
    void reportProblem(const String& text) override;

    // The per-user file; the application's other parts may use it directly with the same keys.
    PropertiesFile* userSettings = nullptr;

    //==============================================================================
    // Application services (MainAppServices.cpp)

    // The size factor of fonts and controls times the scale of the component's window (or of the
    // main window when the component is in none).
    float getWindowScaling(Component* component);

    void setConnectionLevel(int level) override;
    int getConnectionLevel() const noexcept override { return connectionLevel; }
    void setStatusFlags(int flags) override;
    int getStatusFlags() const noexcept override { return statusFlags; }

    // Depth first in child order, first match wins; the root itself is not compared.
    static Component* findComponentByName(Component* root, const String& name);

    bool isClosing() const noexcept override { return closing; }

    void setCurrentDialog(Component* dialog) override;
    Component* getCurrentDialog() const noexcept override { return currentDialog.getComponent(); }

    // Message boxes in the program's theme; a null parent means the main window (none when there is
    // no main window yet).
    void showMessageBox(MessageBoxIconType icon, const String& title, const String& message, const String& buttonText,
                        Component* parent) override;
    void showMessageBoxAsync(MessageBoxIconType icon, const String& title, const String& message,
                             const String& buttonText, Component* parent,
                             ModalComponentManager::Callback* callback) override;
    int showOkCancelBox(MessageBoxIconType icon, const String& title, const String& message, const String& button1Text,
                        const String& button2Text, Component* parent,
                        ModalComponentManager::Callback* callback) override;
    void showCustomAlertAsync(AlertWindow* alert, Component* parent, ModalComponentManager::Callback* callback);

    bool isConfigurationValid() const override;

    // The application holds its main window from here on.
    void setMainWindow(std::unique_ptr<DocumentWindow> window);
    DocumentWindow* getMainWindow() const noexcept override { return mainWindow.get(); }

    // The main window shows the connection level and status bits in its title bar: it repaints that
    // part when either changes.
    void repaintTitleBar() override;

private:
    Component* getDefaultParent(Component* parent) const;
    void writeCertificateBundle();
    void showRefusal(const String& message);
    // Uploads the report log once, in report mode with a configuration; a failure is told in a
    // box, or on the error output when boxes can no longer be answered.
    void sendReport(bool boxesCanBeAnswered);
    // suspended() before the system sleeps and resumed() after it woke, on the message thread.
    void followSleep();

    std::unique_ptr<UserSettingsFiles> appProperties;
    // Writes the user's settings when they changed; a failure is told to the user once per run.
    void saveSettings();
    bool settingsNotKeptTold = false;
    int connectionLevel = 0;
    int statusFlags = 0;

private:
    std::atomic<std::shared_ptr<const Configuration>> currentConfiguration;
    std::unique_ptr<ReportLog> reportLogger;
    // Whether the server took the report log; none until it was sent.
    std::optional<bool> reportUploaded;
    Component::SafePointer<Component> currentDialog;
    std::atomic<bool> closing { false };
    //==============================================================================

    // Declared before the windows, so it outlives them (they paint through it).
    std::unique_ptr<framework::RepaintPacer> repaintPacer;
    std::unique_ptr<DocumentWindow> mainWindow;
    std::unique_ptr<BrowserController> browserController;
    File caBundleFile;
    String startUrl;
    String sponsorOfThisStart;
    std::unique_ptr<platform::SystemResources> systemResources;
    std::unique_ptr<platform::SleepSignalSource> sleepSignal;
    CustomLookAndFeel lookAndFeel { this };

    JUCE_DECLARE_NON_COPYABLE(MainApp)
};

} // namespace tavesk
