// Screencast frames: what the browser sends decodes; damaged or foreign bytes give no image and no crash.
#include "devtools/ScreencastFrame.h"

#include <gtest/gtest.h>

using juce::Image;
using tavesk::devtools::decodeScreencastFrame;

namespace
{
// A 40x30 JPEG, the left half red and the right half blue.
std::string jpegFrame()
{
    Image picture(Image::RGB, 40, 30, true);
    picture.clear({ 0, 0, 20, 30 }, juce::Colours::red);
    picture.clear({ 20, 0, 20, 30 }, juce::Colours::blue);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality(0.95f);
    EXPECT_TRUE(format.writeImageToStream(picture, out));
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// The bytes of a literal, its NULs included and the closing one left out.
template <std::size_t size>
std::string bytes(const char (&literal)[size])
{
    return { literal, size - 1 };
}

Image decode(const std::string& bytes)
{
    return decodeScreencastFrame(bytes.data(), bytes.size());
}

// The frame with its start-of-frame dimensions replaced.
std::string withSize(std::string jpeg, int width, int height)
{
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xff && (static_cast<unsigned char>(jpeg[i + 1]) & 0xf0) == 0xc0
            && static_cast<unsigned char>(jpeg[i + 1]) != 0xc4)
        {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xff);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xff);
            return jpeg;
        }
    ADD_FAILURE() << "no start of frame";
    return jpeg;
}
} // namespace

TEST(ScreencastFrameTest, AFrameDecodesWithItsColoursInPlace)
{
    const auto frame = decode(jpegFrame());
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.getWidth(), 40);
    EXPECT_EQ(frame.getHeight(), 30);
    const auto left = frame.getPixelAt(5, 15), right = frame.getPixelAt(35, 15);
    EXPECT_GT(left.getRed(), 200);
    EXPECT_LT(left.getBlue(), 60);
    EXPECT_GT(right.getBlue(), 200);
    EXPECT_LT(right.getRed(), 60);
    EXPECT_EQ(left.getAlpha(), 255);
}

TEST(ScreencastFrameTest, DamagedOrForeignBytesGiveNoImage)
{
    const auto jpeg = jpegFrame();
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "start marker only", "\xff\xd8" },
        { "PNG", bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0") },
        { "GIF", bytes("GIF89a\x10\0\x10\0\x80\0\0\xff\xff\xff\0\0\0,\0\0\0\0\x10\0\x10\0\0\x02\xfe") },
        { "JPEG markers then garbage", bytes("\xff\xd8\xff\xe0\x00\x10JFIF garbage garbage garbage") },
        { "huffman tables cut", jpeg.substr(0, jpeg.size() / 4) },
        { "zero width", withSize(jpeg, 0, 30) },
        { "too large a side", withSize(jpeg, 65000, 30) },
        { "too many pixels", withSize(jpeg, 16000, 16000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(c.bytes).isValid());
    }
    EXPECT_FALSE(decodeScreencastFrame(nullptr, 10).isValid());
}

TEST(ScreencastFrameTest, AFrameCutShortStillDecodesWhole)
{
    // The browser never sends one, but a cut in the scan data is a picture with a grey end, not a failure.
    const auto jpeg = jpegFrame();
    const auto frame = decode(jpeg.substr(0, jpeg.size() - 40));
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.getWidth(), 40);
}
