// Requests, downloads and the report upload against the test peer's site.
#include "app/ReportUpload.h"
#include "net/Downloader.h"
#include "net/HttpInputStream.h"
#include "net/HttpURL.h"
#include "core/VQMessage.h"
#include "net/PeerSuite.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopUntil;
using tavesk::test::TestPeer;

namespace
{
// Downloads from the test peer into a folder of its own and records what the Downloader reports.
// The Downloader's VQMessages go to Results, which turns them into one list of numbers; they
// arrive while the message loop runs, so the tests pump it with runLoopUntil until a result is in.
// A loaded scenario decides how the peer answers. The report upload takes another way:
// uploadReport is called directly, and its return value, its message box callback and the peer's
// stored file are checked.
class Results : public MessageListener
{
public:
    void handleMessage(const Message& m) override
    {
        const auto& msg = static_cast<const VQMessage&>(m);
        const auto status = *msg.take1<String>();
        const auto path = *msg.take2<String>();
        // Progress has param2 0 and status 200 and keeps its percentage; anything else is moved up
        // by 1000. A finished file gives 1100, a failure with param1 0 gives 1000, so both kinds
        // can share one list.
        percents.push_back(msg.param2 == 0 && status == "200" ? msg.param1 : 1000 + msg.param1);
        last = { msg.param2, status, path };
    }

    std::vector<int> percents; // progress as sent; results and failures as 1000 + param1
    struct
    {
        int finished = 0;
        String status, path;
    } last;
};

class PeerDownloadTest : public tavesk::test::PeerSuite<>
{
protected:
    void SetUp() override
    {
        PeerSuite::SetUp();
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    void download(const std::string& path)
    {
        // An old result would satisfy the wait below at once.
        results.percents.clear();
        // The Downloader has to live until its result is in; the wait ends at the first entry of
        // 1000 or more, after 20 seconds at most.
        Downloader downloader(&results);
        ASSERT_TRUE(downloader.start(peer->httpsUrl() + path, 3, folder.getFullPathName() + "/"));
        ASSERT_TRUE(runLoopUntil([&] { return !results.percents.empty() && results.percents.back() >= 1000; }, 20000));
    }

    Results results;
    File folder { File::getSpecialLocation(File::tempDirectory)
                      .getChildFile("peer-downloads-" + String::toHexString(Random::getSystemRandom().nextInt64())) };
};
} // namespace

TEST_F(PeerDownloadTest, OnlyVerifiedPeersWithTheRightNameAreReached)
{
    EXPECT_TRUE(HttpURL(peer->httpsUrl() + "/api?command=vendorrecord&vendor=tavesk")
                    .readEntireTextStream("GET")
                    .startsWith("{"));
    EXPECT_EQ(HttpURL(peer->untrustedUrl() + "/").createInputStream("GET"), nullptr);
    EXPECT_EQ(HttpURL(peer->wrongNameUrl() + "/").createInputStream("GET"), nullptr);
}

TEST_F(PeerDownloadTest, InstallerDownloadWithProgressUnderItsServerName)
{
    peer->loadScenario(R"({"downloads":{"/dl/setup.exe":{"status":200,"size":600000,"length":"auto",
                           "disposition":"attachment; filename=\"../../setup.exe\""}}})");
    download("/dl/setup.exe");

    // 262144 of 600000 bytes is 43.7 %, 524288 is 87.4 %, both cut to whole numbers; then come 100
    // and the final 1100.
    EXPECT_EQ(results.percents, (std::vector<int> { 43, 87, 100, 1100 }));
    EXPECT_EQ(results.last.status, "200");
    // The server's name ../../setup.exe is cut to its last part, so the file stays in the folder.
    const auto saved = folder.getChildFile("setup.exe");
    EXPECT_EQ(results.last.path, saved.getFullPathName());
    MemoryBlock bytes;
    ASSERT_TRUE(saved.loadFileAsData(bytes));
    ASSERT_EQ(bytes.getSize(), 600000u);
    for (size_t i : { (size_t) 0, (size_t) 262144, (size_t) 599999 })
        EXPECT_EQ(static_cast<const char*>(bytes.getData())[i], TestPeer::generatedByte(i));
}

TEST_F(PeerDownloadTest, RelativeRedirectThenANameFromTheNewPath)
{
    peer->loadScenario(R"({"downloads":{"/dl/start":{"status":302,"location":"files/next.bin","size":0},
                                        "/dl/files/next.bin":{"status":200,"size":5000,"length":"0005000"}}})");
    // files/next.bin is resolved against /dl/start, giving /dl/files/next.bin. The length 0005000
    // has to be read as decimal; as octal it would be 2560.
    download("/dl/start");
    EXPECT_EQ(results.last.status, "200");
    EXPECT_EQ(results.last.path, folder.getChildFile("next.bin").getFullPathName());
    EXPECT_EQ(folder.getChildFile("next.bin").getSize(), 5000);
    EXPECT_NE(peer->waitFor([](const Poco::JSON::Object& e)
                            { return e.optValue<std::string>("path", "") == "/dl/files/next.bin"; }),
              nullptr);
}

TEST_F(PeerDownloadTest, NotFoundAndAServerThatStopsAnswering)
{
    download("/dl/unknown.bin");
    EXPECT_EQ(results.percents, (std::vector<int> { 1000 }));
    EXPECT_EQ(results.last.status, "404");

    peer->loadScenario(R"({"downloads":{"/dl/slow.bin":{"status":200,"size":10,"fault":"slow","delayms":35000}}})");
    HttpConnection::setDefaultTimeoutForTests(300);
    // A failed ASSERT inside download leaves only that function, so the timeout below is put back
    // in either case.
    download("/dl/slow.bin");
    HttpConnection::setDefaultTimeoutForTests(30000);
    // With no complete answer inside the 300 ms there is no status to report, so the text stays
    // empty.
    EXPECT_EQ(results.last.status, "");
    EXPECT_EQ(results.last.finished, 0);
}

TEST_F(PeerDownloadTest, MemoryModeStopsAtItsLimitAndTheDeadlineCutsASlowAnswer)
{
    // 50 MB announced, the same without a length, 5000 bytes under a limit of 4096, a slow answer.
    peer->loadScenario(R"({"downloads":{"/dl/big":{"size":50000000},"/dl/unbounded":{"size":50000000,"length":"none"},
                                        "/dl/small":{"size":5000,"length":"none"},
                                        "/dl/slow":{"size":10,"fault":"slow","delayms":35000}}})");
    const struct
    {
        const char* path;
        int64 limit;
        // 0 sets no deadline; /dl/slow sets 300 ms against the peer's delay of 35000.
        int deadlineMs;
        const char* failure;
    } cases[] = { { "/dl/big", Downloader::defaultMemoryLimit, 0, "Too large" },
                  { "/dl/unbounded", Downloader::defaultMemoryLimit, 0, "Too large" },
                  { "/dl/small", 4096, 0, "Too large" },
                  { "/dl/slow", Downloader::defaultMemoryLimit, 300, "Timed out" } };
    for (const auto& c : cases)
    {
        results.percents.clear();
        Downloader downloader(&results);
        downloader.setMemoryLimit(c.limit);
        downloader.setDeadline(c.deadlineMs);
        const auto started = Time::getMillisecondCounter();
        // The empty folder argument selects memory mode; the limit and the deadline are set before
        // the start.
        ASSERT_TRUE(downloader.start(peer->httpsUrl() + c.path, 3, {}));
        ASSERT_TRUE(runLoopUntil([&] { return !results.percents.empty(); }, 10000)) << c.path;
        EXPECT_EQ(results.percents, (std::vector<int> { 1000 })) << c.path;
        EXPECT_EQ(results.last.status, c.failure) << c.path;
        // The unsigned difference stays right when the millisecond counter wraps.
        EXPECT_LT(Time::getMillisecondCounter() - started, 5000u) << c.path;
    }
}

TEST_F(PeerDownloadTest, ReportUploadStoresTheLogOrShowsTheFailure)
{
    const auto log = folder.getChildFile("Report_2026-12-14_09-05-07.log");
    ASSERT_TRUE(log.replaceWithText("\r\nReport Log\r\nline\r\n", false, false, "\r\n"));
    StringArray boxes;
    const auto box = [&](const String& title, const String& message) { boxes.add(title + ": " + message); };

    EXPECT_TRUE(uploadReport("Acme", log, peer->httpsUrl() + "/upload/upload.php", box));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(peer->stored("upload/Report_2026-12-14_09-05-07.log"), "\r\nReport Log\r\nline\r\n");

    peer->loadScenario(R"({"upload":{"status":201}})");
    // 201 is a success code in HTTP, yet uploadReport answers false and shows it: not every 2xx
    // status counts as stored.
    EXPECT_FALSE(uploadReport("Acme", log, peer->httpsUrl() + "/upload/upload.php", box));
    EXPECT_EQ(boxes, StringArray("Acme: Upload failed: 201"));
    // The second upload read the same log, so neither a success nor a failure deletes it.
    EXPECT_TRUE(log.existsAsFile());
}
