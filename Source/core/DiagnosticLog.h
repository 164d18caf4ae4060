#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <exception>

namespace tavesk
{
/** The diagnostic switch that guards every log line (off until the application turns it on). Any
    thread may read or set it. */
bool isDebugLogging() noexcept;
void setDebugLogging(bool shouldLog) noexcept;

/** Writes the text and a line feed to the standard error stream in one piece, so lines written by
    several threads at once never run into each other. */
void debugOutput(const String& text);

/** The system's text for an errno value in the user's language; "Unknown error" for a value the
    system does not know. */
String systemErrorText(int code);

/** Local time as log lines carry it: "14 Dec 2026 9:05:07" (hours without a leading zero); on the
    12-hour clock "14 Dec 2026 9:05:07pm". */
String formatLogTime(Time when, bool twelveHourClock = false);

/** A whole log line: the time, ".", the milliseconds without leading zeros, a blank, the text. */
String formatLogLine(Time when, const String& text);

/** Passes a message unchanged to the current logger, or to the standard error stream when there
    is none. */
void writeToLog(const String& message);

/** Writes the text as a time-stamped log line, whatever the diagnostic switch says. */
void writeLogLine(const String& text);

/** Writes the text as a log line when diagnostic logging is on (isDebugLogging). */
void debugLog(const String& text);

/** The text reported for an exception nothing else handled: with a line number, "Exception
    error: ", the exception's description and ", in " when there is one, the source, " line: "
    and the number; with line number 0 (the program's own allocation-failure reports) the source
    text alone. */
String describeUnhandledException(const std::exception* exception, const String& source, int lineNumber);

/** What goes to the log for such an exception: a banner, the report text, a rule and the stack. */
String unhandledExceptionLogText(const String& report, const String& backtrace);

/** The log text for a screen-capture failure with the given system error code. */
String captureErrorText(int errorCode);

/** Logs the calling thread's last system error (errno) as a screen-capture failure when
    diagnostic logging is on. */
void logCaptureError();
} // namespace tavesk
