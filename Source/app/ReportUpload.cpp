#include "app/ReportUpload.h"

#include "net/HttpInputStream.h"
#include "net/HttpURL.h"
#include "platform/MimeTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
bool uploadReport(const String& title, const File& logFile, const String& reportUrl, const ReportMessageBox& showBox)
{
    const auto show = [&](const String& message) {
        if (showBox)
            showBox(title, message);
        else
            NativeMessageBox::showMessageBox(MessageBoxIconType::WarningIcon, title, message);
    };

    StringPairArray headers;
    const auto url = HttpURL(reportUrl).withFileToUpload("files[0]", logFile, getMimeType(logFile.getFullPathName()));
    auto stream = url.createInputStream("POST", nullptr, nullptr, {}, &headers);
    if (stream == nullptr)
    {
        show("Unable to reach report server");
        return false;
    }

    const auto status = HttpInputStream::statusOf(headers);
    stream.reset();
    if (status != "200")
    {
        show("Upload failed: " + status);
        return false;
    }
    return true;
}
} // namespace juce
