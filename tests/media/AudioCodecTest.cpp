// The audio codec and the mixing stream on the synthetic device: framing of the microphone at
// 48000 Hz, a tone through Opus and back at the device's rate, packets from outside, the late-block
// bridge and the backlog bound, two speakers summed, and idle codec threads that wait.
#include "media/AudioStream.h"
#include "media/OpusCodec.h"
#include "media/SyntheticAudioDevice.h"

#include "AudioSignal.h"
#include "core/VQMessage.h"
#include "support/MessageLoop.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <ctime>

using namespace juce;
using namespace tavesk;
using tavesk::test::peakFrequency;
using tavesk::test::rms;
using tavesk::test::ScopedEnvironment;
using tavesk::test::tone;

namespace
{
// A synthetic device open at the rate and block size, its microphone silent.
struct SyntheticDevice
{
    // Both environment objects live until the constructor returns, so the device type has to be
    // added and the device opened in here. Tests declare this struct before their codecs, which
    // are given a pointer to the manager and so must be destroyed first.
    SyntheticDevice(double rate, int blockSize)
    {
        const ScopedEnvironment rates("TAVESK_AUDIO_RATES", String(rate).toRawUTF8());
        const ScopedEnvironment silent("TAVESK_AUDIO_TONE", "0");
        manager.addAudioDeviceType(std::make_unique<SyntheticAudioDeviceType>());
        AudioDeviceManager::AudioDeviceSetup setup;
        setup.sampleRate = rate;
        setup.bufferSize = blockSize;
        // One input, two outputs, no saved state and no fallback to another device: the setup
        // filled in above is what is asked for.
        manager.initialise(1, 2, nullptr, false, {}, &setup);
    }
    ~SyntheticDevice() { manager.closeAudioDevice(); }

    AudioDeviceManager manager;
};

// Sorts an encoder's messages into packets and end announcements. Messages are delivered on the
// message thread, so the vectors need no lock, but nothing arrives until a test runs the message
// loop.
class PacketRecorder : public MessageListener
{
public:
    void handleMessage(const Message& message) override
    {
        if (auto* command = dynamic_cast<const VQMessage*>(&message))
        {
            // A message without a memory block is the encoder's announcement that it has ended,
            // which encodeTone() waits for.
            auto bytes = command->take1<MemoryBlock>();
            if (bytes != nullptr)
                packets.push_back(*bytes);
            else
                ++ends;
        }
    }
    std::vector<MemoryBlock> packets;
    int ends = 0;
};

// Encodes the tone, in device blocks, into the packets the encoder posts.
std::vector<MemoryBlock> encodeTone(AudioDeviceManager& manager, double frequency, int frames)
{
    // Declared outside the inner block because the encoder posts its end when it is destroyed
    // there, and the recorder must still exist when the loop below delivers that message.
    PacketRecorder recorder;
    {
        OpusCodec encoder("encoder", OpusCodec::encoderFlag, &manager, &recorder, 159);
        const double rate = encoder.getSampleRate();
        const int block = encoder.getBlockSize();
        // Two frames more than asked for, since the encoder holds one back. For 50 frames at 48000
        // Hz this is 960 * 52 = 49920 samples.
        const auto samples = tone(frequency, rate, (int) (rate * 0.02 * (frames + 2)));
        std::vector<float> frame(OpusCodec::frameSamples);
        // Only whole device blocks are written; a remainder shorter than a block is left out.
        for (size_t offset = 0; offset + (size_t) block <= samples.size(); offset += (size_t) block)
        {
            encoder.writeInput(samples.data() + offset, block);
            // Every complete frame is taken out after each write, because a block need not match a
            // frame: two blocks of 480 can make one frame of 960.
            while (encoder.pullFrame(frame.data()))
                encoder.encode(frame.data());
        }
    }
    // The end is posted last, so once it has arrived all the packets have too. A timeout is not
    // reported here; callers check the number of packets instead.
    tavesk::test::runLoopUntil([&] { return recorder.ends == 1; }, 2000);
    return recorder.packets;
}

// Plays the decoder's audio block by block until it has nothing more.
std::vector<float> playAll(OpusCodec& decoder, int block)
{
    std::vector<float> out, part((size_t) block);
    // The count is checked first because mixPlayback() can also return true for a repeat of the
    // last block when the queue has run dry, which would add audio that was never decoded. A first
    // single block is refused by mixPlayback(), so the result can be empty with a block still
    // queued.
    while (decoder.getNumPlaybackSamples() >= block && decoder.mixPlayback(part.data(), block))
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<float> channel(const AudioBuffer<float>& buffer, int index)
{
    return { buffer.getReadPointer(index), buffer.getReadPointer(index) + buffer.getNumSamples() };
}
} // namespace

TEST(AudioCodecTest, MicrophoneIsFramedAtFortyEightKilohertzKeepingOneFrameInHand)
{
    // The blocks are the sizes written one after another; frames is how many can then be pulled,
    // and left is what stays in the encoder, counted at 48000 Hz.
    struct Case
    {
        double rate;
        int block;
        std::vector<int> blocks;
        int frames, left;
    };
    // A frame comes out only when more than 960 samples are in hand: 960 gives none, 961 gives one
    // and leaves 1, and 3 * 480 = 1440 gives one and leaves 480. At 44100 Hz, 441 samples are 10
    // ms and count as 480, and two blocks of 882 become 1920, which is one frame and 960 left.
    for (const auto& c : { Case { 48000, 960, { 960 }, 0, 960 }, Case { 48000, 960, { 961 }, 1, 1 },
                           Case { 48000, 480, { 480, 480 }, 0, 960 }, Case { 48000, 480, { 480, 480, 480 }, 1, 480 },
                           Case { 44100, 441, { 441 }, 0, 480 }, Case { 44100, 882, { 882, 882 }, 1, 960 } })
    {
        SCOPED_TRACE(String(c.rate) + " Hz, blocks of " + String(c.block));
        SyntheticDevice device(c.rate, c.block);
        OpusCodec encoder("encoder", OpusCodec::encoderFlag, &device.manager, nullptr, 159);
        ASSERT_TRUE(encoder.hasEncoder());
        ASSERT_EQ(encoder.getSampleRate(), c.rate);
        std::vector<float> frame(OpusCodec::frameSamples);
        int frames = 0;
        for (const int count : c.blocks)
        {
            // The tone starts afresh for each block, which does no harm as only the sample counts
            // are checked.
            const auto samples = tone(440, c.rate, count);
            encoder.writeInput(samples.data(), count);
        }
        while (encoder.pullFrame(frame.data()))
            ++frames;
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(encoder.getNumInputSamples(), c.left);
    }
}

TEST(AudioCodecTest, ToneComesBackAtItsFrequencyOnFortyEightAndFortyFourKilohertzDevices)
{
    // Both block sizes are 20 ms at their rate, 960 / 48000 and 882 / 44100, so one decoded packet
    // fills one block on either device.
    for (const auto& [rate, block] : { std::pair { 48000.0, 960 }, std::pair { 44100.0, 882 } })
    {
        SCOPED_TRACE(String(rate) + " Hz");
        SyntheticDevice device(rate, block);
        const auto packets = encodeTone(device.manager, 440.0, 50);
        ASSERT_GE(packets.size(), 49u);
        for (const auto& packet : packets)
            EXPECT_LE(packet.getSize(), (size_t) OpusCodec::maxPacketBytes);

        OpusCodec decoder("ann", OpusCodec::decoderFlag, &device.manager, nullptr, 0);
        ASSERT_TRUE(decoder.hasDecoder());
        std::vector<float> out;
        for (const auto& packet : packets)
        {
            // The packet is copied since pushPacket() takes it over. Decoding is called by hand,
            // so the result does not depend on the timing of a codec thread.
            decoder.pushPacket(MemoryBlock(packet));
            decoder.decode();
            const auto played = playAll(decoder, block);
            out.insert(out.end(), played.begin(), played.end());
        }
        // Each 20 ms frame becomes 20 ms at the device's rate.
        EXPECT_NEAR((double) out.size(), rate * 0.02 * (double) packets.size(), block);
        // Leaves out the first 0.2 s, 9600 samples at 48000 Hz or 8820 at 44100, so that the
        // codec's start does not disturb the frequency and level measured below.
        const std::vector<float> settled(out.begin() + (ptrdiff_t) (rate * 0.2), out.end());
        EXPECT_NEAR(peakFrequency(settled, rate), 440.0, 10.0);
        EXPECT_GT(rms(settled), 0.2);
    }
}

TEST(AudioCodecTest, PacketsThatDoNotDecodePlayAsSilenceAndCodecsWithoutADeviceDoNothing)
{
    SyntheticDevice device(48000, 960);
    OpusCodec decoder("ann", OpusCodec::decoderFlag, &device.manager, nullptr, 0);
    const char text[] = "standby";
    // Seven bytes of text, a megabyte of zeros, three zero bytes, and one byte more than the
    // largest packet. The last is allocated without contents and filled with random bits below.
    std::vector<MemoryBlock> bad { MemoryBlock(text, 7), MemoryBlock((size_t) 1 << 20, true),
                                   MemoryBlock((size_t) 3, true), MemoryBlock((size_t) OpusCodec::maxPacketBytes + 1) };
    // A fixed seed, so every run feeds the decoder the same bytes.
    Random random(7);
    random.fillBitsRandomly(bad.back().getData(), bad.back().getSize());
    for (auto& packet : bad)
    {
        decoder.pushPacket(std::move(packet));
        decoder.decode();
    }
    // A packet that cannot be decoded still takes up its 20 ms, so four of them give 4 * 960 =
    // 3840 samples and the speaker's timing does not shift.
    const auto played = playAll(decoder, 960);
    EXPECT_EQ(played.size(), bad.size() * 960u) << "each one a frame of silence";
    EXPECT_LT(rms(played), 1e-3);

    // A queue that is not drained keeps the newest second only.
    for (int i = 0; i < OpusCodec::maxQueuedPackets + 20; ++i)
        decoder.pushPacket(MemoryBlock((size_t) 10, true));
    EXPECT_EQ(decoder.getNumQueuedPackets(), OpusCodec::maxQueuedPackets);

    // Never initialised, so it has no current device and the codec can set up neither of the two
    // directions it is asked for.
    AudioDeviceManager closed;
    PacketRecorder recorder;
    auto lost = std::make_unique<OpusCodec>("encoder", OpusCodec::encoderFlag | OpusCodec::decoderFlag, &closed,
                                            &recorder, 159);
    EXPECT_FALSE(lost->hasEncoder());
    EXPECT_FALSE(lost->hasDecoder());
    EXPECT_EQ(lost->getLatencyMs(), 0);
    // Without a decoder nothing would ever drain the queue, so the packet is dropped at once
    // instead of being kept.
    lost->pushPacket(MemoryBlock((size_t) 10, true));
    EXPECT_EQ(lost->getNumQueuedPackets(), 0);
    lost->startThread();
    EXPECT_TRUE(tavesk::test::runLoopUntil([&] { return !lost->isThreadRunning(); }, 1000)) << "ends at once";
    // Destroyed by hand so that an end announcement, if there were one, would be posted before the
    // loop runs. Without the loop the zero count below would prove nothing, as no message would
    // have been delivered.
    lost.reset();
    tavesk::test::runLoopFor(20);
    EXPECT_EQ(recorder.ends, 0) << "no encoder, no end to announce";
}

// The playback queue is a ring: frames go straight into it where they fit in one piece and
// through a copy where they would cross its end. Either way each frame holds what libopus decodes,
// and a 10 ms packet's frame ends in silence.
TEST(AudioCodecTest, DecodedFramesAreLibopusOwnAcrossTheQueueEndAndShortPacketsEndInSilence)
{
    SyntheticDevice device(48000, 960);
    auto packets = encodeTone(device.manager, 440.0, 70);
    ASSERT_GE(packets.size(), 60u);
    int error = 0;
    // Libopus is used directly here to get a 10 ms packet of 480 samples, half of what OpusCodec
    // puts into one.
    auto* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    const auto half = tone(660.0, 48000, 480);
    std::vector<unsigned char> bytes(OpusCodec::maxPacketBytes);
    const int length = opus_encode_float(encoder, half.data(), 480, bytes.data(), (opus_int32) bytes.size());
    // Freed before the check of the length, because a failing ASSERT leaves the test function at
    // once.
    opus_encoder_destroy(encoder);
    ASSERT_GT(length, 0);
    // One short packet well before the queue's end, one where the frame crosses it (the 52nd).
    for (const size_t at : { 10u, 51u })
        packets[at] = MemoryBlock(bytes.data(), (size_t) length);

    // An Opus decoder carries state from one packet to the next. One reference therefore decodes
    // the whole sequence in the same order as the codec under test, short packets included.
    auto* reference = opus_decoder_create(48000, 1, &error);
    std::vector<float> expected;
    for (const auto& packet : packets)
    {
        // Filled with zeros first, so a short packet that decodes to 480 samples leaves the second
        // half silent, as is expected of the codec.
        std::vector<float> frame(OpusCodec::frameSamples, 0.0f);
        const int decoded = opus_decode_float(reference, static_cast<const unsigned char*>(packet.getData()),
                                              (opus_int32) packet.getSize(), frame.data(), OpusCodec::frameSamples, 0);
        ASSERT_GT(decoded, 0);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    opus_decoder_destroy(reference);

    OpusCodec decoder("ann", OpusCodec::decoderFlag, &device.manager, nullptr, 0);
    std::vector<float> played, block(960);
    for (const auto& packet : packets)
    {
        decoder.pushPacket(MemoryBlock(packet));
        decoder.decode();
        // Strictly more than a block, so one frame stays queued between packets and playback never
        // runs dry, which could put a repeated block into the output. From the second packet on,
        // each one decoded lets one block out, which moves the queue on steadily until it wraps.
        while (decoder.getNumPlaybackSamples() > 960 && decoder.mixPlayback(block.data(), 960))
            played.insert(played.end(), block.begin(), block.end());
    }
    // Fetches the frame that the loop above left in hand.
    const auto rest = playAll(decoder, 960);
    played.insert(played.end(), rest.begin(), rest.end());
    ASSERT_EQ(played.size(), expected.size());
    // Exact equality holds because the device runs at 48000 Hz, the decoder's own rate, so no
    // conversion touches the samples.
    EXPECT_EQ(played, expected);
    // Packet 10 covers samples 9600 to 10559, and its silent second half starts at 9600 + 480 =
    // 10080.
    EXPECT_LT(rms({ played.begin() + 10 * 960 + 480, played.begin() + 11 * 960 }), 1e-9);
}

TEST(AudioCodecTest, LateBlockIsBridgedOnceThenSilenceAndABacklogIsCutBack)
{
    SyntheticDevice device(48000, 960);
    const auto packets = encodeTone(device.manager, 440.0, 12);
    ASSERT_GE(packets.size(), 11u);
    OpusCodec decoder("ann", OpusCodec::decoderFlag, &device.manager, nullptr, 0);
    std::vector<float> block(960);

    // Nothing plays until more than a block is in hand.
    decoder.pushPacket(MemoryBlock(packets[0]));
    decoder.decode();
    // One packet is exactly 960 samples, which is not yet more than a block.
    EXPECT_FALSE(decoder.mixPlayback(block.data(), 960));
    for (int i = 1; i < 3; ++i)
    {
        decoder.pushPacket(MemoryBlock(packets[(size_t) i]));
        decoder.decode();
    }
    std::vector<std::vector<float>> heard;
    // Three frames are queued, so calls 0 to 2 play them, call 3 repeats the last one and still
    // returns true, and calls 4 and 5 return false.
    for (int call = 0; call < 6; ++call)
    {
        const bool wrote = decoder.mixPlayback(block.data(), 960);
        EXPECT_EQ(wrote, call < 4) << call;
        heard.push_back(block);
    }
    // Makes sure the third block is audible; otherwise the comparison below would also pass with
    // two silent blocks.
    EXPECT_GT(rms(heard[2]), 0.1);
    EXPECT_EQ(heard[3], heard[2]) << "the late block is the previous one once";
    // The same buffer is used for every call, so silence here shows that mixPlayback() clears it
    // even when it returns false.
    EXPECT_LT(rms(heard[4]), 1e-6);
    EXPECT_LT(rms(heard[5]), 1e-6);

    // A burst of packets does not build up delay: beyond the bound, the oldest go.
    for (size_t i = 3; i < 11; ++i)
    {
        decoder.pushPacket(MemoryBlock(packets[i]));
        decoder.decode();
    }
    // Packets 3 to 10 are eight frames on an empty queue, and decoding keeps them all. The cut
    // comes with the next mixPlayback(): six frames are dropped, one is played and one remains.
    EXPECT_EQ(decoder.getNumPlaybackSamples(), 8 * 960);
    EXPECT_TRUE(decoder.mixPlayback(block.data(), 960));
    EXPECT_EQ(decoder.getNumPlaybackSamples(), 960) << "one frame stays in hand";
}

TEST(AudioCodecTest, StreamFeedsTheMicrophoneAndSumsSpeakersIntoEveryChannel)
{
    SyntheticDevice device(48000, 960);
    const auto low = encodeTone(device.manager, 440.0, 30);
    const auto high = encodeTone(device.manager, 1200.0, 30);

    PacketRecorder sent; // outlives the stream, whose encoder posts its end to it
    AudioStream stream;
    stream.prepareToPlay(48000, 960);
    // The samples start undefined and only channel 0 is filled below, so the zero magnitude over
    // both channels shows that the stream overwrites each of them.
    AudioBuffer<float> buffer(2, 960);
    MidiBuffer midi;
    const auto microphone = tone(300, 48000, 960);

    // No codec: silence out, whatever came in.
    buffer.copyFrom(0, 0, microphone.data(), 960);
    stream.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 960), 0.0f);

    stream.addCodec(std::make_unique<OpusCodec>("encoder", OpusCodec::encoderFlag, &device.manager, &sent, 159));
    stream.addCodec(std::make_unique<OpusCodec>("ann", OpusCodec::decoderFlag, &device.manager, nullptr, 0));
    stream.addCodec(std::make_unique<OpusCodec>("bob", OpusCodec::decoderFlag, &device.manager, nullptr, 0));
    EXPECT_EQ(stream.getNumCodecs(), 3);
    // A codec that only encodes is found by findCodec() but is no decoder.
    EXPECT_EQ(stream.findDecoder("encoder"), nullptr);
    ASSERT_NE(stream.findCodec("encoder"), nullptr);
    // Packets for a name without a decoder, whether it only encodes or is unknown, must be
    // ignored.
    stream.pushPacket("encoder", MemoryBlock(low[0]));
    stream.pushPacket("carol", MemoryBlock(low[0]));

    // The stream owns the codecs, so these pointers are good only until the codec is removed; bob
    // is not touched after removeCodec() below.
    auto* ann = stream.findDecoder("ann");
    auto* bob = stream.findDecoder("bob");
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(bob, nullptr);
    for (size_t i = 0; i < 30 && i < low.size() && i < high.size(); ++i)
    {
        stream.pushPacket("ann", MemoryBlock(low[i]));
        stream.pushPacket("bob", MemoryBlock(high[i]));
    }
    // Nothing here calls decode(): the codecs the stream holds work in the background, so the test
    // has to wait for their audio.
    ASSERT_TRUE(tavesk::test::runLoopUntil(
        [&] { return ann->getNumPlaybackSamples() >= 4 * 960 && bob->getNumPlaybackSamples() >= 4 * 960; }, 3000));

    std::vector<float> left, right;
    for (int call = 0; call < 3; ++call)
    {
        // processBlock() writes its output over the input in channel 0, so the microphone's
        // samples are put in again before each call.
        buffer.copyFrom(0, 0, microphone.data(), 960);
        stream.processBlock(buffer, midi);
        const auto l = channel(buffer, 0), r = channel(buffer, 1);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    EXPECT_EQ(left, right);
    const double lowPower = tavesk::test::powerAt(left, 440, 48000);
    const double highPower = tavesk::test::powerAt(left, 1200, 48000);
    // Neither speaker sends 800 Hz, so it gives the level that the two tones are measured against,
    // and the check does not depend on how loud the sum is.
    const double between = tavesk::test::powerAt(left, 800, 48000);
    EXPECT_GT(lowPower, 100 * between);
    EXPECT_GT(highPower, 100 * between);
    EXPECT_TRUE(tavesk::test::runLoopUntil([&] { return !sent.packets.empty(); }, 2000))
        << "the microphone's blocks reach the encoder";

    stream.removeCodec("bob");
    // Removing an unknown name changes nothing, so the count goes from three to two.
    stream.removeCodec("nobody");
    EXPECT_EQ(stream.getNumCodecs(), 2);
    EXPECT_EQ(stream.findDecoder("bob"), nullptr);
}

TEST(AudioCodecTest, IdleCodecThreadsWaitInsteadOfSpinning)
{
    SyntheticDevice device(48000, 960);
    const auto packets = encodeTone(device.manager, 440.0, 3);
    AudioStream stream;
    for (int i = 0; i < 8; ++i)
    {
        stream.addCodec(
            std::make_unique<OpusCodec>("m" + String(i), OpusCodec::decoderFlag, &device.manager, nullptr, 0));
        // Each has decoded audio waiting, which must not keep its thread busy.
        stream.pushPacket("m" + String(i), MemoryBlock(packets[0]));
    }
    stream.addCodec(std::make_unique<OpusCodec>("encoder", OpusCodec::encoderFlag, &device.manager, nullptr, 159));
    // Gives the threads time to start and to decode their one packet, so that this work is not
    // counted as idle time.
    Thread::sleep(200);

    timespec before {}, after {};
    // This clock adds up the CPU time of all threads in the process, while the sleeping test
    // thread adds almost nothing.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    Thread::sleep(1000);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    // The nanosecond difference can be negative and the sum is still right: from 1.9 s to 2.1 s it
    // is 1 - 0.8 = 0.2. The limit below comes to 0.01 s for each of the nine codecs.
    const double used = (double) (after.tv_sec - before.tv_sec) + (double) (after.tv_nsec - before.tv_nsec) * 1e-9;
    // Nine spinning threads would take several seconds of CPU here; waiting ones almost none.
    EXPECT_LT(used, 0.09) << used << " s of CPU in 1 s";
}
