// The video codec: the camera's encoder settings, VP8 and VP9 round trips with their key frames
// and bit rate, the colour conversion, and the decoder over packets from outside.
#include "media/VpxCodec.h"

#include "support/MessageLoop.h"
#include "SyntheticVideo.h"

#include "core/VQMessage.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using tavesk::VpxCodec;

constexpr int width = 320, height = 240, fps = 15;

// The packets an encoder posted, in order.
class VideoPacketRecorder : public juce::MessageListener
{
public:
    struct Packet
    {
        int id, size;
        bool key;
        juce::MemoryBlock bytes;
    };
    void handleMessage(const juce::Message& message) override
    {
        if (auto* command = dynamic_cast<const tavesk::VQMessage*>(&message))
        {
            auto bytes = command->take1<juce::MemoryBlock>();
            packets.push_back({ command->id, command->param1, command->param2 != 0,
                                bytes != nullptr ? *bytes : juce::MemoryBlock() });
        }
    }
    std::vector<Packet> packets;
};

// PSNR of the luma of two pictures, as a codec's quality is measured.
double lumaPsnr(const juce::Image& a, const juce::Image& b)
{
    const auto ya = tavesk::toI420(a), yb = tavesk::toI420(b);
    double sum = 0.0;
    const size_t samples = (size_t) ya.width * (size_t) ya.height;
    for (size_t i = 0; i < samples; ++i)
    {
        const double d = (double) ya.y()[i] - (double) yb.y()[i];
        sum += d * d;
    }
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * (double) samples / sum);
}

// Ten seconds of camera frames through an encoder of the codec, as the camera view would run it.
std::vector<VideoPacketRecorder::Packet> encodeTenSeconds(const juce::String& codec, std::vector<juce::Image>& frames)
{
    VideoPacketRecorder recorder;
    VpxCodec encoder(&recorder, nullptr);
    EXPECT_TRUE(encoder.initEncoder(codec, { 0, 0, width, height }, fps, 300, 44));
    for (int i = 0; i < fps * 10; ++i)
    {
        frames.push_back(tavesk::test::syntheticImage(width, height, i));
        encoder.encodeFrame(frames.back(), 0, VpxCodec::VIDEOENCODED);
    }
    tavesk::test::runLoopUntil([&] { return (int) recorder.packets.size() >= fps * 10; }, 5000);
    return std::move(recorder.packets);
}

TEST(VpxCodecSettings, EncoderConfigurationIsTheCamerasLiveSettings)
{
    vpx_codec_enc_cfg_t cfg {};
    ASSERT_TRUE(tavesk::cameraEncoderConfiguration(tavesk::videoEncoderInterface("vp9"), { 0, 0, 320, 240 }, 15, 300,
                                                   44, 4, cfg));
    EXPECT_EQ(cfg.g_timebase.num, 1);
    EXPECT_EQ(cfg.g_timebase.den, 15);
    EXPECT_EQ(cfg.kf_min_dist, 75u);
    EXPECT_EQ(cfg.kf_max_dist, 75u);
    EXPECT_EQ(cfg.rc_end_usage, VPX_CBR);
    EXPECT_EQ(cfg.rc_target_bitrate, 300u);
    EXPECT_EQ(cfg.rc_min_quantizer, 2u);
    EXPECT_EQ(cfg.rc_max_quantizer, 44u);
    EXPECT_EQ(cfg.g_lag_in_frames, 0u);
    EXPECT_EQ(cfg.rc_dropframe_thresh, 0u);
    EXPECT_EQ(cfg.g_error_resilient, (vpx_codec_er_flags_t) VPX_ERROR_RESILIENT_DEFAULT);
    EXPECT_EQ(cfg.g_threads, 4u);

    // One thread per 640 x 480: the camera's small pictures are coded on one.
    const int cpus = tavesk::platform::usableCpuCount();
    EXPECT_EQ(tavesk::encoderThreadsFor({ 0, 0, 320, 240 }), 1);
    EXPECT_EQ(tavesk::encoderThreadsFor({ 0, 0, 1280, 720 }), std::min(3, cpus));
    EXPECT_EQ(tavesk::encoderThreadsFor({ 0, 0, 16384, 16384 }), cpus);

    for (const auto& [asked, held] : { std::pair { 100, 63u }, { 0, 2u }, { -7, 2u }, { 63, 63u } })
    {
        ASSERT_TRUE(tavesk::cameraEncoderConfiguration(tavesk::videoEncoderInterface("vp8"), { 0, 0, 320, 240 }, 15,
                                                       300, asked, 1, cfg));
        EXPECT_EQ(cfg.rc_max_quantizer, held) << asked;
    }
}

TEST(VpxCodecSettings, OnlyTheExactCodecNamesAreKnown)
{
    for (const auto* name : { "VP9", "Vp8", "h264", "", "vp9 " })
    {
        VideoPacketRecorder recorder;
        VpxCodec codec(&recorder, &recorder);
        EXPECT_FALSE(codec.initEncoder(name, { 0, 0, width, height }, fps, 300, 44)) << name;
        EXPECT_FALSE(codec.hasEncoder());
        EXPECT_FALSE(codec.initDecoder(name)) << name;
        // Without an encoder a frame is converted and dropped.
        codec.encodeFrame(tavesk::test::syntheticImage(width, height, 0), 0, VpxCodec::VIDEOENCODED);
        tavesk::test::runLoopFor(20);
        EXPECT_TRUE(recorder.packets.empty());
    }
}

// Each codec: the first packet and then every 75th is a key frame, the bit rate holds to
// 300 kbit/s, and the pictures decode within 35 dB of what went in.
TEST(VpxCodecRoundTrip, KeyFramesBitRateAndPictureQuality)
{
    for (const auto* codec : { "vp8", "vp9" })
    {
        SCOPED_TRACE(codec);
        std::vector<juce::Image> frames;
        const auto packets = encodeTenSeconds(codec, frames);
        ASSERT_EQ(packets.size(), frames.size());

        size_t bytes = 0;
        tavesk::VideoDecoder decoder(codec);
        double psnrSum = 0.0;
        int measured = 0;
        for (size_t i = 0; i < packets.size(); ++i)
        {
            EXPECT_EQ(packets[i].id, VpxCodec::VIDEOENCODED);
            EXPECT_EQ((size_t) packets[i].size, packets[i].bytes.getSize());
            EXPECT_EQ(packets[i].key, i % 75 == 0) << "packet " << i;
            bytes += packets[i].bytes.getSize();
            juce::String error;
            const auto picture = decoder.decode(packets[i].bytes.getData(), packets[i].bytes.getSize(), error);
            ASSERT_TRUE(picture.isValid()) << "packet " << i << ": " << error;
            ASSERT_EQ(picture.getBounds(), frames[i].getBounds());
            // The rate control settles within the first second.
            if (i >= (size_t) fps)
            {
                psnrSum += lumaPsnr(picture, frames[i]);
                ++measured;
            }
        }
        const double kbits = (double) bytes * 8.0 / 1000.0 / 10.0;
        EXPECT_NEAR(kbits, 300.0, 60.0) << "kbit/s";
        EXPECT_GE(psnrSum / measured, 35.0) << "dB";
    }
}

TEST(VpxCodecRoundTrip, ColoursSurviveTheConversionBetweenTwoClients)
{
    juce::Image image(juce::Image::ARGB, 4, 2, false);
    image.clear(image.getBounds(), juce::Colours::white);
    image.setPixelAt(0, 0, juce::Colours::red);
    image.setPixelAt(2, 0, juce::Colours::blue);
    const auto picture = tavesk::toI420(image);
    const auto back = tavesk::imageFromI420(picture.y(), picture.width, picture.u(), picture.chromaWidth(), picture.v(),
                                            picture.chromaWidth(), 4, 2);
    // Each 2 x 2 block takes its top-left pixel's colour; within a few levels of it.
    for (const auto& [x, colour] : { std::pair { 0, juce::Colours::red }, { 2, juce::Colours::blue } })
    {
        const auto shown = back.getPixelAt(x, 0);
        EXPECT_NEAR(shown.getRed(), colour.getRed(), 4) << x;
        EXPECT_NEAR(shown.getGreen(), colour.getGreen(), 4) << x;
        EXPECT_NEAR(shown.getBlue(), colour.getBlue(), 4) << x;
        EXPECT_EQ(shown.getAlpha(), 255);
    }

    // Odd sizes lay the chroma planes out whole and code at their own size.
    VideoPacketRecorder recorder;
    VpxCodec encoder(&recorder, nullptr);
    ASSERT_TRUE(encoder.initEncoder("vp8", { 0, 0, 161, 121 }, fps, 300, 44));
    encoder.encodeFrame(tavesk::test::syntheticImage(161, 121, 0), 0, VpxCodec::VIDEOENCODED);
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return recorder.packets.size() == 1; }, 2000));
    juce::String error;
    const auto odd = tavesk::VideoDecoder("vp8").decode(recorder.packets[0].bytes.getData(),
                                                        recorder.packets[0].bytes.getSize(), error);
    EXPECT_EQ(odd.getBounds(), juce::Rectangle<int>(0, 0, 161, 121)) << error;
}

// Packets from outside: none of these crash or poison the decoder, and a huge key frame is
// refused before anything is sized for it.
TEST(VpxCodecDecoder, PacketsFromOutsideAreSurvived)
{
    for (const auto* codec : { "vp8", "vp9" })
    {
        SCOPED_TRACE(codec);
        std::vector<juce::Image> frames;
        VideoPacketRecorder recorder;
        VpxCodec encoder(&recorder, nullptr);
        ASSERT_TRUE(encoder.initEncoder(codec, { 0, 0, width, height }, fps, 300, 44));
        encoder.encodeFrame(tavesk::test::syntheticImage(width, height, 0), 0, VpxCodec::VIDEOENCODED);
        ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return recorder.packets.size() == 1; }, 2000));
        const auto& key = recorder.packets[0].bytes;

        juce::MemoryBlock huge(key);
        auto* bytes = static_cast<juce::uint8*>(huge.getData());
        if (juce::String(codec) == "vp8")
        {
            // The key frame's 14-bit width and height follow the start code.
            bytes[6] = bytes[7] = bytes[8] = bytes[9] = 0xff;
            bytes[7] = bytes[9] = 0x3f;
        }
        else
        {
            // Profile 0: the sizes minus one, 16 bits each, start 36 bits in.
            for (int bit = 36; bit < 68; ++bit)
                bytes[bit / 8] |= (juce::uint8)(0x80 >> (bit % 8));
        }

        juce::Random random(42);
        juce::MemoryBlock garbage(1000);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char) random.nextInt(256);
        const std::string standby = "standby";
        const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
            { "garbage", garbage },
            { "truncated key frame", juce::MemoryBlock(key.getData(), key.getSize() / 2) },
            { "the text standby", juce::MemoryBlock(standby.data(), standby.size()) },
            { "one byte", juce::MemoryBlock(key.getData(), 1) },
            { "oversized", juce::MemoryBlock(tavesk::VideoDecoder::maxPacketBytes + 1, true) },
            { "huge key frame", huge },
        };
        tavesk::VideoDecoder decoder(codec);
        for (const auto& [name, packet] : cases)
        {
            SCOPED_TRACE(name);
            juce::String error;
            const auto picture = decoder.decode(packet.getData(), packet.getSize(), error);
            const bool truncated = juce::String(name) == "truncated key frame";
            // A decoder may make a picture of what arrived of a key frame; nothing else shows.
            if (!truncated)
            {
                EXPECT_FALSE(picture.isValid());
            }
            EXPECT_EQ(
                tavesk::decodeVideoPacket(codec, static_cast<const juce::uint8*>(packet.getData()), packet.getSize()),
                truncated && picture.isValid() ? 1 : 0);
            if (juce::String(name) == "huge key frame")
            {
                EXPECT_TRUE(error.contains("refused")) << error;
            }
            // The decoder still takes the next good key frame.
            const auto good = decoder.decode(key.getData(), key.getSize(), error);
            EXPECT_EQ(good.getBounds(), juce::Rectangle<int>(0, 0, width, height)) << error;
        }
        EXPECT_EQ(tavesk::decodeVideoPacket(codec, static_cast<const juce::uint8*>(key.getData()), key.getSize()), 1);
        EXPECT_EQ(tavesk::decodeVideoPacket(codec, nullptr, 0), 0);
        EXPECT_EQ(tavesk::decodeVideoPacket("h264", static_cast<const juce::uint8*>(key.getData()), key.getSize()), 0);
    }
}

// The codec's thread: only the newest of the frames pushed while it was busy is encoded, a key
// frame comes when asked for, and packets are decoded in order and announced with their id.
TEST(VpxCodecThread, NewestFrameIsEncodedAndPacketsAreDecodedInOrder)
{
    VideoPacketRecorder encoded;
    VpxCodec encoder(&encoded, nullptr);
    ASSERT_TRUE(encoder.initEncoder("vp9", { 0, 0, width, height }, fps, 300, 44));
    encoder.pushFrame(tavesk::test::syntheticImage(width, height, 0));
    encoder.pushFrame(tavesk::test::syntheticImage(width, height, 1));
    encoder.startThread();
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return encoded.packets.size() == 1; }, 3000));
    tavesk::test::runLoopFor(100);
    EXPECT_EQ(encoded.packets.size(), 1u);
    encoder.pushFrame(tavesk::test::syntheticImage(width, height, 2));
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return encoded.packets.size() == 2; }, 3000));
    EXPECT_FALSE(encoded.packets[1].key);
    encoder.requestKeyFrame();
    encoder.pushFrame(tavesk::test::syntheticImage(width, height, 3));
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return encoded.packets.size() == 3; }, 3000));
    EXPECT_TRUE(encoded.packets[2].key);
    encoder.stopThread(4000);

    VideoPacketRecorder decoded;
    VpxCodec decoder(nullptr, &decoded);
    ASSERT_TRUE(decoder.initDecoder("vp9"));
    decoder.startThread();
    int timestamp = 0;
    for (const auto& packet : encoded.packets)
    {
        auto queued = std::make_unique<tavesk::VpxPacket>();
        queued->data = packet.bytes;
        queued->messageId = 4;
        queued->timestamp = ++timestamp;
        decoder.pushPacket(std::move(queued));
    }
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return decoded.packets.size() == 3; }, 3000));
    for (const auto& notice : decoded.packets)
        EXPECT_EQ(notice.id, 4);
    EXPECT_EQ(decoder.getDecodedFrame().getBounds(), juce::Rectangle<int>(0, 0, width, height));
    decoder.stopThread(4000);
}
} // namespace
