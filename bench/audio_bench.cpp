// The audio chat's codec against direct libopus calls with the same settings (48000 Hz mono VOIP,
// 20 ms frames) on the same signal: time per frame of each, as a ratio. Then the mixing stream's
// block callback on a 48000 Hz device with the microphone and four members: its duration per block
// and the allocations made in it on the calling thread, counted in malloc, calloc and realloc (which
// operator new comes to as well).
#include "media/AudioStream.h"
#include "media/OpusCodec.h"
#include "media/SyntheticAudioDevice.h"

#include <opus/opus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// Kept per thread, so allocations other threads make while a block is processed are not counted.
// It has a constant initialiser, so the malloc below can read it even in calls made before main.
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

// 2000 frames of 960 samples are 1920000 samples, 40 s of sound at 48000 Hz.
constexpr int frames = 2000, rounds = 5;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Two tones and some noise, like a voice as far as the codec's effort goes.
std::vector<float> signal(int count)
{
    std::vector<float> samples((size_t) count);
    // The fixed seed gives the same noise on every run. The sum stays within 0.3 + 0.2 + 0.025 =
    // 0.525, so nothing clips.
    juce::Random random(1);
    for (int i = 0; i < count; ++i)
        samples[(size_t) i] =
            (float) (0.3 * std::sin(2 * M_PI * 220 * i / 48000.0) + 0.2 * std::sin(2 * M_PI * 1330 * i / 48000.0)
                     + 0.05 * (random.nextFloat() - 0.5f));
    return samples;
}
} // namespace

// The C library's own entry points, which the counting ones below hand on to.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);

// Defining malloc, calloc and realloc here replaces the C library's for the whole program. Handing
// on to the __libc_ names avoids endless recursion, and since the blocks still come from the C
// library's heap, free needs no counterpart. Nothing in these functions may allocate.
extern "C" void* malloc(std::size_t size) noexcept
{
    if (counting)
        ++allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept
{
    if (counting)
        ++allocations;
    return __libc_calloc(count, size);
}
// A call counts once, whether the block grows in place or moves.
extern "C" void* realloc(void* p, std::size_t size) noexcept
{
    if (counting)
        ++allocations;
    return __libc_realloc(p, size);
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    ::setenv("TAVESK_AUDIO_TONE", "0", 1);
    juce::AudioDeviceManager manager;
    // Added before initialise, because the manager creates the platform's own device types only
    // when it has none yet.
    manager.addAudioDeviceType(std::make_unique<tavesk::SyntheticAudioDeviceType>());
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = 48000;
    setup.bufferSize = 960;
    manager.initialise(1, 2, nullptr, false, {}, &setup);

    const auto input = signal(tavesk::OpusCodec::frameSamples * frames);
    std::vector<std::vector<unsigned char>> packets;
    // Each holds the lowest per-frame time of the five rounds, the one least disturbed by other
    // load; 1e30 gives way to the first round's result.
    double oursEncode = 1e30, directEncode = 1e30, oursDecode = 1e30, directDecode = 1e30;
    for (int round = 0; round < rounds; ++round)
    {
        {
            int error = 0;
            auto* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
            std::vector<unsigned char> block(tavesk::OpusCodec::maxPacketBytes);
            // Emptied each round, so the decoders below get exactly this round's 2000 packets, and
            // the last round's stay for the callback part.
            packets.clear();
            const auto start = Clock::now();
            for (int f = 0; f < frames; ++f)
            {
                const int n = opus_encode_float(encoder, input.data() + f * 960, 960, block.data(), (int) block.size());
                packets.emplace_back(block.begin(), block.begin() + n);
            }
            directEncode = std::min(directEncode, msSince(start) / frames);
            opus_encoder_destroy(encoder);
        }
        {
            tavesk::OpusCodec codec("encoder", tavesk::OpusCodec::encoderFlag, &manager, nullptr, 159);
            const auto start = Clock::now();
            for (int f = 0; f < frames; ++f)
                codec.encode(input.data() + f * 960);
            oursEncode = std::min(oursEncode, msSince(start) / frames);
        }
        {
            int error = 0;
            auto* decoder = opus_decoder_create(48000, 1, &error);
            std::vector<float> out(960);
            const auto start = Clock::now();
            int decoded = 0;
            for (const auto& packet : packets)
                decoded += opus_decode_float(decoder, packet.data(), (int) packet.size(), out.data(), 960, 0);
            directDecode = std::min(directDecode, msSince(start) / frames);
            opus_decoder_destroy(decoder);
            if (decoded != frames * 960)
                std::printf("libopus decoded %d samples of %d\n", decoded, frames * 960);
        }
        {
            tavesk::OpusCodec codec("ann", tavesk::OpusCodec::decoderFlag, &manager, nullptr, 0);
            std::vector<float> out(960);
            double total = 0.0;
            for (const auto& packet : packets)
            {
                // The packet is copied before the clock starts, and mixPlayback runs after it has
                // stopped, so only queueing and decoding are timed.
                juce::MemoryBlock block(packet.data(), packet.size());
                const auto start = Clock::now();
                codec.pushPacket(std::move(block));
                codec.decode();
                total += msSince(start);
                codec.mixPlayback(out.data(), 960);
            }
            oursDecode = std::min(oursDecode, total / frames);
        }
    }
    // For example, 0.10 ms for libopus against 0.08 ms for ours gives a ratio of 1.25.
    std::printf("encode: ratio %.3f (libopus's time / ours; above 1: ours faster): %.4f ms against %.4f ms per 20 ms "
                "frame\n",
                directEncode / oursEncode, oursEncode, directEncode);
    std::printf("decode: ratio %.3f (libopus's time / ours; above 1: ours faster): %.4f ms against %.4f ms per 20 ms "
                "frame; ours includes the packet queue\n",
                directDecode / oursDecode, oursDecode, directDecode);

    // The block callback with the microphone and four members speaking.
    tavesk::AudioStream stream;
    stream.prepareToPlay(48000, 960);
    // The codecs hold a pointer to manager; stream is declared after it and so is destroyed first.
    stream.addCodec(
        std::make_unique<tavesk::OpusCodec>("encoder", tavesk::OpusCodec::encoderFlag, &manager, nullptr, 159));
    for (int m = 0; m < 4; ++m)
        stream.addCodec(std::make_unique<tavesk::OpusCodec>("m" + juce::String(m), tavesk::OpusCodec::decoderFlag,
                                                            &manager, nullptr, 0));
    juce::AudioBuffer<float> buffer(2, 960);
    juce::MidiBuffer midi;
    std::vector<double> durations;
    long made = 0;
    for (int b = 0; b < 1000; ++b)
    {
        // All four members get the same packet, addressed by the names given to addCodec. The
        // copies and strings made here allocate, so this must stay outside the counted stretch.
        for (int m = 0; m < 4; ++m)
            stream.pushPacket("m" + juce::String(m),
                              juce::MemoryBlock(packets[(size_t) b].data(), packets[(size_t) b].size()));
        // Every 50th block waits 5 ms, and the others only yield, which gives other threads a
        // chance to run between blocks.
        juce::Thread::sleep(b % 50 == 0 ? 5 : 0);
        // Only channel 0 is refilled with microphone signal; channel 1 keeps what the previous
        // block left in it.
        buffer.copyFrom(0, 0, input.data() + (b % frames) * 960, 960);
        allocations = 0;
        counting = true;
        const auto start = Clock::now();
        stream.processBlock(buffer, midi);
        const double took = msSince(start);
        // Counting stops before push_back, whose growth of the vector would otherwise be counted
        // as the callback's.
        counting = false;
        durations.push_back(took);
        made += allocations.load();
    }
    // Of 1000 sorted values, index 500 is the upper of the middle two and index 990 has nine above
    // it.
    std::sort(durations.begin(), durations.end());
    std::printf("callback: %.4f ms median, %.4f ms at the 99th percentile, %.4f ms at most per 960-sample block "
                "(20 ms); %ld allocations in 1000 blocks\n",
                durations[500], durations[990], durations.back(), made);
    manager.closeAudioDevice();
    // One allocation in any block makes the run fail; the timings never affect the exit status.
    return made == 0 ? 0 : 1;
}
