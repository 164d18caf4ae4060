/*
 * Formats diagnostic text and sends it to the current logger or to standard error. debugLog checks
 * the switch, writeLogLine adds the time, and writeToLog picks the destination, so entering
 * further down the chain skips the earlier steps. The remaining functions build texts for errors
 * and unhandled exceptions.
 */
#include "core/DiagnosticLog.h"

#include "core/Files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tavesk
{
namespace
{
// Indexed by Time::getMonth(), which counts from 0 for January; the names stay English in every
// locale.
const char* const monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

std::atomic<bool> debugging { false };
} // namespace

bool isDebugLogging() noexcept
{
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    return debugging.load(std::memory_order_relaxed);
}

void setDebugLogging(bool shouldLog) noexcept
{
    debugging.store(shouldLog, std::memory_order_relaxed);
}

void debugOutput(const String& text)
{
    static CriticalSection writing;
    // The line is built before the lock is taken, so other threads wait only for the write itself.
    const auto line = (text + "\n").toStdString();
    const ScopedLock lock(writing);
    writeFully(STDERR_FILENO, line.data(), line.size());
}

String systemErrorText(int code)
{
    // strerrordesc_np knows exactly the codes the system has a text for; strerror_r then gives
    // that text in the user's language.
    if (::strerrordesc_np(code) == nullptr)
        return "Unknown error";
    char buffer[256] {};
    // This form of strerror_r may return a fixed text and leave buffer untouched, so its return
    // value has to be used, not buffer.
    return String::fromUTF8(::strerror_r(code, buffer, sizeof(buffer)));
}

String formatLogTime(Time when, bool twelveHourClock)
{
    // Hour 0 gives 11 % 12 + 1 = 12, hour 12 gives 23 % 12 + 1 = 12 and hour 13 gives 24 % 12 + 1
    // = 1.
    const int hours = twelveHourClock ? (when.getHours() + 11) % 12 + 1 : when.getHours();
    String text;
    text << when.getDayOfMonth() << " " << monthNames[when.getMonth()] << " " << when.getYear() << " " << hours << ":"
         << String(when.getMinutes()).paddedLeft('0', 2) << ":" << String(when.getSeconds()).paddedLeft('0', 2);
    if (twelveHourClock)
        text << (when.getHours() >= 12 ? "pm" : "am");
    return text;
}

String formatLogLine(Time when, const String& text)
{
    return formatLogTime(when) + "." + String(when.getMilliseconds()) + " " + text;
}

void writeToLog(const String& message)
{
    // The framework's own fallback writes to stderr in pieces that other threads can split.
    if (Logger::getCurrentLogger() != nullptr)
        Logger::writeToLog(message);
    else
        debugOutput(message);
}

void writeLogLine(const String& text)
{
    writeToLog(formatLogLine(Time::getCurrentTime(), text));
}

void debugLog(const String& text)
{
    if (isDebugLogging())
        writeLogLine(text);
}

String describeUnhandledException(const std::exception* exception, const String& source, int lineNumber)
{
    if (lineNumber == 0)
        return source;
    String report("Exception error: ");
    if (exception != nullptr)
        report << String::fromUTF8(exception->what()) << ", in ";
    return report << source << " line: " << lineNumber;
}

String unhandledExceptionLogText(const String& report, const String& backtrace)
{
    return "\n***************************** Unhandled Exception ******************************\n" + report + "\n"
           + String::repeatedString("*", 80) + "\n" + backtrace;
}

String captureErrorText(int errorCode)
{
    return "WindowsErrorCode - captureScreen MagCallback failed with error " + String(errorCode) + ": "
           + systemErrorText(errorCode);
}

void logCaptureError()
{
    // errno is saved first, since building the text makes calls that may change it.
    const int code = errno;
    debugLog(captureErrorText(code));
}
} // namespace tavesk
