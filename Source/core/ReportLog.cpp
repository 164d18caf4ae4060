#include "core/ReportLog.h"

#include "core/DiagnosticLog.h"
#include "core/Files.h"

#include <unistd.h>

namespace tavesk
{
std::unique_ptr<ReportLog> ReportLog::create(const File& folder, Time now)
{
    auto created = createExclusiveFile(folder, fileStem(now), ".log");
    if (!created)
        return nullptr;

    std::unique_ptr<ReportLog> log(new ReportLog(created.file, created.fd));
    log->append("\r\n" + String::repeatedString("*", 58) + "\r\nReport Log\r\nLog started: " + formatLogTime(now, true)
                + "\r\n\r\n");
    return log;
}

ReportLog::ReportLog(File file, int fd) : m_file(std::move(file)), m_fd(fd) {}

ReportLog::~ReportLog()
{
    if (Logger::getCurrentLogger() == this)
        Logger::setCurrentLogger(nullptr);
    ::close(m_fd);
}

void ReportLog::logMessage(const String& message)
{
    // Messages of several lines get "\r\n" on every line, like the rest of the file.
    append(message.replace("\r\n", "\n").replace("\n", "\r\n") + "\r\n");
}

void ReportLog::append(const String& text)
{
    // A full disk loses the line; the program goes on.
    const ScopedLock lock(m_lock);
    writeFully(m_fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

String ReportLog::fileStem(Time when)
{
    return "Report_" + when.formatted("%Y-%m-%d_%H-%M-%S");
}
} // namespace tavesk
