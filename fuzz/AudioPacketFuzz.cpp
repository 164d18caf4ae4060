// Members' "Audio" events: a payload, or a JSON array of them in turn, each read as the session
// reads it and its packet decoded by a member's decoder and played, on a device at the wire's
// rate and on one at 44100 Hz (the decoded audio is converted).
#include "SessionPayloads.h"

#include "media/OpusCodec.h"
#include "media/SyntheticAudioDevice.h"
#include "session/SessionAudio.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// A synthetic sound card open at the rate, its microphone silent; nothing plays from it.
std::unique_ptr<juce::AudioDeviceManager> openDevice(double rate, int blockSize)
{
    ::setenv("TAVESK_AUDIO_RATES", juce::String(rate).toRawUTF8(), 1);
    ::setenv("TAVESK_AUDIO_TONE", "0", 1);
    auto manager = std::make_unique<juce::AudioDeviceManager>();
    manager->addAudioDeviceType(std::make_unique<tavesk::SyntheticAudioDeviceType>());
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = rate;
    setup.bufferSize = blockSize;
    manager->initialise(1, 2, nullptr, false, {}, &setup);
    return manager;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto wireRated = openDevice(48000.0, 960);
    static const auto converted = openDevice(44100.0, 882);

    const auto payloads = sessionPayloads(data, size);

    for (auto* device : { wireRated.get(), converted.get() })
    {
        tavesk::OpusCodec decoder("ann", tavesk::OpusCodec::decoderFlag, device, nullptr, 0);
        if (!decoder.hasDecoder())
            std::abort();
        std::vector<float> block((size_t) decoder.getBlockSize());
        for (const auto& payload : payloads)
        {
            const auto event = tavesk::serverevents::readAudio(payload);
            if (!event.has_value() || event->kind != tavesk::serverevents::Audio::packet)
                continue;
            auto bytes = tavesk::SessionAudio::decodeAudioPacket(event->buf);
            if (bytes.getSize() == 0)
                continue;
            decoder.pushPacket(std::move(bytes));
            decoder.decode();
            decoder.mixPlayback(block.data(), (int) block.size());
        }
    }
    return 0;
}
