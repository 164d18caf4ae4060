// The update road of the main window: the version check after each vendor record, the prompt, the
// installer's download and, once its signature verifies, its silent start.
#include "app/MainWindow.h"

#include "core/DiagnosticLog.h"
#include "app/MainApp.h"
#include "app/SignatureFetch.h"
#include "net/Downloader.h"
#include "core/VQMessage.h"
#include "platform/CodeSignature.h"
#include "platform/ShellProcess.h"
#include "platform/TempFiles.h"
#include "ui/MainComponent.h"

#include <sys/stat.h>

namespace tavesk
{
namespace
{
String brand()
{
    auto configuration = MainApp::getApp().configuration();
    return configuration != nullptr ? configuration->getString("BRAND") : String();
}

MainWindow* applicationMainWindow()
{
    auto* app = MainApp::getAppIfRunning();
    return app != nullptr ? dynamic_cast<MainWindow*>(app->getMainWindow()) : nullptr;
}

void quitThroughMainWindow()
{
    if (auto* app = MainApp::getAppIfRunning())
        if (auto* window = app->getMainWindow())
            window->postCommandMessage(-1);
}

// An installer that was not started is never left unsaid: without this box the user would only
// see the progress bar go, and think the update was on its way.
void tellUpdateNotInstalled(Component* parent)
{
    MainApp::getApp().showMessageBoxAsync(MessageBoxIconType::WarningIcon, brand(),
                                          "The downloaded update could not be verified, so it was not installed.", {},
                                          parent, nullptr);
}
} // namespace

void MainWindow::checkVersion()
{
    auto configuration = MainApp::getApp().configuration();
    const auto version = configuration != nullptr ? configuration->getString("version") : String();
    auto& app = MainApp::getApp();

    if (version.isEmpty())
    {
        // No record arrived: the user is told, and the box's one button ends the program.
        app.showMessageBoxAsync(
            MessageBoxIconType::WarningIcon, brand(),
            "Cannot communicate with the server.\r\n\r\nPlease check your internet connection and try again.", "Quit",
            this, ModalCallbackFunction::create([](int) { quitThroughMainWindow(); }));
        return;
    }

    // Any other text names another version, higher or not.
    if (version == app.getApplicationVersion())
        return;

    app.showOkCancelBox(MessageBoxIconType::InfoIcon, brand() + " Update", brand() + " is ready to update.",
                        "Update Now", "Exit " + brand(), this,
                        ModalCallbackFunction::create(
                            [](int result)
                            {
                                if (result == 0)
                                    quitThroughMainWindow();
                                else if (auto* window = applicationMainWindow())
                                    window->postMessage(new VQMessage(DOWNLOADUPDATE, 0, 0, nullptr, nullptr));
                            }));
}

void MainWindow::downloadUpdate()
{
    auto configuration = MainApp::getApp().configuration();
    updateAddress = configuration != nullptr ? configuration->getString("downloadwindows") : String();

    // The private folder: nobody else can put a file of their own where the installer lands.
    const auto folder = platform::privateTempFolder();
    const auto folderText = folder == File() ? String() : folder.getFullPathName() + "/";
    debugLog("update file to download to: " + folderText);

    if (folderText.isNotEmpty())
        downloader->start(updateAddress, UPDATEAPP, folderText);

    if (auto* content = getMainComponent())
        content->showProgressBar(true);
}

void MainWindow::updateDownloaded(const String& result, const String& path)
{
    debugLog("MainWindow::UPDATEAPP: result string: " + result + ", File is saved as: " + path);

    if (auto* content = getMainComponent())
        content->showProgressBar(false);

    const File installer(File::isAbsolutePath(path) ? path : String());
    if (installer == File() || !installer.existsAsFile() || installer.getSize() == 0)
    {
        debugLog("MainWindow::UPDATEAPP: no installer to start");
        tellUpdateNotInstalled(this);
        return;
    }

    // The file is started only once its publisher's signature is in and verifies.
    signatureFetch = std::make_unique<SignatureFetch>(updateAddress + ".sig", [this, installer](const String& text)
                                                      { startInstaller(installer, text); });
}

void MainWindow::startInstaller(const File& installer, const String& signatureText)
{
    signatureFetch.reset();

    if (!platform::CodeSignature::isSignedByPublisher(installer, signatureText))
    {
        debugLog("MainWindow::UPDATEAPP: the signature of " + installer.getFullPathName()
                 + " does not verify; the installer is not started");
        tellUpdateNotInstalled(this);
        return;
    }

    // Made executable only now; a program is started with its parameters as arguments, never
    // through a shell.
    const bool started = ::chmod(installer.getFullPathName().toRawUTF8(), 0700) == 0
                         && ShellProcess::openDocument(installer.getFullPathName(), installerParameters, false);
    if (!started)
    {
        // The program ends all the same, as it would for an installer that started; the user
        // learns why it ends, and its one button quits.
        debugLog("MainWindow::UPDATEAPP: the installer could not be started");
        MainApp::getApp().showMessageBoxAsync(MessageBoxIconType::WarningIcon, brand(),
                                              "The update could not be started.", "Quit", this,
                                              ModalCallbackFunction::create([](int) { quitThroughMainWindow(); }));
        return;
    }

    quitThroughMainWindow();
}
} // namespace tavesk
