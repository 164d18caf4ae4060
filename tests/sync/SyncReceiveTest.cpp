// The viewing engine: which blocks it asks for, which answers it decodes, and that nothing from
// the wire can make it write outside the picture.
#include "SyncFixture.h"
#include "sync/ReceivedBlocks.h"

namespace tavesk::test
{
namespace
{
// Lists the versions in the order the requests were sent, so a test can compare them block by
// block. A text without "#" comes back whole, since npos + 1 wraps to 0, and fails the comparison
// instead of throwing.
std::vector<std::string> getBlockVersions(SyncStandIn& sync)
{
    std::vector<std::string> versions;
    for (const auto& request : sync.sent("GetBlock"))
        versions.push_back(request.text.substr(request.text.find('#') + 1));
    return versions;
}

// Gives each test an engine of its own. The default 300 x 200 picture makes three columns (128,
// 128 and 44 wide) and two rows (128 and 72 high), which is where the counts of 6 blocks below
// come from.
struct ViewingTest : ::testing::Test
{
    // A failed ASSERT here returns from start() alone: the test body goes on, with the failure
    // recorded.
    void start(int width = 300, int height = 200) { ASSERT_TRUE(sync.receiver().startSync(geometry(width, height))); }
    SyncStandIn sync;
};
} // namespace

TEST_F(ViewingTest, OnlyANewerVersionIsDecoded)
{
    start();
    const auto red = Colours::red, blue = Colours::blue;
    // The three texts go in without a wait between them, so an old or equal version must be turned
    // away even while version 7 may still be decoding.
    sync.receiver().receiveBlockText(blockReady(0, 0, 7, 128, 128, red));
    sync.receiver().receiveBlockText(blockReady(0, 0, 5, 128, 128, blue));
    sync.receiver().receiveBlockText(blockReady(0, 0, 7, 128, 128, blue));
    ASSERT_TRUE(sync.waitForDecodes());
    EXPECT_EQ(sync.copies(), 1);
    EXPECT_TRUE(near(sync.picture(), 64, 64, red));

    // Versions are held per block: 5 is new here although the block beside it holds 7. Waiting
    // before sending 7 lets both be copied, taking the count from 1 to 3.
    sync.receiver().receiveBlockText(blockReady(128, 0, 5, 128, 128, blue));
    ASSERT_TRUE(sync.waitForDecodes());
    sync.receiver().receiveBlockText(blockReady(128, 0, 7, 128, 128, red));
    ASSERT_TRUE(sync.waitForDecodes());
    EXPECT_EQ(sync.copies(), 3);
    EXPECT_TRUE(near(sync.picture(), 200, 64, red));
    // The last column is 44 wide and the last row 72 high.
    sync.receiver().receiveBlockText(blockReady(256, 128, 1, 44, 72, blue));
    ASSERT_TRUE(sync.waitForDecodes());
    EXPECT_TRUE(near(sync.picture(), 299, 199, blue));
    EXPECT_EQ(sync.copiesOutside(), 0);
}

TEST_F(ViewingTest, RequestsNameTheHeldVersionsAndStartAgainAtZeroAfterAResize)
{
    start();
    ASSERT_TRUE(sync.receiver().requestBlocks());
    EXPECT_EQ(getBlockVersions(sync), std::vector<std::string>(6, "0"));
    // Requests go row by row: index 5 is row 1, column 2, at x = 2 * 128 and y = 1 * 128.
    EXPECT_EQ(sync.sent("GetBlock")[5].text, "sess1:block:256:128#0");

    sync.receiver().receiveBlockText(blockReady(128, 0, 9, 128, 128, Colours::red));
    ASSERT_TRUE(sync.waitForDecodes());
    sync.clearSent();
    ASSERT_TRUE(sync.receiver().requestBlocks());
    EXPECT_EQ(getBlockVersions(sync), (std::vector<std::string> { "0", "9", "0", "0", "0", "0" }));

    // One pixel past 128 each way still needs a second column and row, so 2 x 2 blocks. The block
    // at 128,0 remains in the grid, yet its held version 9 must be forgotten because the picture
    // is new.
    ASSERT_TRUE(sync.receiver().resizeSync(geometry(129, 129)));
    sync.clearSent();
    ASSERT_TRUE(sync.receiver().requestBlocks());
    EXPECT_EQ(getBlockVersions(sync), std::vector<std::string>(4, "0"));
    EXPECT_EQ(sync.picture().getWidth(), 129);
}

TEST_F(ViewingTest, ASharersBlockWidthDoesNotChangeTheGrid)
{
    auto p = geometry(300, 200);
    p.blockwidth = p.blockheight = 64;
    ASSERT_TRUE(sync.receiver().startSync(p));
    // Blocks of 64 would give 5 columns by 4 rows, 20 in all; 6 shows that the grid stays at 128.
    EXPECT_EQ(sync.receiver().getBlockCount(), 6);
}

TEST_F(ViewingTest, AnAnnouncedFrameWaitsForPendingDecodesAndForTheEndOfASuspension)
{
    start();
    sync.holdCopies = true;
    sync.receiver().receiveBlockText(blockReady(0, 0, 1, 128, 128, Colours::red));
    // Wait until the decode job is parked inside copyRegion, so the block is certainly pending
    // when the requests are tried.
    for (int waited = 0; sync.copiesEntered == 0 && waited < 3000; waited += 5)
        Thread::sleep(5);
    EXPECT_FALSE(sync.receiver().requestBlocks()) << "nothing is asked for while blocks are pending";
    EXPECT_TRUE(sync.sent("GetBlock").empty());
    sync.holdCopies = false;
    ASSERT_TRUE(sync.waitForDecodes());
    EXPECT_FALSE(sync.receiver().getReceiveFlushed()) << "pending blocks do not make the picture flushed";

    // The sync thread asks once woken; not while suspended, and the frame stays announced.
    sync.receiver().setSuspended(true);
    // Suspension has to be set before the frame is announced, or the sync thread could ask at
    // once. The sleep gives the woken thread time to send something wrongly.
    sync.receiver().nextFrame();
    sync.notify();
    Thread::sleep(100);
    EXPECT_TRUE(sync.sent("GetBlock").empty());
    EXPECT_TRUE(sync.receiver().isFrameAnnounced());
    sync.receiver().setSuspended(false);
    // nextFrame() is not called again, so the six requests can come only from the announcement
    // kept during the suspension.
    sync.notify();
    for (int waited = 0; sync.sent("GetBlock").size() < 6 && waited < 3000; waited += 10)
        Thread::sleep(10);
    EXPECT_EQ(sync.sent("GetBlock").size(), 6u);
}

TEST_F(ViewingTest, StopTellsTheServerOnce)
{
    start();
    sync.receiver().StopSync();
    sync.receiver().StopSync();
    EXPECT_EQ(sync.sent("SyncStopped").size(), 1u);
    EXPECT_EQ(sync.sent("SyncStopped")[0].text, "{}");
    EXPECT_FALSE(sync.receiver().receiveStarted());
    EXPECT_EQ(sync.receiver().getBlockCount(), 0);
    // A block arriving late finds an empty grid. copies() counts a copy before checking that it
    // fits, so 0 means copyRegion was not reached at all.
    sync.receiver().receiveBlockText(blockReady(0, 0, 3, 128, 128, Colours::red));
    ASSERT_TRUE(sync.waitForDecodes());
    EXPECT_EQ(sync.copies(), 0);
}

TEST_F(ViewingTest, BadBlocksAreDroppedWithoutACopy)
{
    start();
    const std::string cases[] = {
        blockReady(5, 0, 3, 128, 128, Colours::red),   // off the grid
        blockReady(0, 256, 3, 128, 128, Colours::red), // below the picture
        blockReady(0, 0, 3, 16, 16, Colours::red),     // a picture of another size than its block
        blockReady(256, 0, 3, 128, 128, Colours::red), // too wide for the last column
        "sess1:block:0:0:3",                           // pieces missing
        "sess1:block:0:0::AAAA",
        "sess1:block:0:x:3:AAAA",
        "sess1:block:0:0:3:" + std::string(1000, '!'), // not base64
        "sess1:block:0:0:4:",                          // no picture
        "",
    };
    for (const auto& text : cases)
        sync.receiver().receiveBlockText(text);
    ASSERT_TRUE(sync.waitForDecodes());
    EXPECT_EQ(sync.copies(), 0);

    // A session id with ":" in it still names the block.
    sync.receiver().receiveBlockText(blockReady(0, 128, 3, 128, 72, Colours::red, "se:ss"));
    // No bad text above named the block at 0,128, so its acceptance does not depend on them, and
    // it shows the engine still works after them.
    ASSERT_TRUE(sync.waitForDecodes());
    EXPECT_EQ(sync.copies(), 1);
}

TEST_F(ViewingTest, AFloodOfUnaskedBlocksIsBounded)
{
    start();
    // Valid base64 but no WebP picture, so the work gets as far as a decode job. The rising
    // versions keep the texts from being refused as old.
    const std::string junk(100000, 'B');
    int highest = 0;
    for (int version = 1; version <= 3000; ++version)
    {
        sync.receiver().receiveBlockText("sess1:block:0:0:" + std::to_string(version) + ":" + junk);
        highest = std::max(highest, sync.receiver().getPendingDecodes());
    }
    EXPECT_LE(highest, sync.receiver().maxPendingDecodes());
    EXPECT_TRUE(sync.waitForDecodes(20000));
}

TEST_F(ViewingTest, GeometryFromTheWireIsCheckedBeforeAnyPictureIsMade)
{
    // Starts from a good geometry and spoils it, so a refusal can come only from the change. A
    // 16384 x 16384 picture would take 1 GiB at 4 bytes a pixel.
    auto with = [](auto change)
    {
        auto p = geometry(300, 200);
        change(p);
        return p;
    };
    const SyncParameters refused[] = {
        with([](auto& p) { p.width = 0; }),      with([](auto& p) { p.height = -5; }),
        with([](auto& p) { p.width = 100000; }), with([](auto& p) { p.width = p.height = 16384; }),
        with([](auto& p) { p.viewportw = -1; }), with([](auto& p) { p.offsety = 1 << 30; }),
    };
    for (const auto& p : refused)
    {
        EXPECT_FALSE(sync.receiver().startSync(p)) << p.width << "x" << p.height;
        EXPECT_FALSE(sync.receiver().receiveStarted());
    }
    EXPECT_EQ(sync.started(), 0);

    start();
    for (const auto& p : refused)
        EXPECT_FALSE(sync.receiver().resizeSync(p));
    // A refused resize must leave the running share as it was, both grid and picture.
    EXPECT_EQ(sync.receiver().getBlockCount(), 6);
    EXPECT_EQ(sync.picture().getWidth(), 300);
}

TEST_F(ViewingTest, BlocksDecodedForAnOldPictureNeverReachTheNewOne)
{
    start(1024, 1024);
    for (int round = 0; round < 20; ++round)
    {
        for (int y = 0; y < 1024; y += 128)
            for (int x = 0; x < 1024; x += 128)
                sync.receiver().receiveBlockText(blockReady(x, y, round + 1, 128, 128, Colours::green));
        // Even rounds shrink to 100 and odd ones grow back to 1024, with no wait first, so decodes
        // of the 64 blocks may still be running when the picture is replaced. How many get copied
        // depends on timing, so the test checks just that none fell outside.
        ASSERT_TRUE(sync.receiver().resizeSync(geometry(round % 2 ? 1024 : 100, round % 2 ? 1024 : 100)));
    }
    ASSERT_TRUE(sync.waitForDecodes());
    EXPECT_EQ(sync.copiesOutside(), 0);
}
} // namespace tavesk::test
