#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"
#include <functional>

namespace tavesk
{
// Shows one warning to the user and returns when it was closed.
using ReportMessageBox = std::function<void(const String& title, const String& message)>;

/** Sends the report log to the report endpoint as the file part "files[0]" of a multipart form.
    Failures are shown in a warning box titled title: "Unable to reach report server" when no
    response came, "Upload failed: " and the status for any status but 200. Blocks until the request
    has ended and the box is closed. True when the server took the file; the caller keeps the log
    otherwise. Without a box function the system's warning box is shown. */
bool uploadReport(const String& title, const File& logFile, const String& reportUrl,
                  const ReportMessageBox& showBox = {});

// The same to the configured "REPORTURL"; without a configuration nothing is sent (false).
bool uploadReport(const String& title, const File& logFile);
} // namespace tavesk
