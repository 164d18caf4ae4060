/*
 * Checks how log lines, report files, exception reports and capture errors are worded, and that
 * lines written by several threads at once come out unbroken. The threaded tests share one writer
 * and one checker: the first runs with a ReportLog as the current logger, the second with none,
 * reading what arrives on standard error. The current logger is process-wide state, so a test that
 * sets it must clear it again before the next one runs.
 */
#include "core/DiagnosticLog.h"
#include "core/ReportLog.h"
#include "platform/Diagnostics.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::LogCapture;

// Outside the anonymous namespace so that its symbol is exported and the trace can name it.
__attribute__((noinline)) String stackTraceFromNamedFunction()
{
    return platform::stackBacktrace();
}

namespace
{
// Time counts months from zero, so 11 is December. The final true reads the fields as local time,
// which keeps the expected texts the same in any time zone.
Time localTime(int hours, int minutes, int seconds, int milliseconds)
{
    return Time(2026, 11, 14, hours, minutes, seconds, milliseconds, true);
}

TEST(LogLine, FormatsTimeWithoutLeadingZerosOnHoursAndMilliseconds)
{
    // Minutes and seconds keep two digits while hours and milliseconds are unpadded, so 42 ms
    // prints as ".42" and 5 ms as ".5". In the twelve-hour form hour 0 becomes 12am and hour 12
    // stays 12pm.
    const struct
    {
        Time when;
        const char* line;
        const char* twelveHour;
    } cases[] = {
        { localTime(9, 5, 7, 42), "14 Dec 2026 9:05:07.42 text", "14 Dec 2026 9:05:07am" },
        { localTime(9, 5, 7, 5), "14 Dec 2026 9:05:07.5 text", "14 Dec 2026 9:05:07am" },
        { localTime(0, 0, 0, 0), "14 Dec 2026 0:00:00.0 text", "14 Dec 2026 12:00:00am" },
        { localTime(12, 30, 59, 999), "14 Dec 2026 12:30:59.999 text", "14 Dec 2026 12:30:59pm" },
        { localTime(23, 59, 9, 100), "14 Dec 2026 23:59:09.100 text", "14 Dec 2026 11:59:09pm" },
        { Time(2027, 0, 3, 13, 1, 2, 30, true), "3 Jan 2027 13:01:02.30 text", "3 Jan 2027 1:01:02pm" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(formatLogLine(c.when, "text"), c.line);
        EXPECT_EQ(formatLogTime(c.when, true), c.twelveHour);
    }
}

TEST(LogLine, IsWrittenOnlyWhileDebugging)
{
    {
        // The inner block ends this capture before the next one starts, so the two never overlap.
        const LogCapture off(false);
        debugLog("hidden");
        EXPECT_TRUE(off.messages().isEmpty());
    }
    const LogCapture on(true);
    debugLog("Class::method: shown");
    ASSERT_EQ(on.messages().size(), 1);
    // The time is the real clock's, so only its shape can be checked. The last group accepts "0"
    // or "42" but not a padded "042".
    EXPECT_TRUE(std::regex_match(on.messages()[0].toStdString(),
                                 std::regex(R"(\d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d\d:\d\d\.(0|[1-9]\d{0,2}) )"
                                            R"(Class::method: shown)")));
}

class ReportLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the directory itself has to be created next.
        m_folder = File::createTempFile("reports");
        ASSERT_TRUE(m_folder.createDirectory());
    }
    void TearDown() override { m_folder.deleteRecursively(); }

    File m_folder;
};

TEST_F(ReportLogTest, FileIsNamedByStartTimeAndBeginsWithTheHeader)
{
    const auto start = localTime(9, 5, 7, 42);
    auto first = ReportLog::create(m_folder, start);
    // The name holds whole seconds only, so a second log with the same start time collides with
    // the first and must get "(2)" instead of sharing its file.
    auto second = ReportLog::create(m_folder, start);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getFile().getFileName(), "Report_2026-12-14_09-05-07.log");
    EXPECT_EQ(second->getFile().getFileName(), "Report_2026-12-14_09-05-07(2).log");

    first->logMessage("one line");
    first->logMessage("two\nlines");
    // The file is read while the logger still exists, so each message must have reached it by the
    // time logMessage returns. A bare "\n" inside a message is written as "\r\n".
    EXPECT_EQ(first->getFile().loadFileAsString(),
              "\r\n" + String::repeatedString("*", 58)
                  + "\r\nReport Log\r\nLog started: 14 Dec 2026 9:05:07am\r\n\r\none line\r\ntwo\r\nlines\r\n");

    struct stat info
    {
    };
    ASSERT_EQ(::stat(first->getFile().getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ReportLogTest, NeverWritesThroughAPlantedLink)
{
    const auto target = m_folder.getChildFile("target");
    ASSERT_TRUE(target.replaceWithText("untouched"));
    // This must be exactly the name create derives from 9:05:07, so that the link occupies its
    // first choice.
    const auto planted = m_folder.getChildFile("Report_2026-12-14_09-05-07.log");
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), planted.getFullPathName().toRawUTF8()), 0);

    auto log = ReportLog::create(m_folder, localTime(9, 5, 7, 0));
    ASSERT_NE(log, nullptr);
    log->logMessage("line");
    EXPECT_EQ(log->getFile().getFileName(), "Report_2026-12-14_09-05-07(2).log");
    EXPECT_EQ(target.loadFileAsString(), "untouched");
}

TEST_F(ReportLogTest, StopsBeingTheCurrentLoggerWhenDestroyed)
{
    auto log = ReportLog::create(m_folder, Time::getCurrentTime());
    ASSERT_NE(log, nullptr);
    Logger::setCurrentLogger(log.get());
    // setCurrentLogger does not take ownership, so the destructor has to clear the global pointer;
    // otherwise the next log line would go to a destroyed object.
    log.reset();
    EXPECT_EQ(Logger::getCurrentLogger(), nullptr);
}

// Each line is "<thread> <index> " and a run of the thread's letter, so a torn or mixed line shows.
void writeFromEightThreads(int linesEach)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [t, linesEach]
            {
                // t is captured by value because the loop variable changes while the threads run.
                // Thread 2, for example, writes "2 0 " followed by 200 times "c".
                for (int i = 0; i < linesEach; ++i)
                    writeLogLine(String(t) + " " + String(i) + " "
                                 + String::repeatedString(String::charToString('a' + t), 200));
            });
    // Joining guarantees that every line is written before the caller reads the output, and
    // destroying a joinable std::thread would end the process.
    for (auto& thread : threads)
        thread.join();
}

void expectEveryLineWhole(const StringArray& lines, int linesEach)
{
    // The back-reference demands 199 more copies of the captured letter, so a run that is short or
    // mixed with another thread's letter does not match.
    const std::regex shape(R"(.* \d{1,2}:\d\d:\d\d\.\d{1,3} ([0-7]) (\d+) ([a-h])\3{199})");
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines)
    {
        std::smatch match;
        const auto text = line.toStdString();
        ASSERT_TRUE(std::regex_match(text, match, shape)) << text;
        ASSERT_EQ(match[3].str()[0], 'a' + std::stoi(match[1].str())) << text;
        seen.insert({ std::stoi(match[1].str()), std::stoi(match[2].str()) });
    }
    // The set drops repeated pairs. As callers have already checked for 8 * 250 = 2000 lines, 2000
    // distinct pairs mean that none was lost or doubled.
    EXPECT_EQ(seen.size(), (size_t) (8 * linesEach));
}

TEST_F(ReportLogTest, EightThreadsWritingAtOnceKeepEveryLineWhole)
{
    auto log = ReportLog::create(m_folder, Time::getCurrentTime());
    ASSERT_NE(log, nullptr);
    Logger::setCurrentLogger(log.get());
    writeFromEightThreads(250);
    Logger::setCurrentLogger(nullptr);

    StringArray lines;
    lines.addTokens(log->getFile().loadFileAsString(), "\n", "");
    // The header goes first because removeEmptyStrings also drops lines holding only whitespace,
    // such as "\r", and would change how many lines the header takes.
    lines.removeRange(0, 5); // the header
    lines.removeEmptyStrings();
    for (auto& line : lines)
    {
        ASSERT_TRUE(line.endsWithChar('\r'));
        line = line.dropLastCharacters(1);
    }
    ASSERT_EQ(lines.size(), 8 * 250);
    expectEveryLineWhole(lines, 250);
}

TEST(DebugOutput, EightThreadsWritingAtOnceToStandardErrorKeepEveryLineWhole)
{
    // The lines reach standard error only when no logger is set, so one left behind by an earlier
    // test would divert them.
    ASSERT_EQ(Logger::getCurrentLogger(), nullptr);
    const auto capture = File::createTempFile("stderr");
    const int fd = ::open(capture.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The duplicate keeps the original standard error open while descriptor 2 points at the file;
    // it is put back before any result is checked.
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    writeFromEightThreads(250);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(fd);

    StringArray lines;
    lines.addLines(capture.loadFileAsString());
    lines.removeEmptyStrings();
    // Deleted before the checks, since a failing ASSERT returns at once and would leave the file
    // behind.
    capture.deleteFile();
    ASSERT_EQ(lines.size(), 8 * 250);
    expectEveryLineWhole(lines, 250);
}

TEST(UnhandledException, ReportTextNamesExceptionAndPlace)
{
    const std::runtime_error boom("boom");
    EXPECT_EQ(describeUnhandledException(&boom, "Sync.cpp", 12), "Exception error: boom, in Sync.cpp line: 12");
    EXPECT_EQ(describeUnhandledException(nullptr, "Sync.cpp", 12), "Exception error: Sync.cpp line: 12");
    EXPECT_EQ(describeUnhandledException(&boom, "Out of memory while capturing", 0), "Out of memory while capturing");

    const auto text = unhandledExceptionLogText("report", "0: m: f + 0x1\n");
    EXPECT_EQ(text, "\n***************************** Unhandled Exception ******************************\nreport\n"
                        + String::repeatedString("*", 80) + "\n0: m: f + 0x1\n");
}

TEST(UnhandledException, StackTraceNamesTheCallingFunctionDemangled)
{
    const auto trace = stackTraceFromNamedFunction();
    StringArray lines;
    lines.addLines(trace.trimEnd());
    ASSERT_FALSE(lines.isEmpty());

    // A frame reads "index: module: symbol + 0xoffset".
    const std::regex frame(R"(\d+: [^:]+: .+ \+ 0x[0-9a-f]+)");
    bool foundThisTest = false;
    for (const auto& line : lines)
    {
        EXPECT_TRUE(std::regex_match(line.toStdString(), frame)) << line;
        // The parentheses appear only in a demangled name, so a raw symbol would not satisfy this.
        foundThisTest |= line.contains(": stackTraceFromNamedFunction() + 0x");
    }
    EXPECT_TRUE(foundThisTest) << trace;
}

TEST(CaptureError, CarriesTheSystemsText)
{
    EXPECT_EQ(captureErrorText(ENOENT), "WindowsErrorCode - captureScreen MagCallback failed with error "
                                            + String(ENOENT) + ": " + String::fromUTF8(std::strerror(ENOENT)));
    // For a number the system does not know, the text ends at "Unknown error", without repeating
    // the number.
    EXPECT_TRUE(captureErrorText(99999).endsWith("error 99999: Unknown error"));

    const LogCapture log;
    // Set after the capture is built, as any library call in between may change errno, which
    // logCaptureError takes as its input.
    errno = EACCES;
    logCaptureError();
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages()[0].endsWith(captureErrorText(EACCES)));
}
} // namespace
