// Pictures of a frame stream are reused only once nobody else holds them.
#include "framework/ImagePool.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;

TEST(ImagePool, APictureIsGivenAgainOnlyWhenNothingElseRefersToIt)
{
    framework::ImagePool pool(2);
    const auto* first = pool.next(Image::ARGB, 32, 24).getPixelData();
    // Dropped by its user: the same pixels come back.
    EXPECT_EQ(pool.next(Image::ARGB, 32, 24).getPixelData(), first);

    // Held (by a view showing it, a slot waiting for its reader): never written under its holder.
    const Image held = pool.next(Image::ARGB, 32, 24);
    const Image second = pool.next(Image::ARGB, 32, 24);
    EXPECT_NE(second.getPixelData(), held.getPixelData());
    // Both pooled pictures held: a picture of its own, outside the pool.
    const Image third = pool.next(Image::ARGB, 32, 24);
    EXPECT_NE(third.getPixelData(), held.getPixelData());
    EXPECT_NE(third.getPixelData(), second.getPixelData());

    // Another size or format is never one of the old pictures.
    const Image wider = pool.next(Image::ARGB, 64, 24);
    EXPECT_EQ(wider.getWidth(), 64);
    EXPECT_EQ(pool.next(Image::RGB, 64, 24).getFormat(), Image::RGB);
}

TEST(ImagePool, CopiesKeepTheirOwnPixelsWhenShared)
{
    Image source(Image::ARGB, 4, 3, true);
    source.setPixelAt(1, 1, Colours::red);
    Image kept;
    framework::copyImageInto(kept, source);
    ASSERT_TRUE(kept.isValid());
    EXPECT_NE(kept.getPixelData(), source.getPixelData());
    EXPECT_EQ(kept.getPixelAt(1, 1), Colours::red);

    // Unshared and of the same size: copied into its own pixels.
    const auto* pixels = kept.getPixelData();
    source.setPixelAt(2, 2, Colours::blue);
    framework::copyImageInto(kept, source);
    EXPECT_EQ(kept.getPixelData(), pixels);
    EXPECT_EQ(kept.getPixelAt(2, 2), Colours::blue);

    // Shared with a viewer: the viewer's pixels stay as they were.
    const Image viewer = kept;
    source.setPixelAt(0, 0, Colours::green);
    framework::copyImageInto(kept, source);
    EXPECT_NE(kept.getPixelData(), viewer.getPixelData());
    EXPECT_NE(viewer.getPixelAt(0, 0), Colours::green);
    EXPECT_EQ(kept.getPixelAt(0, 0), Colours::green);

    framework::copyImageInto(kept, Image());
    EXPECT_FALSE(kept.isValid());
}
