#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
/** The report log of report mode: a file of its own in the private temporary folder that every
    logged message is appended to, whole, with "\r\n" line ends. While it exists it may be the
    framework's current logger; it stops being that when it is destroyed. */
class ReportLog : public Logger
{
public:
    /** Creates "Report_<year>-<month>-<day>_<hour>-<minute>-<second>.log" in the folder (with
        "(2)", "(3)" ... before the extension when the name is taken) and writes the header.
        Null when the file cannot be made. */
    static std::unique_ptr<ReportLog> create(const File& folder, Time now);

    ~ReportLog() override;

    void logMessage(const String& message) override;

    const File& getFile() const noexcept { return m_file; }

    /** "Report_2026-12-14_09-05-07": the name of a report started at that local time, without
        its extension. */
    static String fileStem(Time when);

private:
    ReportLog(File file, int fd);
    void append(const String& text);

    const File m_file;
    const int m_fd;
    CriticalSection m_lock;

    JUCE_DECLARE_NON_COPYABLE(ReportLog)
};
} // namespace tavesk
