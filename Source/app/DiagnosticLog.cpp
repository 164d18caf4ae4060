/*
 * Builds the text of diagnostic lines and sends it to the current logger, or to the platform's
 * debug output when none is set. The text builders only return strings and write nothing
 * themselves. A debugLog line first passes the debugging switch, then gets its time stamp in
 * writeLogLine and leaves through writeToLog.
 */
#include "app/DiagnosticLog.h"

#include "app/MainApp.h"
#include "platform/Diagnostics.h"

#include <cerrno>

namespace juce
{
namespace
{
const char* const monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
} // namespace

String formatLogTime(Time when, bool twelveHourClock)
{
    // Hour 0 gives 11 % 12 + 1 = 12 and hour 13 gives 24 % 12 + 1 = 1, so the twelve-hour clock
    // never shows 0.
    const int hours = twelveHourClock ? (when.getHours() + 11) % 12 + 1 : when.getHours();
    String text;
    text << when.getDayOfMonth() << " " << monthNames[when.getMonth()] << " " << when.getYear() << " " << hours
         << ":" << String(when.getMinutes()).paddedLeft('0', 2) << ":" << String(when.getSeconds()).paddedLeft('0', 2);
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
        platform::debugOutput(message);
}

void writeLogLine(const String& text)
{
    writeToLog(formatLogLine(Time::getCurrentTime(), text));
}

void debugLog(const String& text)
{
    if (MainApp::isDebugging())
        writeLogLine(text);
}

String describeUnhandledException(const std::exception* exception, const String& source, int lineNumber)
{
    // A line number of 0 means that source is already the whole text; any exception passed with it
    // is then left out.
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
           + platform::systemErrorText(errorCode);
}

void logCaptureError()
{
    // Read before anything else, since building the text or writing the log can make calls that
    // change errno.
    const int code = errno;
    debugLog(captureErrorText(code));
}
} // namespace juce
