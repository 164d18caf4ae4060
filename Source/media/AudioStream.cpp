/*
 * Passes each audio block through the codecs: the input's first channel goes to the encoders, the
 * buffer is cleared, and the decoders' mono output is added to each channel. addCodec and
 * removeCodec edit the list under the callback lock but start and stop the codec threads outside
 * it. Codecs are looked up by their thread name.
 */
#include "media/AudioStream.h"

#include "core/DiagnosticLog.h"

namespace tavesk
{
namespace
{
// Covers the largest block a device is likely to deliver before prepareToPlay has said more.
constexpr int defaultMonoSize = 8192;
} // namespace

AudioStream::AudioStream()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", AudioChannelSet::mono(), true)
                         .withOutput("Output", AudioChannelSet::stereo(), true)),
      m_mono(defaultMonoSize)
{
}

AudioStream::~AudioStream()
{
    // The threads are all stopped before the first codec is deleted; deletion then runs from the
    // last to the first.
    stopCodecs();
    while (!m_codecs.empty())
        m_codecs.pop_back();
}

OpusCodec* AudioStream::findCodec(const String& name) const
{
    for (const auto& codec : m_codecs)
        if (codec->getThreadName() == name)
            return codec.get();
    return nullptr;
}

OpusCodec* AudioStream::findDecoder(const String& name) const
{
    for (const auto& codec : m_codecs)
        if ((codec->getFlags() & OpusCodec::decoderFlag) != 0 && codec->getThreadName() == name)
            return codec.get();
    return nullptr;
}

OpusCodec* AudioStream::getCodec(int index) const noexcept
{
    return isPositiveAndBelow(index, (int) m_codecs.size()) ? m_codecs[(size_t) index].get() : nullptr;
}

void AudioStream::addCodec(std::unique_ptr<OpusCodec> codec)
{
    if (codec == nullptr)
        return;
    // Kept because the move below empties the unique_ptr.
    auto* started = codec.get();
    {
        const ScopedLock sl(getCallbackLock());
        m_codecs.push_back(std::move(codec));
    }
    started->startThread();
}

void AudioStream::removeCodec(OpusCodec* codec)
{
    auto found = std::find_if(m_codecs.begin(), m_codecs.end(), [codec](const auto& c) { return c.get() == codec; });
    if (found == m_codecs.end())
        return;
    codec->stopThread(2000);
    // Declared outside the lock's scope, so the codec is destroyed after the lock is released and
    // the audio thread does not wait for that.
    std::unique_ptr<OpusCodec> removed;
    {
        const ScopedLock sl(getCallbackLock());
        removed = std::move(*found);
        m_codecs.erase(found);
    }
}

void AudioStream::removeCodec(const String& name)
{
    // An unknown name passes null on, which matches no entry because addCodec refuses null.
    removeCodec(findCodec(name));
}

void AudioStream::pushPacket(const String& name, MemoryBlock&& packet)
{
    if (auto* codec = findDecoder(name); codec != nullptr && codec->hasDecoder())
        codec->pushPacket(std::move(packet));
}

void AudioStream::stopCodecs()
{
    for (auto& codec : m_codecs)
        codec->stopThread(2000);
}

// The buffer only grows: a maximum of 4096 leaves the initial 8192, while 16384 enlarges it.
void AudioStream::prepareToPlay(double, int maximumExpectedSamplesPerBlock)
{
    if (isDebugLogging())
        debugLog("AudioStream::prepareToPlay");
    // The player calls this before the first block and with its callback lock held.
    if (maximumExpectedSamplesPerBlock > (int) m_mono.size())
        m_mono.resize((size_t) maximumExpectedSamplesPerBlock);
}

void AudioStream::processBlock(AudioBuffer<float>& block, MidiBuffer&)
{
    const int length = block.getNumSamples();
    const int channels = block.getNumChannels();
    if (channels > 0)
        for (auto& codec : m_codecs)
            if (codec->hasEncoder())
                codec->writeInput(block.getReadPointer(0), length);

    // Input and output share this buffer, so the encoders must have read the microphone before it
    // is cleared.
    block.clear();
    const int chunk = (int) m_mono.size();
    for (auto& codec : m_codecs)
    {
        if (!codec->hasDecoder())
            continue;
        // A block longer than the scratch buffer is mixed in pieces, with no allocation: 20000
        // samples at 8192 give 8192, 8192 and 3616.
        for (int offset = 0; offset < length; offset += chunk)
        {
            const int count = jmin(chunk, length - offset);
            if (!codec->mixPlayback(m_mono.data(), count))
                continue;
            for (int channel = 0; channel < channels; ++channel)
                block.addFrom(channel, offset, m_mono.data(), count);
        }
    }
}
} // namespace tavesk
