#include "app/MainApp.h"

#include "core/DiagnosticLog.h"
#include "app/MainWindow.h"
#include "framework/ColourIds.h"
#include "framework/MessagePump.h"
#include "framework/Monitors.h"
#include "framework/RepaintPacer.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "platform/EventQueueWatch.h"
#include "platform/InstanceChannel.h"
#include "platform/QuitSignals.h"
#include "platform/SleepSignal.h"
#include "platform/TempFiles.h"
#include "platform/TrustedCertificates.h"
#include "platform/WindowSystem.h"
#include "app/ReportUpload.h"
#include "session/BrowserController.h"
#include "session/SessionMenus.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tavesk
{
namespace
{
std::unique_ptr<platform::InstanceChannel>& instanceChannel()
{
    static std::unique_ptr<platform::InstanceChannel> channel;
    return channel;
}

std::optional<StringArray>& programArguments()
{
    static std::optional<StringArray> arguments;
    return arguments;
}

constexpr int64 bytesPerMegabyte = 1048576;
constexpr int shutdownPumpRounds = 200;
constexpr int suspendPumpRounds = 5000;
constexpr int loadUrlMessage = 102;
constexpr int reloadAfterResumeMs = 5000;

// The nearest folder on the way up that exists, so that a folder not yet made is measured on the
// file system it will be made on.
File existingFolderOf(File folder)
{
    while (folder != File() && !folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}
} // namespace

MainApp::MainApp() : systemResources(platform::makeSystemResources())
{
    installConfiguration(nullptr);
}

MainApp::~MainApp()
{
    installConfiguration(nullptr);
    Logger::setCurrentLogger(nullptr);
    // Windows and the controller use the look-and-feel, which is destroyed before them otherwise.
    browserController.reset();
    mainWindow.reset();
    if (&LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void MainApp::adoptInstanceChannel(std::unique_ptr<platform::InstanceChannel> channel)
{
    instanceChannel() = std::move(channel);
}

void MainApp::adoptArguments(const StringArray& arguments)
{
    programArguments() = arguments;
}

String MainApp::commandLineOf(const StringArray& arguments)
{
    return arguments.joinIntoString(" ");
}

void MainApp::setSystemResources(std::unique_ptr<platform::SystemResources> resources)
{
    systemResources = std::move(resources);
}

void MainApp::setSleepSignalSource(std::unique_ptr<platform::SleepSignalSource> source)
{
    sleepSignal = std::move(source);
}

void MainApp::followSleep()
{
    // The framework calls suspended() and resumed() on other systems only.
    if (sleepSignal == nullptr)
        sleepSignal = platform::makeLogindSleepSignal();
    if (sleepSignal == nullptr)
        return;

    sleepSignal->listen(
        [](bool goingToSleep)
        {
            MessageManager::callAsync(
                [goingToSleep]
                {
                    auto* app = MainApp::getAppIfRunning();
                    if (app == nullptr)
                        return;
                    if (!goingToSleep)
                    {
                        app->resumed();
                        return;
                    }
                    app->suspended();
                    // The system sleeps once the session is down.
                    if (app->sleepSignal != nullptr)
                        app->sleepSignal->readyForSleep();
                });
        });
}

void MainApp::initialise(const String& frameworkCommandLine)
{
    // The installed typefaces are read while start-up goes on; the first text drawn waits for them.
    lookAndFeel.readTypefacesAhead();

    // Without an X display the framework would go on with no screen and fail at the first window.
    if (!platform::hasFrameworkDisplay())
    {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "Tavesk: cannot open the X display \"%s\"; start Tavesk on a desktop\n",
                     name != nullptr ? name : "");
        setApplicationReturnValue(1);
        quit();
        return;
    }

    const auto commandLine = programArguments() ? commandLineOf(*programArguments()) : frameworkCommandLine;
    if (auto& channel = instanceChannel())
        channel->listen(
            [](const String& handedOver)
            {
                MessageManager::callAsync(
                    [handedOver]
                    {
                        if (auto* app = MainApp::getAppIfRunning())
                            app->anotherInstanceStarted(handedOver);
                    });
            });

    // A logout, systemd or kill ends the program as its close button does.
    platform::deliverQuitSignals(
        [](int signal)
        {
            if (auto* app = MainApp::getAppIfRunning())
                app->quitOnSignal(signal);
        });

    if (commandLine.containsIgnoreCase("/report"))
        startReportLog();

    if (isDebugging())
    {
        debugLog(framework::SystemStats::getOperatingSystemName());
        debugLog(SystemStats::getLogonName());
        debugLog(SystemStats::getComputerName());
        debugLog("Command line: " + commandLine);
    }

    openSettings();

    // The monitors and their scale, with the framework's own scale kept at 1.0, before any window.
    framework::refreshMonitors();
    framework::followMonitorChanges();
    // The X connection is open now: events read while a request waits for its answer are
    // dispatched at once, not at the next input.
    platform::watchFrameworkEventQueue();
    platform::ignoreOtherClientsWindows();

    const auto refusal = startupRefusal(framework::SystemStats::getOperatingSystemType(),
                                        systemResources->availableMemoryBytes(), freeDiskSpaceForProgram());
    if (refusal.isNotEmpty())
    {
        // The box is drawn with the framework's own look-and-feel, which does not wait for the list.
        lookAndFeel.waitForTypefaces();
        showRefusal(refusal);
        return;
    }

    followSleep();
    installTheme();
    writeCertificateBundle();
    handleCommandLine(commandLine);
    loadConfiguration();

    // Every report-mode start begins from the default settings, after the command line.
    if (isDebugging())
        resetPreferences();

    // The first window is made with the list read, so that its mapping and the progress window's
    // follow each other as the window manager expects.
    lookAndFeel.waitForTypefaces();

    // Windows paint when asked to, not at the display's rate: made before the first of them.
    repaintPacer = std::make_unique<framework::RepaintPacer>();
    auto window = std::make_unique<MainWindow>();
    auto* shown = window.get();
    mainWindow = std::move(window);
    shown->setVisible(true);
}

String MainApp::startupRefusal(int operatingSystemType, std::optional<int64> availableMemory,
                               std::optional<int64> freeDiskSpace)
{
    if (operatingSystemType < framework::SystemStats::minimumSupportedType)
        return "The minimum required OS is Linux 3.2 or higher";

    if (availableMemory.value_or(0) / bytesPerMegabyte + 1 < 128)
        return "This device does not have enough free memory to run Tavesk";

    if (!freeDiskSpace)
        std::cout << "Couldn't get free disk space.." << std::endl;
    if (freeDiskSpace.value_or(0) / bytesPerMegabyte + 1 < 4096)
        return "This device does not have enough free storage space to run Tavesk";

    return {};
}

std::optional<int64> MainApp::freeDiskSpaceForProgram()
{
    Array<File> folders { platform::privateTempFolder() };
    if (userSettings != nullptr)
        folders.add(userSettings->getFile().getParentDirectory());

    std::optional<int64> least;
    for (const auto& folder : folders)
        if (const auto space = systemResources->freeDiskBytes(existingFolderOf(folder)))
            least = least ? std::min(*least, *space) : *space;
    return least;
}

void MainApp::showRefusal(const String& message)
{
    auto options = MessageBoxOptions()
                       .withIconType(MessageBoxIconType::WarningIcon)
                       .withTitle(getApplicationName())
                       .withMessage(message)
                       .withButton("Quit");
    AlertWindow::showAsync(options, [this](int result) { quitAlertCallback(result); });
}

void MainApp::quitAlertCallback(int)
{
    systemRequestedQuit();
}

void MainApp::installTheme()
{
    LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    for (int i = Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* component = Desktop::getInstance().getComponent(i))
            component->sendLookAndFeelChange();

    lookAndFeel.setUsingNativeAlertWindows(false);

    using namespace framework;
    const std::pair<int, uint32> buttonColours[] = {
        { TextButton::buttonColourId, 0xFF808080 },
        { TextButtonColours::buttonOverColourId, 0xFFF8F8F8 },
        { TextButton::buttonOnColourId, 0xFFE8E8E8 },
        { TextButtonColours::buttonDisabledColourId, 0xFFD3D3D3 },
        { TextButtonColours::buttonStandbyColourId, 0xFF808080 },
        { TextButton::textColourOffId, 0xFFFFFFFF },
        { TextButtonColours::textColourOverId, 0xFF101010 },
        { TextButton::textColourOnId, 0xFF101010 },
        { TextButtonColours::textColourDisabledId, 0xFF808080 },
        { TextButtonColours::textColourStandbyId, 0xFFFFFFFF },
    };
    for (const auto& [id, argb] : buttonColours)
        lookAndFeel.setColour(id, Colour(argb));
}

MemoryBlock MainApp::builtInCertificateBundle()
{
    const auto pem = TrustedCertificates::builtInBundle();
    return { pem.data(), pem.size() };
}

void MainApp::writeCertificateBundle()
{
    const auto stem = "temp_" + String::toHexString(Random::getSystemRandom().nextInt64());
    auto created = createExclusiveFile(platform::privateTempFolder(), stem, ".pem");
    caBundleFile = created.file;
    if (!created)
        return; // the secure connection then finds no file and fails with its own error

    const auto bundle = builtInCertificateBundle();
    writeFully(created.fd, static_cast<const char*>(bundle.getData()), bundle.getSize());
    ::close(created.fd);
}

String MainApp::sponsorNameOf(const String& commandLine)
{
    if (!commandLine.contains("/sponsor"))
        return {};

    const auto start = commandLine.indexOfIgnoreCase("/sponsor ");
    if (start < 0)
        return {};

    return commandLine.substring(start + 9).upToFirstOccurrenceOf(" ", false, false);
}

void MainApp::handleCommandLine(const String& commandLine)
{
    if (commandLine.isEmpty())
        return;

    if (commandLine.containsIgnoreCase("/reset"))
        resetPreferences();

    if (const auto name = sponsorNameOf(commandLine); name.isNotEmpty())
    {
        sponsorOfThisStart = name;
        setSetting("subdomain", name);
    }
}

void MainApp::resetPreferencesForFirstRun()
{
    resetPreferences();
    if (sponsorOfThisStart.isNotEmpty())
        setSetting("subdomain", sponsorOfThisStart);
}

void MainApp::anotherInstanceStarted(const String& commandLine)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    handleCommandLine(commandLine);

    // The user started the program to get at it: the running one comes to the front, out of the
    // tray or its minimised state.
    if (mainWindow != nullptr && mainWindow->isOnDesktop())
    {
        mainWindow->setMinimised(false);
        mainWindow->toFront(true);
    }
}

void MainApp::setBrowserController(std::unique_ptr<BrowserController> controller)
{
    browserController = std::move(controller);
}

void MainApp::shutdownController(bool force)
{
    if (browserController != nullptr)
        browserController->shutdown(force);
}

MessageListener* MainApp::getSessionListener() const noexcept
{
    return browserController.get();
}

void MainApp::showHelp()
{
    if (browserController != nullptr)
        browserController->menus().menuCommand(BrowserController::HELP);
}

void MainApp::setTooltipsShown(bool shown)
{
    if (auto* window = dynamic_cast<MainWindow*>(getMainWindow()))
        window->setTooltipsShown(shown);
}

void MainApp::reportProblem(const String& text)
{
    unhandledException(nullptr, text, 0);
}

void MainApp::refetchConfiguration()
{
    if (auto* window = dynamic_cast<MainWindow*>(getMainWindow()))
        window->refetchConfiguration();
}

void MainApp::quitOnSignal(int signal)
{
    debugLog("MainApp: signal " + String(signal) + ", closing");
    if (auto* window = mainWindow.get())
        window->closeButtonPressed();
    else
        systemRequestedQuit();
}

void MainApp::systemRequestedQuit()
{
    if (browserController != nullptr)
        browserController->leaveSession(false);
    // Once the quit is asked the framework's modal loops end at once, so a box telling of a failed
    // upload would close before the user could read it: the report goes out first.
    sendReport(true);
    quit();
}

void MainApp::sendReport(bool boxesCanBeAnswered)
{
    if (reportLogger == nullptr || !isDebugging() || reportUploaded.has_value())
        return;
    // A refused start has no configuration and so no endpoint.
    const auto current = configuration();
    if (current == nullptr)
        return;

    reportUploaded = false;
    const auto title = current->getString("BRAND");
    const auto file = reportLogger->getFile();
    if (boxesCanBeAnswered)
        reportUploaded = uploadReport(title, file);
    else // quit was asked before this instance heard of it (a signal): the words go to the error output
        reportUploaded =
            uploadReport(title, file, current->getString("REPORTURL"),
                         [](const String& boxTitle, const String& message) { debugOutput(boxTitle + ": " + message); });
}

void MainApp::shutdown()
{
    // A sleep from here on finds nothing to take down.
    sleepSignal.reset();

    if (browserController != nullptr)
    {
        setSetting("runonce", 1);
        browserController->shutdown(true);

        if (getIntSetting("positions", 0) != 0 && mainWindow != nullptr)
        {
            const auto bounds = mainWindow->getBounds();
            setSetting("x", bounds.getX());
            setSetting("y", bounds.getY());
            setSetting(mainWindow->getComponentID(), bounds.toString());
        }
        else
        {
            clearStoredWindowBounds(true);
        }

        framework::pumpMessageQueue(shutdownPumpRounds);
        browserController.reset();
    }

    mainWindow.reset();

    if (caBundleFile != File())
        caBundleFile.deleteFile();

    // The log is sent when the user closes the program, or here when the quit came another way;
    // it stays on the disk when the server did not take it, so the diagnosis the user asked for is
    // not lost.
    sendReport(false);
    if (reportUploaded.value_or(false))
        reportLogger->getFile().deleteFile();

    // A later start must not find a channel nobody listens on.
    instanceChannel().reset();
}

void MainApp::suspended()
{
    debugLog("suspended");
    if (browserController == nullptr)
        return;

    browserController->shutdown(false);
    framework::pumpMessageQueue(suspendPumpRounds);
}

void MainApp::resumed()
{
    if (browserController == nullptr)
        return;

    const auto current = configuration();
    auto site = std::make_unique<String>(current != nullptr ? current->getString("FQDN") : String());
    new PostDelay(browserController.get(), loadUrlMessage, reloadAfterResumeMs, 0, 0, std::move(site));
}
} // namespace tavesk
