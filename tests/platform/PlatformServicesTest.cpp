// MIME types, starting programs and documents, and the trusted certificate set.
#include "platform/HttpConnection.h"
#include "platform/MimeTypes.h"
#include "platform/ShellProcess.h"
#include "platform/TrustedCertificates.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace juce;
using namespace tavesk;

// Extensions match in any letter case and come from the last path component alone: the dot in
// "dir.d" gives "noextension" no extension.
TEST(MimeTypes, SystemTableByExtensionWithOctetStreamDefault)
{
    struct Case
    {
        const char* path;
        const char* type;
    } cases[] = {
        { "/tmp/a.pdf", "application/pdf" },
        { "/tmp/REPORT.PDF", "application/pdf" },
        { "/tmp/notes.txt", "text/plain" },
        { "/tmp/photo.jpeg", "image/jpeg" },
        { "/tmp/noextension", "application/octet-stream" },
        { "/tmp/dir.d/noextension", "application/octet-stream" },
        { "/tmp/a.unknownext", "application/octet-stream" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(getMimeType(c.path), c.type) << c.path;
}

TEST(MimeTypes, TableTextWithCommentsTabsAndRepeatedExtensions)
{
    // Tabs and spaces both separate fields, and "#" ends the line wherever it stands.
    const MimeTable table("# comment line\n"
                          "text/plain\ttxt  text # trailing comment\n"
                          "application/x-first\tdup\n"
                          "application/x-second dup\n"
                          "application/x-none\n");
    EXPECT_EQ(table.typeFor("/a/b.TXT"), "text/plain");
    EXPECT_EQ(table.typeFor("b.text"), "text/plain");
    // Two types claim "dup"; the earlier line wins.
    EXPECT_EQ(table.typeFor("x.dup"), "application/x-first");
    // The table itself answers with an empty string for an unknown extension; the octet-stream
    // default belongs to getMimeType.
    EXPECT_EQ(table.typeFor("x.comment"), "");
    EXPECT_EQ(table.typeFor("x.none"), "");
}

// Checks how arguments reach a started program by letting scripts write down what they were given.
// The folder and its scripts are made anew for each test.
class ShellProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        record = folder.getChildFile("argv.txt");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A script that writes each of its arguments on a line of the record file.
    File makeRecorder(const String& name)
    {
        // The quoted "$@" keeps an argument with spaces on one line, and the redirection replaces
        // any earlier record. Line endings are given as a bare "\n" because a carriage return
        // after /bin/sh would become part of the interpreter's name.
        auto script = folder.getChildFile(name);
        script.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                   + record.getFullPathName() + "'\n",
                               false, false, "\n");
        script.setExecutePermission(true);
        return script;
    }

    // Off the message thread the call waits for the started process, so the record is complete.
    static bool openAndWait(const String& file, const String& parameters)
    {
        bool started = false;
        // The join makes the thread's write to started visible here, so a plain bool is enough.
        std::thread([&] { started = ShellProcess::openDocument(file, parameters, true); }).join();
        return started;
    }

    File folder { File::getSpecialLocation(File::tempDirectory)
                      .getChildFile("shell-" + String::toHexString(Random::getSystemRandom().nextInt64())) };
    File record;
};

TEST_F(ShellProcessTest, ProgramsGetTheirParametersAsSeparateArguments)
{
    const auto program = makeRecorder("installer.run");
    // The double quotes group two words and are then removed, while "$(id);x" must arrive
    // literally, which shows that no shell evaluates the parameters. Three arguments give three
    // lines.
    ASSERT_TRUE(openAndWait(program.getFullPathName(), "/SILENT \"two words\" $(id);x"));
    EXPECT_EQ(record.loadFileAsString(), "/SILENT\ntwo words\n$(id);x\n");
}

TEST_F(ShellProcessTest, DocumentsGoToXdgOpenAsOneArgument)
{
    makeRecorder("xdg-open");
    // A shell would split this name at the space and the semicolon and run the part in brackets;
    // the record must hold it whole.
    const auto document = folder.getChildFile("my file; $(rm -rf x).pdf");
    ASSERT_TRUE(document.replaceWithText("%PDF"));

    // Copied into a String, since setenv may invalidate the pointer getenv returned.
    const auto oldPath = String(std::getenv("PATH"));
    // The folder goes in front, so the recorder is found before any real xdg-open.
    setenv("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    const bool started = openAndWait(document.getFullPathName(), "ignored");
    // Restored before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would inherit the changed PATH.
    setenv("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_TRUE(started);
    EXPECT_EQ(record.loadFileAsString(), document.getFullPathName() + "\n");
}

TEST_F(ShellProcessTest, OnTheMessageThreadItReturnsWithoutWaiting)
{
    // The program would hold a waiting caller for 30 s; the message thread must not wait for it.
    auto sleeper = folder.getChildFile("sleeper");
    sleeper.replaceWithText("#!/bin/sh\nsleep 30\n", false, false, "\n");
    sleeper.setExecutePermission(true);

    // The wait depends on the calling thread, so the timing below proves nothing unless this
    // holds.
    ASSERT_TRUE(MessageManager::getInstance()->isThisTheMessageThread());
    const auto before = Time::getMillisecondCounter();
    EXPECT_TRUE(ShellProcess::openDocument(sleeper.getFullPathName(), {}, true));
    // The limit lies far below the script's 30 s yet leaves room for a slow machine. Unsigned
    // subtraction stays right when the counter wraps.
    EXPECT_LT(Time::getMillisecondCounter() - before, 10000u);
}

TEST_F(ShellProcessTest, NothingToStartIsAFailure)
{
    EXPECT_FALSE(ShellProcess::openDocument({}, {}, false));
    const auto oldPath = String(std::getenv("PATH"));
    setenv("PATH", folder.getFullPathName().toRawUTF8(), 1); // no xdg-open anywhere on it
    // Even a call that does not wait must report that nothing could be started.
    const bool started = ShellProcess::openDocument("/tmp/some.pdf", {}, false);
    setenv("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_FALSE(started);
}

TEST(TrustedCertificates, BuiltInBundlePlusTheExtraFile)
{
    const auto extra = File::createTempFile("pem");
    ASSERT_TRUE(extra.replaceWithText("-----BEGIN CERTIFICATE-----\nnot really\n-----END CERTIFICATE-----\n"));

    // A value inherited from the environment would otherwise add its file to the text taken as the
    // built-in bundle.
    unsetenv("TAVESK_EXTRA_CA");
    const auto builtIn = TrustedCertificates::pemText();
    EXPECT_GT(builtIn.size(), 100000u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(builtIn.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);

    setenv("TAVESK_EXTRA_CA", extra.getFullPathName().toRawUTF8(), 1);
    const auto withExtra = TrustedCertificates::pemText();
    unsetenv("TAVESK_EXTRA_CA");
    // The variable is read again at each call, and the file's text is appended unchanged, even
    // though it holds no valid certificate.
    EXPECT_EQ(withExtra, builtIn + extra.loadFileAsString().toStdString());

    Poco::Net::Context context(Poco::Net::Context::TLS_CLIENT_USE, Poco::Net::Context::Params());
    // The variable is unset again by now, so the malformed extra file plays no part in this count.
    EXPECT_GT(TrustedCertificates::addTo(context), 100);
    extra.deleteFile();
}

// A carriage return or line feed in a value would end the header line and let the rest pass as
// another header, as "Injected: 1" would here. A tab or an empty value is allowed, but an empty
// name is not, nor one with a space or colon.
TEST(HttpConnectionChecks, HeaderNamesAreTokensAndValuesHoldNoControlCodes)
{
    struct Case
    {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        { "Cookie", "a=b; c=d", true },
        { "X-Tab", "a\tb", true },
        { "X", "", true },
        { "X", "a\r\nInjected: 1", false },
        { "X", "a\nb", false },
        { "X", "a\rb", false },
        { "X\r\nY", "v", false },
        { "Bad Name", "v", false },
        { "", "v", false },
        { "X:Y", "v", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpConnection::isAcceptableHeader(c.name, c.value), c.ok) << c.name << " / " << c.value;
}
