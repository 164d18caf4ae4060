// Downloads against a local server: messages, names, redirects, failures and stopping.
#include "net/Downloader.h"
#include "core/VQMessage.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "support/WorkerResults.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::LocalHttpServer;
using tavesk::test::ReceivedRequest;
using tavesk::test::runLoopUntil;

namespace
{
using Result = tavesk::test::WorkerResult;
using ResultListener = tavesk::test::WorkerResultRecorder;

// Builds bytes that repeat with a period of 251, zeros and values above 127 among them, so text
// handling would damage them. The period does not divide a 262144 byte chunk: the second chunk
// starts 100 bytes into the pattern, and a lost or swapped chunk changes the content.
std::string body(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = (char) (i * 7 % 251);
    return text;
}

// Gives each test its own server, message recorder and temporary folder. The recorder has to
// outlive the Downloader that posts to it, which holds because download() keeps its Downloader as
// a local.
class DownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Runs one download to its end (a message with param2 1, or a failure: a status but "200") and returns its messages.
    std::vector<Result> download(const String& address, const String& into)
    {
        // An empty folder path selects memory mode, where the body comes back in data2 and no file
        // is written.
        Downloader downloader(&listener);
        EXPECT_TRUE(downloader.start(address, 42, into));
        EXPECT_TRUE(runLoopUntil(
            [&]
            {
                // Progress messages carry param2 0 and "200", so they do not end the wait. A
                // failure must therefore carry something other than "200", or this runs into the
                // 20 second limit.
                return !listener.results.empty()
                       && (listener.results.back().param2 == 1 || listener.results.back().data1 != "200");
            },
            20000));
        // The closing message can be handled while the thread is still finishing, so the thread is
        // waited for before the files are looked at.
        downloader.waitForThreadToExit(5000);
        // The condition is never true, so this just runs the loop for 20 ms. Messages still queued
        // are delivered, and a failure reported twice would show in the count.
        runLoopUntil([] { return false; }, 20);
        // Emptying the recorder matters when a test downloads more than once: an old closing
        // message would end the next wait at once.
        return std::exchange(listener.results, {});
    }

    String folderPath() const { return folder.getFullPathName() + "/"; }

    // Directories are listed as well as files, so leftovers such as a part file show up. Sorting
    // makes the result independent of the order in which the file system lists them.
    StringArray filesInFolder() const
    {
        StringArray names;
        for (const auto& f : folder.findChildFiles(File::findFilesAndDirectories, false))
            names.add(f.getFileName());
        names.sort(false);
        return names;
    }

    LocalHttpServer server;
    ResultListener listener;
    // The random name keeps runs apart that share the temporary directory, and leftovers of an
    // earlier run out of the listings.
    File folder { File::getSpecialLocation(File::tempDirectory)
                      .getChildFile("downloads-" + String::toHexString(Random::getSystemRandom().nextInt64())) };
};
} // namespace

// The body arrives in chunks of 262144 bytes: 262144, 524288 and 600000 of 600000 give 43, 87 and
// 100 percent. The closing message repeats 100, so param2 alone tells the last progress message
// from the end.
TEST_F(DownloaderTest, FileModeReportsProgressPerChunkThenThePath)
{
    const auto content = body(600000);
    server.respond(
        [&](const ReceivedRequest&)
        {
            return LocalHttpServer::response(
                "HTTP/1.1 200 OK",
                { "Content-Length: 600000", "Content-Disposition: attachment; filename=\"setup.exe\"" }, content);
        });
    const auto results = download(server.url("/dl/get?id=1"), folderPath());

    ASSERT_EQ(results.size(), 4u);
    const int percents[] = { 43, 87, 100 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(results[i].id, 42);
        EXPECT_EQ(results[i].param1, percents[i]);
        EXPECT_EQ(results[i].param2, 0);
        EXPECT_EQ(results[i].data1, "200");
    }
    EXPECT_EQ(results[3].param1, 100);
    EXPECT_EQ(results[3].param2, 1);
    EXPECT_EQ(results[3].data1, "200");
    // The name comes from the header, not from the "get" in the address.
    EXPECT_EQ(results[3].data2, folder.getChildFile("setup.exe").getFullPathName());
    MemoryBlock saved;
    folder.getChildFile("setup.exe").loadFileAsData(saved);
    // The string is built with its size because the content holds zero bytes, where a plain C
    // string would stop.
    EXPECT_EQ(std::string(static_cast<const char*>(saved.getData()), saved.getSize()), content);
    // Nothing else may remain, so the part file must have become the final one.
    EXPECT_EQ(filesInFolder(), StringArray("setup.exe"));
}

// Each bad byte becomes its own U+FFFD, which is EF BF BD in UTF-8, so two bytes arrive as six. C0
// never occurs in UTF-8 and A0 cannot start a character.
TEST_F(DownloaderTest, MemoryBodiesThatAreNotUtf8ArriveAsWellFormedText)
{
    // A record of two bytes that are no UTF-8.
    server.respond([&](const ReceivedRequest&)
                   { return LocalHttpServer::response("HTTP/1.1 200 OK", { "Content-Length: 2" }, "\xC0\xA0"); });
    const auto results = download(server.url("/api?command=vendorrecord"), {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].data1, "200");
    EXPECT_EQ(results[0].data2.toStdString(), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The header's name is used first; when cleaning leaves nothing of it, as with "..", the last
// segment of the address path is taken. That segment is not percent-decoded: "..%2F..%2Fx" stays
// one name and just loses its leading dots.
TEST_F(DownloaderTest, ServerChosenNamesStayInsideTheFolder)
{
    struct Case
    {
        const char* disposition;
        const char* path;
        const char* saved;
    } cases[] = {
        { "attachment; filename=\"../../escape.txt\"", "/a/b", "escape.txt" },
        { "attachment; filename=\"/etc/cron.d/job\"", "/a/b", "job" },
        { "attachment; filename=\".bashrc\"", "/a/b", "bashrc" },
        { "attachment; filename=\"..\"", "/files/from-path.bin", "from-path.bin" },
        { "attachment", "/files/..%2F..%2Fx", "%2F..%2Fx" },
    };
    for (const auto& c : cases)
    {
        server.respond(
            [&](const ReceivedRequest&)
            {
                return LocalHttpServer::response(
                    "HTTP/1.1 200 OK", { "Content-Length: 4", std::string("Content-Disposition: ") + c.disposition },
                    "data");
            });
        const auto results = download(server.url(c.path), folderPath());
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back().data2, folder.getChildFile(c.saved).getFullPathName()) << c.disposition;
        EXPECT_EQ(filesInFolder(), StringArray(c.saved)) << c.disposition;
        // The next case expects its own file alone in the folder.
        folder.getChildFile(c.saved).deleteFile();
    }
    EXPECT_FALSE(folder.getParentDirectory().getChildFile("escape.txt").exists());
}

// "files/setup.run" resolves against /start to /files/setup.run, and the saved name comes from
// that second address, not from the first.
TEST_F(DownloaderTest, RedirectsAreFollowedAndRelativeLocationsResolved)
{
    server.respond(
        [](const ReceivedRequest& request)
        {
            // The space after the path makes this match /start alone, so the redirected request
            // gets the 200 answer.
            if (request.requestLine().find("GET /start ") == 0)
                return LocalHttpServer::response("HTTP/1.1 302 Found",
                                                 { "Location: files/setup.run", "Content-Length: 0" }, "");
            return LocalHttpServer::response("HTTP/1.1 200 OK", { "Content-Length: 2" }, "ok");
        });
    const auto results = download(server.url("/start"), folderPath());

    ASSERT_EQ(server.journal().size(), 2u);
    EXPECT_EQ(server.journal()[1].requestLine(), "GET /files/setup.run HTTP/1.1");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().param2, 1);
    EXPECT_EQ(results.back().data2, folder.getChildFile("setup.run").getFullPathName());
}

// The first request is counted on top of the redirects allowed. The redirect answer after the last
// allowed one is not followed but reported as a failure with its own status, 301.
TEST_F(DownloaderTest, ARedirectLoopEndsAfterTenRedirects)
{
    server.respond(
        [](const ReceivedRequest&) {
            return LocalHttpServer::response("HTTP/1.1 301 Moved", { "Location: /again", "Content-Length: 0" }, "");
        });
    const auto results = download(server.url("/again"), folderPath());
    EXPECT_EQ(server.journal().size(), 1u + Downloader::maxRedirects);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].param1, 0);
    EXPECT_EQ(results[0].param2, 0);
    EXPECT_EQ(results[0].data1, "301");
}

// Both bodies fit into one chunk, so each download gives one progress message and one closing
// message. Without a length the progress is -1, the value percentOf gives for an unknown size.
TEST_F(DownloaderTest, LengthsUnknownOrWithLeadingZeros)
{
    server.respond([](const ReceivedRequest&)
                   { return LocalHttpServer::response("HTTP/1.1 200 OK", {}, "no length given"); });
    auto results = download(server.url("/plain.txt"), folderPath());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].param1, -1);
    EXPECT_EQ(results[1].data2, folder.getChildFile("plain.txt").getFullPathName());
    EXPECT_EQ(folder.getChildFile("plain.txt").loadFileAsString(), "no length given");

    server.respond([](const ReceivedRequest&)
                   { return LocalHttpServer::response("HTTP/1.1 200 OK", { "Content-Length: 0005000" }, body(5000)); });
    results = download(server.url("/zeros.bin"), folderPath());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].param1, 100);
    EXPECT_EQ(folder.getChildFile("zeros.bin").getSize(), 5000);
}

TEST_F(DownloaderTest, FailuresAreReportedOnce)
{
    // A 404: one failure with its status, no progress; the empty part file stays.
    server.respond(
        [](const ReceivedRequest&)
        { return LocalHttpServer::response("HTTP/1.1 404 Not Found", { "Content-Length: 9" }, "not found"); });
    auto results = download(server.url("/missing.bin"), folderPath());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].param1, 0);
    EXPECT_EQ(results[0].param2, 0);
    EXPECT_EQ(results[0].data1, "404");
    ASSERT_EQ(filesInFolder().size(), 1);
    EXPECT_TRUE(filesInFolder()[0].startsWith("temp_"));
    EXPECT_EQ(folder.getChildFile(filesInFolder()[0]).getSize(), 0);
    // The part file left by the 404 would otherwise show up in the listing that must be empty
    // after the next download.
    folder.deleteRecursively();
    folder.createDirectory();

    // A body cut short of its length is not a finished download.
    server.respond([](const ReceivedRequest&)
                   { return LocalHttpServer::response("HTTP/1.1 200 OK", { "Content-Length: 1000" }, "short"); });
    results = download(server.url("/cut.bin"), folderPath());
    // Progress for the five bytes that did arrive may come first, so only the last message is
    // checked. Its data1 holds an error text in place of the status, and unlike after the 404 the
    // part file is gone.
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().param2, 0);
    EXPECT_TRUE(results.back().data1.startsWith("Incomplete download"));
    EXPECT_TRUE(filesInFolder().isEmpty());

    // No server at all: a failure with an empty status.
    results = download("http://127.0.0.1:1/nothing", folderPath());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].data1, "");
    EXPECT_EQ(results[0].param2, 0);
}

// The server answers 200 in both cases, so the failure comes from the disk alone. It must not be
// reported as "200", or download() would take it for progress and keep waiting.
TEST_F(DownloaderTest, FileSystemErrorsAreFailures)
{
    server.respond([](const ReceivedRequest&)
                   { return LocalHttpServer::response("HTTP/1.1 200 OK", { "Content-Length: 2" }, "ok"); });

    // The folder cannot be made: a file stands where it should be.
    const auto blocker = folder.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    auto results = download(server.url("/a.bin"), blocker.getFullPathName() + "/sub/");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].param2, 0);
    EXPECT_NE(results[0].data1, "200");

    // A folder under the final name is never replaced.
    ASSERT_TRUE(folder.getChildFile("taken.bin").createDirectory());
    results = download(server.url("/taken.bin"), folderPath());
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().param2, 0);
    EXPECT_TRUE(folder.getChildFile("taken.bin").isDirectory());
}

TEST_F(DownloaderTest, AnExistingFileOfTheNameIsReplaced)
{
    ASSERT_TRUE(folder.getChildFile("same.txt").replaceWithText("old"));
    server.respond([](const ReceivedRequest&)
                   { return LocalHttpServer::response("HTTP/1.1 200 OK", { "Content-Length: 3" }, "new"); });
    const auto results = download(server.url("/same.txt"), folderPath());
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().param2, 1);
    EXPECT_EQ(folder.getChildFile("same.txt").loadFileAsString(), "new");
    // The old file is overwritten under its own name, with neither a renamed copy nor a part file
    // beside it.
    EXPECT_EQ(filesInFolder(), StringArray("same.txt"));
}

// In memory mode param1 and param2 are both 1 on success and both 0 on failure. The body of an
// error answer is dropped: the 500 page does not reach data2. The 302 names no Location, so there
// is nothing to follow and it is reported as it is.
TEST_F(DownloaderTest, MemoryModeReportsTheRealStatus)
{
    struct Case
    {
        const char* status;
        const char* body;
        int param2;
        const char* data1;
        const char* data2;
    } cases[] = {
        { "HTTP/1.1 200 OK", "{\"brand\":\"Acme\"}", 1, "200", "{\"brand\":\"Acme\"}" },
        { "HTTP/1.1 500 Internal Server Error", "<html>error</html>", 0, "500", "" },
        { "HTTP/1.1 302 Found", "", 0, "302", "" },
    };
    for (const auto& c : cases)
    {
        server.respond(
            [&](const ReceivedRequest&) {
                return LocalHttpServer::response(c.status, { "Content-Length: " + std::to_string(strlen(c.body)) },
                                                 c.body);
            });
        const auto results = download(server.url("/api?command=vendorrecord"), {});
        ASSERT_EQ(results.size(), 1u) << c.status;
        EXPECT_EQ(results[0].param1, c.param2) << c.status;
        EXPECT_EQ(results[0].param2, c.param2) << c.status;
        EXPECT_EQ(results[0].data1, c.data1) << c.status;
        EXPECT_EQ(results[0].data2, c.data2) << c.status;
    }

    const auto unreachable = download("http://127.0.0.1:1/api", {});
    ASSERT_EQ(unreachable.size(), 1u);
    EXPECT_EQ(unreachable[0].data1, "");
    EXPECT_EQ(unreachable[0].data2, "");
    EXPECT_TRUE(filesInFolder().isEmpty());
}

// The server takes the request and then holds back its answer, which keeps the download busy until
// the inner block ends and the destructor has to stop it.
TEST_F(DownloaderTest, DestroyingARunningDownloadStopsIt)
{
    server.respond([](const ReceivedRequest&) { return LocalHttpServer::stallResponse; });
    const auto started = Time::getMillisecondCounter();
    {
        Downloader downloader(&listener);
        ASSERT_TRUE(downloader.start(server.url("/slow.bin"), 7, folderPath()));
        // Once the request is in the journal the thread is known to be under way, so the
        // destructor meets a running download and not one that has yet to connect.
        ASSERT_TRUE(runLoopUntil([&] { return !server.journal().empty(); }, 5000));
        EXPECT_FALSE(downloader.start(server.url("/second.bin"), 8, folderPath())); // still busy
    }
    // The counter is unsigned, so the difference stays right even if it wraps in between.
    EXPECT_LT(Time::getMillisecondCounter() - started, 5000u); // the server would hold it for 20 s
    // Gives a message posted during the shutdown the chance to arrive, since without running the
    // loop the empty check below would prove nothing.
    runLoopUntil([] { return false; }, 50);
    EXPECT_TRUE(listener.results.empty());
}
