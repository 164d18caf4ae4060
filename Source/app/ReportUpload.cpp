/*
 * Posts a log file as a multipart form and reduces the outcome to true or false, reporting a
 * failed request through a single warning. The two-argument overload takes the address from the
 * running program's configuration and hands over to the longer one, which does the transfer on the
 * calling thread.
 */
#include "app/ReportUpload.h"

#include "core/DiagnosticLog.h"
#include "app/MainApp.h"
#include "net/HttpInputStream.h"
#include "net/HttpURL.h"
#include "platform/MimeTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
bool uploadReport(const String& title, const File& logFile, const String& reportUrl, const ReportMessageBox& showBox)
{
    // Captures by reference, which holds because show is called only before this function returns.
    const auto show = [&](const String& message)
    {
        if (showBox)
            showBox(title, message);
        else if (MessageManager::getInstance()->isThisTheMessageThread())
            NativeMessageBox::showMessageBox(MessageBoxIconType::WarningIcon, title, message);
        else // a worker cannot run a modal box; the message thread shows it
            NativeMessageBox::showMessageBoxAsync(MessageBoxIconType::WarningIcon, title, message);
    };

    StringPairArray headers;
    const auto url = HttpURL(reportUrl).withFileToUpload("files[0]", logFile, getMimeType(logFile.getFullPathName()));
    auto stream = url.createInputStream("POST", nullptr, nullptr, {}, &headers);
    if (stream == nullptr)
    {
        show("Unable to reach report server");
        return false;
    }

    if (MainApp::isDebugging())
    {
        debugLog("response headers: " + HttpInputStream::describeForLog(headers));
        for (int i = 0; i < headers.size(); ++i)
            debugLog(headers.getAllKeys()[i] + ":"
                     + HttpInputStream::loggableValue(headers.getAllKeys()[i], headers.getAllValues()[i]));
    }

    const auto status = HttpInputStream::statusOf(headers);
    // The status comes from the headers already collected, so the stream can go first: a warning
    // left open for long then holds no connection.
    stream.reset();
    // Compared as text, so other success codes such as "204" also count as a failed upload.
    if (status != "200")
    {
        show("Upload failed: " + status);
        return false;
    }
    return true;
}

bool uploadReport(const String& title, const File& logFile)
{
    auto* app = MainApp::getAppIfRunning();
    const auto config = app != nullptr ? app->configuration() : nullptr;
    // This failure shows no box, unlike those of the overload above.
    if (config == nullptr)
        return false;
    return uploadReport(title, logFile, config->getString("REPORTURL"));
}
} // namespace tavesk
