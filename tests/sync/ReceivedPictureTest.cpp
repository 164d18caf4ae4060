// The received picture between the decoding pool and the view: what a block may write, that
// nothing copied on a pool thread misses the view's next hand-over, and that no reader finds a
// block half written.
#include "sync/ReceivedPicture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

namespace
{
// A block whose pixel (x, y) holds the colour (x, y, tag) with full alpha.
Image numberedBlock(int width, int height, uint8 tag)
{
    Image block(Image::ARGB, width, height, false, SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            block.setPixelAt(x, y, Colour((uint8) x, (uint8) y, tag));
    return block;
}
// True when every pixel of the block at area has the colour of its first pixel.
bool isOneColour(const Image& image, Rectangle<int> area)
{
    const Image::BitmapData pixels(image, Image::BitmapData::readOnly);
    const auto first = *reinterpret_cast<const uint32*>(pixels.getPixelPointer(area.getX(), area.getY()));
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (*reinterpret_cast<const uint32*>(pixels.getPixelPointer(x, y)) != first)
                return false;
    return true;
}
} // namespace

TEST(ReceivedPicture, ABlockWritesOnlyInsideThePictureAndReadsOnlyItsOwnPixels)
{
    struct Case
    {
        Rectangle<int> area;
        int pixelsWide, pixelsHigh;
        Rectangle<int> dirty;
        Point<int> source; // the block's pixel that lands on the dirty area's corner
    };
    for (const auto& c : std::initializer_list<Case> {
             { { 0, 0, 128, 128 }, 128, 128, { 0, 0, 128, 128 }, { 0, 0 } },
             // The last column and row of a 300 x 200 picture.
             { { 256, 128, 128, 128 }, 128, 128, { 256, 128, 44, 72 }, { 0, 0 } },
             // Fewer pixels than the area: only those are read.
             { { 128, 0, 128, 128 }, 3, 2, { 128, 0, 3, 2 }, { 0, 0 } },
             { { -10, -20, 40, 40 }, 40, 40, { 0, 0, 30, 20 }, { 10, 20 } },
             { { 400, 0, 128, 128 }, 128, 128, {}, { 0, 0 } },
         })
    {
        ReceivedPicture picture;
        picture.reset(300, 200);
        const auto block = numberedBlock(c.pixelsWide, c.pixelsHigh, 7);
        const Image::BitmapData pixels(block, Image::BitmapData::readOnly);
        picture.copyBlock(c.area, pixels);
        EXPECT_EQ(picture.getDirtyRect(), c.dirty) << c.area.toString();

        Image shown(Image::ARGB, 300, 200, true, SoftwareImageType());
        EXPECT_EQ(picture.handOver(shown), c.dirty);
        EXPECT_TRUE(picture.getDirtyRect().isEmpty());
        if (!c.dirty.isEmpty())
        {
            EXPECT_EQ(shown.getPixelAt(c.dirty.getX(), c.dirty.getY()), block.getPixelAt(c.source.x, c.source.y))
                << c.area.toString();
        }
    }
}

TEST(ReceivedPicture, NothingCopiedOnAPoolThreadMissesTheNextHandOver)
{
    constexpr int side = 512, blocks = 4, rounds = 60;
    ReceivedPicture picture;
    picture.reset(side, side);
    Image shown(Image::ARGB, side, side, true, SoftwareImageType());

    // Each thread keeps rewriting its own column of blocks, as the decoding jobs do, while the
    // message thread hands the dirty area over as each tick does.
    std::atomic<int> running { blocks };
    std::vector<std::thread> pool;
    for (int column = 0; column < blocks; ++column)
        pool.emplace_back(
            [&, column]
            {
                for (int round = 1; round <= rounds; ++round)
                {
                    const auto block = numberedBlock(128, 128, (uint8) round);
                    const Image::BitmapData pixels(block, Image::BitmapData::readOnly);
                    for (int row = 0; row < blocks; ++row)
                        picture.copyBlock({ column * 128, row * 128, 128, 128 }, pixels);
                }
                --running;
            });
    bool covered = false;
    while (running > 0)
        covered = picture.addPainted(picture.handOver(shown)) || covered;
    for (auto& thread : pool)
        thread.join();
    covered = picture.addPainted(picture.handOver(shown)) || covered;

    EXPECT_TRUE(covered);
    const auto received = picture.copyOfPicture();
    for (int y = 0; y < side; y += 37)
        for (int x = 0; x < side; x += 41)
            ASSERT_EQ(shown.getPixelAt(x, y), received.getPixelAt(x, y)) << x << "," << y;
    EXPECT_EQ(received.getPixelAt(5, 6), Colour((uint8) 5, (uint8) 6, (uint8) rounds));
}

TEST(ReceivedPicture, NeitherTheViewNorACopyOfThePictureEverHoldsHalfABlock)
{
    // Two threads keep rewriting the blocks of the same rows and of the next ones, each version one
    // colour, while the hand-over and the picture's copy read them: a read that overlapped a
    // write would find two colours in one block.
    constexpr int side = 256, rounds = 300;
    ReceivedPicture picture;
    picture.reset(side, side);
    Image shown(Image::ARGB, side, side, true, SoftwareImageType());
    std::atomic<int> running { 2 };
    std::vector<std::thread> pool;
    for (int column = 0; column < 2; ++column)
        pool.emplace_back(
            [&, column]
            {
                for (int round = 1; round <= rounds; ++round)
                {
                    Image block(Image::ARGB, 128, 128, false, SoftwareImageType());
                    block.clear(block.getBounds(), Colour((uint8) round, (uint8) column, 0));
                    const Image::BitmapData pixels(block, Image::BitmapData::readOnly);
                    for (int row = 0; row < 2; ++row)
                        picture.copyBlock({ column * 128, row * 128, 128, 128 }, pixels);
                }
                --running;
            });
    int torn = 0;
    while (running > 0)
    {
        picture.handOver(shown);
        const auto copy = picture.copyOfPicture();
        for (int y = 0; y < side; y += 128)
            for (int x = 0; x < side; x += 128)
                torn +=
                    (isOneColour(shown, { x, y, 128, 128 }) ? 0 : 1) + (isOneColour(copy, { x, y, 128, 128 }) ? 0 : 1);
    }
    for (auto& thread : pool)
        thread.join();
    EXPECT_EQ(torn, 0);
}
} // namespace tavesk::test
