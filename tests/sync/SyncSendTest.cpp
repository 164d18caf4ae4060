// The sharing engine over synthetic pictures: which blocks each frame sends, at which quality,
// under which key, and how a share starts, stops and fails.
#include "SyncFixture.h"

#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <set>

namespace tavesk::test
{
namespace
{
// What the recording coder saw: the quality of every block coded since the last take().
std::mutex codedLock;
// Holds one entry for each coding, in the order they were made. Read and written under codedLock.
std::vector<float> coded;
// How many of the coming codings shall fail; each failure takes one off. A test sets it to the
// number of blocks its next frame will code, so none is left over for the frame after.
std::atomic<int> failNext { 0 };
std::atomic<int> slowMs { 0 };

// Notes the quality before it decides whether to fail, so a failed coding is counted too. A
// failure is a return of 0 with out left untouched; otherwise the real WebP coder does the work.
size_t recordingEncoder(const uint8_t* pixels, int width, int height, int stride, float quality, uint8_t** out)
{
    if (slowMs > 0)
        Thread::sleep(slowMs);
    {
        std::lock_guard lock(codedLock);
        coded.push_back(quality);
    }
    lastCodedQuality = quality;
    if (failNext > 0)
    {
        --failNext;
        return 0;
    }
    return encodeBlockWebP(pixels, width, height, stride, quality, out);
}

// Hands over the list and empties it under one lock, so a coding noted by another thread meanwhile
// lands either in this result or in the next one, and is not lost.
std::vector<float> takeCoded()
{
    std::lock_guard lock(codedLock);
    return std::exchange(coded, {});
}

struct SharingTest : ::testing::Test
{
    SharingTest()
    {
        // The recorder's variables are shared by the whole program and outlive a test: the close
        // test, for one, leaves slowMs at 40. Each test therefore starts by putting them back.
        takeCoded();
        failNext = 0;
        slowMs = 0;
        sync.sender().setBlockEncoder(&recordingEncoder);
    }

    // The keys of the blocks one frame sent, by quality.
    struct Frame
    {
        std::set<std::string> low, high;
        int frameCompletes = 0;
    };
    // Runs one frame and sorts what it sent. The record is cleared first, so sync.sent() holds
    // just this frame afterwards. A threshold of n lets n unchanged frames pass before a block is
    // sent high: with 5, a block sent low in frame 1 is refined in frame 7.
    Frame step(int threshold = 5)
    {
        sync.clearSent();
        EXPECT_TRUE(sync.frame(threshold));
        // Codings and sent blocks must balance: six coded and six sent, or six coded, none sent
        // and failedNow at 6. A block coded for nothing or sent without a new coding shows up
        // here.
        EXPECT_EQ(takeCoded().size(), sync.sent("StoreBlock").size() + (size_t) failedNow)
            << "every coded block is sent";
        failedNow = 0;
        Frame frame;
        for (const auto& block : sync.sent("StoreBlock"))
        {
            // The key is what stands before the '#': "sess1:block:128:0#..." gives
            // "sess1:block:128:0", the form keys() builds.
            const auto key = block.text.substr(0, block.text.find('#'));
            EXPECT_TRUE(block.quality == 0.0f || block.quality == 75.0f) << block.quality;
            (block.quality == 0.0f ? frame.low : frame.high).insert(key);
        }
        frame.frameCompletes = (int) sync.sent("FrameComplete").size();
        return frame;
    }

    // The failures the next step() has to allow for. Set it together with failNext, to the same
    // number; step() puts it back to 0, so it covers one frame only.
    int failedNow = 0;
    SyncStandIn sync;
};

// Builds block keys from the blocks' top left corners in pixels, not from column and row numbers.
std::set<std::string> keys(std::initializer_list<std::pair<int, int>> corners)
{
    std::set<std::string> result;
    for (auto [x, y] : corners)
        result.insert("sess1:block:" + std::to_string(x) + ":" + std::to_string(y));
    return result;
}

// Blocks are 128 pixels a side, so 300 pixels take three columns (128, 128, 44) and 200 pixels two
// rows (128, 72).
const auto all300x200 = keys({ { 0, 0 }, { 128, 0 }, { 256, 0 }, { 0, 128 }, { 128, 128 }, { 256, 128 } });
} // namespace

TEST_F(SharingTest, AStillPictureIsSentOnceLowThenOnceHighAfterTheThreshold)
{
    auto image = syntheticPicture(300, 200);
    sync.sender().startSync(SYNC_DESKTOP, image, { 0, 0, 300, 200 });
    ASSERT_EQ(sync.sender().getCaptureBlockCount(), 6);

    auto first = step();
    EXPECT_EQ(first.low, all300x200);
    EXPECT_TRUE(first.high.empty());
    EXPECT_EQ(first.frameCompletes, 1);
    // Five unchanged frames send nothing but their end; the sixth refines every block once.
    for (int frame = 2; frame <= 6; ++frame)
    {
        auto quiet = step();
        EXPECT_TRUE(quiet.low.empty() && quiet.high.empty()) << "frame " << frame;
        EXPECT_EQ(quiet.frameCompletes, 1);
    }
    auto refined = step();
    EXPECT_TRUE(refined.low.empty());
    EXPECT_EQ(refined.high, all300x200);
    for (int frame = 8; frame <= 9; ++frame)
    {
        auto after = step();
        EXPECT_TRUE(after.low.empty() && after.high.empty());
        EXPECT_EQ(after.frameCompletes, 1);
    }
    EXPECT_EQ(sync.sent("FrameComplete").back().text, R"({"socket":"s1"})");
}

TEST_F(SharingTest, ThresholdZeroRefinesInTheFirstStillFrame)
{
    auto image = syntheticPicture(300, 200);
    sync.sender().startSync(SYNC_DESKTOP, image, { 0, 0, 300, 200 });
    // Even at threshold 0 a new block goes out low first; the high one needs a frame in which the
    // block did not change.
    EXPECT_EQ(step(0).low, all300x200);
    EXPECT_EQ(step(0).high, all300x200);
    EXPECT_TRUE(step(0).high.empty());
}

TEST_F(SharingTest, AMovingSquareResendsOnlyTheBlocksItTouches)
{
    auto image = syntheticPicture(300, 200);
    fill(image, { 10, 10, 20, 20 }, Colours::red);
    sync.sender().startSync(SYNC_DESKTOP, image, { 0, 0, 300, 200 });
    step();

    // Square moves across the first column's edge: the block it left and the one it entered.
    auto moved = syntheticPicture(300, 200);
    // The square now covers x 118 to 138, ten pixels on each side of the edge at 128, and stays in
    // the first row. Its old place, x 10 to 30, lies in the first block as well.
    fill(moved, { 118, 10, 20, 20 }, Colours::red);
    image.clear(image.getBounds());
    // Drawn into the same image because a JUCE Image is a handle to shared pixels: assigning moved
    // to image would only point this variable elsewhere, and the sender would go on seeing the old
    // picture.
    Graphics(image).drawImageAt(moved, 0, 0);
    EXPECT_EQ(step().low, keys({ { 0, 0 }, { 128, 0 } }));

    // A block that keeps changing is sent low every frame and never refined.
    for (int frame = 0; frame < 7; ++frame)
    {
        // The spot lies in the block at (128, 128), and the colours alternate so that each frame
        // differs from the last. Seven frames are more than the threshold of five, so a block
        // wrongly taken for still would be refined within the loop. The other blocks do get
        // refined meanwhile, which is why only this key is checked.
        fill(image, { 200, 150, 4, 4 }, frame % 2 ? Colours::blue : Colours::green);
        auto sent = step();
        EXPECT_TRUE(sent.low.count("sess1:block:128:128")) << frame;
        EXPECT_FALSE(sent.high.count("sess1:block:128:128")) << frame;
    }
}

TEST_F(SharingTest, StartOverSendsEveryBlockLowAgain)
{
    auto image = syntheticPicture(300, 200);
    sync.sender().startSync(SYNC_DESKTOP, image, { 0, 0, 300, 200 });
    step();
    // One unchanged frame is already counted when the back buffer is cleared. If that count
    // survived, the refinement below would come a frame early.
    step();
    sync.sender().invalidateBackBuffer();
    EXPECT_EQ(step().low, all300x200);
    // The refinement starts over from there.
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_TRUE(step().high.empty());
    EXPECT_EQ(step().high, all300x200);
}

// A capture that tells which blocks it touched spares the comparison of the others only while
// they are known to match what the viewers hold: not before the first frame, not after a block's
// coding failed, not after the back buffer was cleared; and a touched block that did not change
// is not sent.
TEST_F(SharingTest, TheCapturesWordOnTouchedBlocksIsTakenOnlyForBlocksInStep)
{
    auto image = syntheticPicture(300, 200);
    sync.sender().startSync(SYNC_DESKTOP, image, { 0, 0, 300, 200 });
    // An empty list says that no block was touched. If it were believed here, the first frame
    // would send nothing.
    sync.touched = std::vector<int> {};
    EXPECT_EQ(step().low, all300x200) << "the first frame compares every block";

    // The numbers count the blocks row by row from 0: 1 is the block at (128, 0), where the new
    // spot lies, and 5 the one at (256, 128).
    sync.touched = std::vector<int> { 1, 5 };
    fill(image, { 140, 10, 4, 4 }, Colours::red);
    EXPECT_EQ(step().low, keys({ { 128, 0 } })) << "block 5 was touched but did not change";

    fill(image, { 10, 10, 4, 4 }, Colours::red);
    sync.touched = std::vector<int> { 0 };
    failNext = 1;
    failedNow = 1;
    EXPECT_TRUE(step().low.empty());
    // The capture now names no block, yet block 0 must go out: its change was seen in the frame
    // before, but its coding failed and the viewers still hold the old state.
    sync.touched = std::vector<int> {};
    EXPECT_EQ(step().low, keys({ { 0, 0 } })) << "a block whose coding failed is compared again";
    EXPECT_TRUE(step().low.empty());

    sync.sender().invalidateBackBuffer();
    EXPECT_EQ(step().low, all300x200) << "a cleared back buffer has every block compared";
    EXPECT_TRUE(step().low.empty());
}

TEST_F(SharingTest, TheGridCutsTheLastColumnAndRowToWhatIsLeft)
{
    struct Case
    {
        int width, height;
        // The size expected for each block key. The whole map is compared, so a missing or an
        // extra block fails the case as well as a wrong size.
        std::map<std::string, std::pair<int, int>> blocks;
    };
    const Case cases[] = {
        { 129,
          129,
          { { "sess1:block:0:0", { 128, 128 } },
            { "sess1:block:128:0", { 1, 128 } },
            { "sess1:block:0:128", { 128, 1 } },
            { "sess1:block:128:128", { 1, 1 } } } },
        { 300,
          200,
          { { "sess1:block:0:0", { 128, 128 } },
            { "sess1:block:128:0", { 128, 128 } },
            { "sess1:block:256:0", { 44, 128 } },
            { "sess1:block:0:128", { 128, 72 } },
            { "sess1:block:128:128", { 128, 72 } },
            { "sess1:block:256:128", { 44, 72 } } } },
        { 1, 1, { { "sess1:block:0:0", { 1, 1 } } } },
    };
    for (const auto& c : cases)
    {
        // Each case has a share of its own, so no block of the case before is in the record. The
        // fixture's share and its recording coder play no part here.
        SyncStandIn share;
        share.sender().startSync(SYNC_DESKTOP, syntheticPicture(c.width, c.height), { 0, 0, c.width, c.height });
        ASSERT_TRUE(share.frame());
        std::map<std::string, std::pair<int, int>> sizes;
        for (const auto& block : share.sent("StoreBlock"))
        {
            const auto hash = block.text.find('#');
            const auto webp = webpOf(std::string_view(block.text).substr(hash + 1));
            int w = 0, h = 0;
            // The size is read from the header of the coded picture, so it is what a viewer would
            // decode and not merely what the grid says.
            ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const uint8_t*>(webp.data()), webp.size(), &w, &h));
            sizes[block.text.substr(0, hash)] = { w, h };
        }
        EXPECT_EQ(sizes, c.blocks) << c.width << "x" << c.height;
    }
}

TEST_F(SharingTest, AnEmptyCaptureSendsNothing)
{
    // Two kinds of empty: an image without any pixel data, and one made with width and height 0.
    for (const auto& image : { Image(), Image(Image::ARGB, 0, 0, true) })
    {
        SyncStandIn share;
        share.sender().startSync(SYNC_DESKTOP, image, {});
        EXPECT_EQ(share.sender().getCaptureBlockCount(), 0);
        // Takes what starting the share has sent out of the record, so that the check below sees
        // only the frame. Unlike a still picture, an empty one does not even send FrameComplete,
        // though the frame counts as successful.
        share.clearSent();
        EXPECT_TRUE(share.frame());
        EXPECT_TRUE(share.sent().empty());
    }
}

TEST_F(SharingTest, AFailedCodingSendsNothingAndLeavesTheBlockToTheNextFrame)
{
    auto image = syntheticPicture(300, 200);
    sync.sender().startSync(SYNC_DESKTOP, image, { 0, 0, 300, 200 });
    // One failure for each of the six blocks, so the whole first frame is lost. The next step has
    // none left and must send all six, still low.
    failNext = 6;
    failedNow = 6;
    auto failed = step();
    EXPECT_TRUE(failed.low.empty() && failed.high.empty());
    EXPECT_EQ(failed.frameCompletes, 1);
    EXPECT_EQ(step().low, all300x200) << "the back buffer kept the old state";
    for (const auto& block : sync.sent("StoreBlock"))
        EXPECT_NE(block.text.back(), '#') << "no block goes out without its picture";
}

TEST_F(SharingTest, StartAndResizeTellTheGeometry)
{
    auto image = syntheticPicture(300, 200);
    sync.sender().startSync(SYNC_DESKTOP, image, { 5, 7, 280, 190 });
    const auto start = sync.sent("StartSync");
    ASSERT_EQ(start.size(), 1u);
    // The names stand in alphabetical order. Width and height are the picture's, the offsets and
    // the viewport come from the rectangle. offsetx is written as a whole number, offsety as a
    // fraction with six places. The platform depends on the machine the test runs on, so it is
    // asked for.
    EXPECT_EQ(start[0].text, R"({"blockheight":128,"blockwidth":128,"flags":3,"height":200,"message":"",)"
                             R"("offsetx":5,"offsety":7.000000,"platform":")"
                                 + SystemStats::getOperatingSystemName().toStdString()
                                 + R"(","viewporth":190,"viewportw":280,"width":300})");

    sync.sender().closeServer(false);
    sync.sender().resizeSync(syntheticPicture(129, 64), { 0, 0, 129, 64 });
    const auto resize = sync.sent("Resize");
    ASSERT_EQ(resize.size(), 1u);
    EXPECT_EQ(resize[0].text, R"({"blockheight":128,"blockwidth":128,"flags":3,"height":64,"offsetx":0,)"
                              R"("offsety":0.000000,"viewporth":64,"viewportw":129,"width":129})");
    // resizeSync is not told the type: the one given to startSync must last through the close and
    // the resize.
    EXPECT_EQ(sync.sender().getSyncType(), SYNC_DESKTOP);

    // A shared page names the band above it as its top.
    SyncStandIn page;
    page.sender().startSync(SYNC_DOCUMENT, image, { 0, 0, 300, 200 }, 42.5f);
    EXPECT_NE(page.sent("StartSync").at(0).text.find(R"("offsety":42.500000,)"), std::string::npos);

    sync.sender().closeServer(true);
    // Nothing clears the record in this test, so the count takes in both closes: of
    // closeServer(false) and closeServer(true), just one may send StopSync.
    EXPECT_EQ(sync.sent("StopSync").size(), 1u);
    EXPECT_FALSE(sync.sender().isSending());
}

TEST_F(SharingTest, CloseEndsWithinTheStopWaitInTheMiddleOfAFrame)
{
    slowMs = 40;
    sync.threadRunsFrames = true;
    // This makes 15 columns by 9 rows, 135 blocks. At 40 ms each that is 5.4 seconds of coding in
    // all, so the close below comes while much of the frame is still to be coded.
    auto image = syntheticPicture(1920, 1080);
    sync.sender().startSync(SYNC_DESKTOP, image, { 0, 0, 1920, 1080 });
    sync.notify();
    // Waits for the first coding to be noted, which shows that the frame is under way. It gives up
    // after about five seconds, so a thread that never starts cannot hang the test.
    for (int waited = 0; takeCoded().empty() && waited < 5000; waited += 5)
        Thread::sleep(5);

    const auto start = std::chrono::steady_clock::now();
    sync.sender().closeServer(false);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(Sync::stopWaitMs));
    EXPECT_FALSE(sync.isThreadRunning());
    const auto sent = sync.sent("StoreBlock").size();
    // Longer than two slowed codings, so a block still being coded at the close would have had
    // time to come out and be counted.
    Thread::sleep(100);
    EXPECT_EQ(sync.sent("StoreBlock").size(), sent) << "nothing is sent after the close";
}

// The detection against a compare of each block alone, on a picture of three blocks by two (the
// last column and row narrower) with lines longer than its pixels: bytes changed one to three at
// a time at random, also in the lines' padding, which is no block's; and the same blocks listed
// back to front, where none lies beside the one before it.
TEST(ChangedBlocks, AgreeWithEachBlockComparedAlone)
{
    // 11 pixels make columns of 4, 4 and 3, and 7 lines make rows of 4 and 3. A line has 44 bytes
    // of pixels and 12 of padding, 56 in all.
    constexpr int width = 11, height = 7, side = 4, pixel = 4, stride = width * pixel + 12;
    // The seed is fixed, so a round that fails fails again in the next run.
    std::mt19937 random(17);
    std::vector<uint8> before((size_t) stride * height), after;
    for (auto& byte : before)
        byte = (uint8) random();

    std::vector<Rectangle<int>> areas;
    for (int y = 0; y < height; y += side)
        for (int x = 0; x < width; x += side)
            areas.push_back(Rectangle<int>(x, y, side, side).getIntersection({ 0, 0, width, height }));
    // The blocks point into before and after and own nothing. Build them anew after each
    // assignment to after, which is empty at first and may move its bytes when it is filled.
    const auto blocksOf = [&](const std::vector<Rectangle<int>>& order)
    {
        std::vector<BlockPixels> blocks;
        for (const auto& r : order)
        {
            const auto at = (size_t) (r.getY() * stride + r.getX() * pixel);
            blocks.push_back(
                { before.data() + at, stride, after.data() + at, stride, r.getWidth(), r.getHeight(), pixel });
        }
        return blocks;
    };
    // The plain answer to check against: 1 or 0 for each block in the order given. It compares
    // line by line over the block's own bytes only, so a change in the padding (bytes 44 to 55 of
    // a line) marks no block.
    const auto eachAlone = [&](const std::vector<Rectangle<int>>& order)
    {
        std::vector<uint8> changed;
        for (const auto& r : order)
        {
            bool differs = false;
            for (int line = r.getY(); line < r.getBottom(); ++line)
                differs =
                    differs
                    || std::memcmp(before.data() + line * stride + r.getX() * pixel,
                                   after.data() + line * stride + r.getX() * pixel, (size_t) (r.getWidth() * pixel))
                           != 0;
            changed.push_back(differs ? 1 : 0);
        }
        return changed;
    };

    auto backToFront = areas;
    std::reverse(backToFront.begin(), backToFront.end());
    std::vector<uint8> found;
    for (int round = 0; round < 400; ++round)
    {
        after = before;
        // Rounds 0, 1 and 2 change one, two and three bytes, then it starts over. The value mixed
        // in is 1 to 255 and never 0, so each change really alters its byte.
        for (int change = 0; change <= round % 3; ++change)
            after[random() % after.size()] ^= (uint8) (1 + random() % 255);
        for (const auto* order : { &areas, &backToFront })
        {
            // found is reused from call to call, so the function has to set its size and all its
            // values afresh. The empty list at the end checks this too: six results must shrink to
            // none.
            findChangedBlocks(blocksOf(*order), found);
            ASSERT_EQ(found, eachAlone(*order)) << "round " << round;
        }
    }
    after = before;
    findChangedBlocks(blocksOf(areas), found);
    EXPECT_EQ(found, std::vector<uint8>(areas.size(), 0));
    findChangedBlocks({}, found);
    EXPECT_TRUE(found.empty());
}
} // namespace tavesk::test
