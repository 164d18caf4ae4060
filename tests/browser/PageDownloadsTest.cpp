/*
 * Plays the browser's part for PageDownloads: puts files in a staging folder, sends download
 * events and checks both the messages that come back and the files that end up in the download
 * folder. The fixture gives each test a temporary root of its own and points XDG_DOWNLOAD_DIR
 * inside it, so the real download folder is not touched. Results arrive as messages, so a test has
 * to run the message loop before it reads the recorder. The last test sends the same events
 * through a WebViewEnvironment over a scripted pipe instead of calling handleEvent itself.
 */
#include "ScriptedPipe.h"

#include "devtools/PageDownloads.h"
#include "devtools/WebViewRuntime.h"
#include "support/ScopedEnvironment.h"

using namespace juce;
using namespace tavesk;
using namespace tavesk::devtools;
using tavesk::test::runLoopUntil;
using tavesk::test::ScopedEnvironment;
using tavesk::test::ScriptedBrowser;

namespace
{
struct Result
{
    int percent, done;
    String status, path;
};

struct Recorder : MessageListener
{
    void handleMessage(const Message& message) override
    {
        // The cast to a reference throws on a message of another type, so a stray message cannot
        // pass unnoticed. Both payloads have to be present as Strings.
        const auto& result = dynamic_cast<const VQMessage&>(message);
        EXPECT_EQ(result.id, PageDownloads::downloadFinishedId);
        results.push_back({ result.param1, result.param2, *result.take1<String>(), *result.take2<String>() });
    }
    std::vector<Result> results;
};

class PageDownloadsTest : public ::testing::Test
{
protected:
    PageDownloadsTest()
    {
        root.createDirectory();
        staging.createDirectory();
    }
    ~PageDownloadsTest() override { root.deleteRecursively(); }

    std::unique_ptr<PageDownloads> make()
    {
        // The callback captures the fixture, so what is returned must not outlive the test that
        // made it.
        return std::make_unique<PageDownloads>(staging, [this] { return MessageTarget(&recorder); });
    }

    static var event(const String& json) { return JSON::parse(json); }

    // Members are built in the order they are declared: staging and downloads derive from root,
    // and folder reads downloads, so this order has to stay. The constructor creates root and
    // staging but not downloads, which lets a test see what happens when the download folder is
    // absent.
    File root { File::getSpecialLocation(File::tempDirectory).getNonexistentChildFile("tavesk-downloads", {}, false) };
    File staging { root.getChildFile("staging") };
    File downloads { root.getChildFile("Downloads") };
    ScopedEnvironment folder { "XDG_DOWNLOAD_DIR", downloads.getFullPathName().toRawUTF8() };
    Recorder recorder;
};
} // namespace

TEST(PageDownloadNames, OnlyAPlainBaseNameIsKept)
{
    // Only what follows the last slash or backslash counts, leading dots go, and control
    // characters are dropped. Where nothing is left, as for "..." or the empty part after "dir/",
    // the name becomes "download".
    const std::pair<const char*, const char*> cases[] = {
        { "report.pdf", "report.pdf" },
        { "../../.bashrc", "bashrc" },
        { "/etc/passwd", "passwd" },
        { "..\\..\\evil.sh", "evil.sh" },
        { "a\r\nb\x01.txt", "ab.txt" },
        { "...", "download" },
        { "", "download" },
        { "dir/", "download" },
    };
    for (const auto& [suggested, safe] : cases)
        EXPECT_EQ(safeDownloadName(suggested), safe) << suggested;

    // 407 characters have to shrink to at most 200 bytes. The cut is made in the stem and only the
    // last extension stays, so ".tar" is lost and the name ends in "x.gz".
    const auto longName = safeDownloadName(String::repeatedString("x", 400) + ".tar.gz");
    EXPECT_LE(longName.getNumBytesAsUTF8(), 200u);
    EXPECT_TRUE(longName.endsWith("x.gz"));
}

TEST_F(PageDownloadsTest, TheDownloadFolderFollowsTheUsersSettings)
{
    EXPECT_EQ(userDownloadFolder(), downloads);

    // Takes away the variable the fixture set, so that the next sources are asked. With no
    // settings file yet, the answer is Downloads under HOME, which is the test's root here.
    ScopedEnvironment unset { "XDG_DOWNLOAD_DIR", nullptr };
    ScopedEnvironment home { "HOME", root.getFullPathName().toRawUTF8() };
    ScopedEnvironment config { "XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName().toRawUTF8() };
    EXPECT_EQ(userDownloadFolder(), root.getChildFile("Downloads"));

    root.getChildFile("config").createDirectory();
    // The comment and the desktop line must be passed over. $HOME in the value stands for the root
    // set above, which gives root/Fetched.
    root.getChildFile("config/user-dirs.dirs")
        .replaceWithText("# written by xdg-user-dirs-update\n"
                         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                         "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    EXPECT_EQ(userDownloadFolder(), root.getChildFile("Fetched"));
}

TEST_F(PageDownloadsTest, ACompletedDownloadLandsUnderASafeNewName)
{
    auto pageDownloads = make();
    EXPECT_EQ(pageDownloads->downloadBehaviour()["downloadPath"].toString(), staging.getFullPathName());

    downloads.createDirectory();
    // Occupies the name that both downloads will ask for, so saving has to choose another one and
    // leave this file as it is.
    downloads.getChildFile("evil.sh").replaceWithText("the user's own");
    for (const char* guid : { "g1", "g2" })
    {
        pageDownloads->handleEvent("Browser.downloadWillBegin",
                                   event(String(R"({"guid":")") + guid + R"(","suggestedFilename":"../evil.sh"})"));
        // The browser stores a download in the staging folder under its guid, not under the
        // suggested name, so the file is put there the same way.
        staging.getChildFile(guid).replaceWithText(String("from ") + guid);
    }
    // 50 of 200 bytes is 25 percent. The 51 bytes that follow are 25.5, which is still 25, so they
    // send no second message.
    EXPECT_TRUE(
        pageDownloads->handleEvent("Browser.downloadProgress",
                                   event(R"({"guid":"g1","state":"inProgress","receivedBytes":50,"totalBytes":200})")));
    pageDownloads->handleEvent("Browser.downloadProgress",
                               event(R"({"guid":"g1","state":"inProgress","receivedBytes":51,"totalBytes":200})"));
    pageDownloads->handleEvent("Browser.downloadProgress", event(R"({"guid":"g1","state":"completed"})"));
    // Without a size the percent is -1, sent once.
    for (int received : { 10, 20 })
        pageDownloads->handleEvent(
            "Browser.downloadProgress",
            event(R"({"guid":"g2","state":"inProgress","receivedBytes":)" + String(received) + R"(,"totalBytes":0})"));
    pageDownloads->handleEvent("Browser.downloadProgress", event(R"({"guid":"g2","state":"canceled"})"));
    // Unknown downloads and ids that are not plain names change nothing.
    pageDownloads->handleEvent("Browser.downloadProgress", event(R"({"guid":"../g3","state":"completed"})"));
    EXPECT_FALSE(pageDownloads->handleEvent("Page.frameNavigated", event("{}")));

    // The four messages are g1 at 25 percent, g1 finished, g2 at -1 and g2 canceled, in that
    // order. A repeated percent would shift the later entries and fail the checks below.
    ASSERT_TRUE(runLoopUntil([&] { return recorder.results.size() >= 4; }, 3000));
    ASSERT_EQ(recorder.results.size(), 4u);
    EXPECT_EQ(recorder.results[0].percent, 25);
    EXPECT_EQ(recorder.results[0].status, "200");
    EXPECT_EQ(recorder.results[0].done, 0);

    const File saved(recorder.results[1].path);
    EXPECT_EQ(recorder.results[1].done, 1);
    EXPECT_EQ(recorder.results[1].status, "200");
    EXPECT_EQ(saved.getParentDirectory(), downloads);
    EXPECT_NE(saved.getFileName(), "evil.sh");
    EXPECT_TRUE(saved.getFileName().startsWith("evil"));
    EXPECT_EQ(saved.loadFileAsString(), "from g1");
    EXPECT_EQ(downloads.getChildFile("evil.sh").loadFileAsString(), "the user's own");
    EXPECT_FALSE(staging.getChildFile("g1").exists());

    EXPECT_EQ(recorder.results[2].percent, -1);
    EXPECT_EQ(recorder.results[2].status, "200");
    EXPECT_EQ(recorder.results[3].status, "canceled");
    EXPECT_EQ(recorder.results[3].done, 0);
}

// Without a runtime folder the staging folder lies in a folder of the process's own under /tmp,
// which goes at exit only when it is empty.
TEST_F(PageDownloadsTest, TheStagingFolderGoesAtTheEndUnlessADownloadIsLeftInIt)
{
    // The fixture has already created the folder; it is removed so that this test starts without
    // one.
    staging.deleteFile();
    // The temporary object dies at the end of this statement, so its destructor has run before the
    // check.
    make()->downloadBehaviour();
    EXPECT_FALSE(staging.exists());

    {
        auto pageDownloads = make();
        pageDownloads->downloadBehaviour();
        staging.getChildFile("unfinished").replaceWithText("part");
    }
    EXPECT_TRUE(staging.getChildFile("unfinished").existsAsFile());
}

TEST_F(PageDownloadsTest, TheBrowserIsToldWhereToSaveAndReportsThere)
{
    // Built by count, since a string made from the literal "\0" would be empty. Each message on
    // the pipe ends with this byte.
    const std::string end(1, '\0');
    ScriptedBrowser browser;
    auto environment = WebViewEnvironment::onPipe(std::move(browser.pipe));
    // Handed over before the first reply is written. The wait below then reads past other commands
    // until the one that sets the download folder comes.
    environment->setPageDownloads(make());
    browser.write(R"({"id":1,"result":{"userAgent":"HeadlessChrome/156"}})" + end);
    ASSERT_TRUE(browser.sends("Browser.setDownloadBehavior"));

    staging.getChildFile("g9").replaceWithText("bytes");
    // Both events go out in one write, so the reader has to split them at the NUL and keep their
    // order. The Downloads folder does not exist yet, and as no file holds the name, "a.txt" is
    // kept unchanged.
    browser.write(R"({"method":"Browser.downloadWillBegin","params":{"guid":"g9","suggestedFilename":"a.txt"}})" + end
                  + R"({"method":"Browser.downloadProgress","params":{"guid":"g9","state":"completed"}})" + end);
    ASSERT_TRUE(runLoopUntil([&] { return !recorder.results.empty(); }, 5000));
    EXPECT_EQ(recorder.results[0].path, downloads.getChildFile("a.txt").getFullPathName());
    EXPECT_EQ(downloads.getChildFile("a.txt").loadFileAsString(), "bytes");
    // Closing the browser's end makes the environment fail; the loop runs until that is noticed,
    // before the objects are destroyed.
    browser.closeWrite();
    runLoopUntil([&] { return environment->hasFailed(); }, 5000);
}
