#include "app/MainApp.h"
#include "app/ReportUpload.h"

#include "core/DiagnosticLog.h"
#include "platform/Diagnostics.h"
#include "platform/TempFiles.h"

namespace tavesk
{
void MainApp::startReportLog()
{
    setDebugging(true);
    reportLogger = ReportLog::create(platform::privateTempFolder(), Time::getCurrentTime());
    if (reportLogger != nullptr)
        Logger::setCurrentLogger(reportLogger.get());
}

void MainApp::unhandledException(const std::exception* exception, const String& sourceFilename, int lineNumber)
{
    if (closing)
        return;

    const auto report = describeUnhandledException(exception, sourceFilename, lineNumber);
    debugLog(report);
    writeToLog(unhandledExceptionLogText(report, platform::stackBacktrace(128)));

    // Before the first configuration exists the box carries the program's own name.
    const auto config = configuration();
    const auto title = config != nullptr ? config->getString("BRAND") : getApplicationName();

    // The report log goes out at once (and is kept); without a configuration there is no endpoint.
    if (reportLogger != nullptr)
        uploadReport(title, reportLogger->getFile());

    auto* messages = MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr)
        return;
    if (messages->isThisTheMessageThread())
    {
        AlertWindow::showMessageBox(MessageBoxIconType::WarningIcon, title, report, "Okay", mainWindow.get());
        return;
    }
    // A worker thread cannot run a modal box; the message thread shows it.
    MessageManager::callAsync(
        [title, report] { AlertWindow::showMessageBoxAsync(MessageBoxIconType::WarningIcon, title, report, "Okay"); });
}
} // namespace tavesk
