#include "media/OpusCodec.h"

#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/VQMessage.h"

#include <opus/opus.h>

#include <cmath>

namespace tavesk
{
namespace
{
// The device thread converts at most this many samples at a time; larger blocks go in parts.
constexpr int maxChunk = 8192;
constexpr int inputCapacity = OpusCodec::wireRate; // one second at 48000 Hz
} // namespace

SampleFifo::SampleFifo(int capacity) : m_fifo(capacity + 1), m_samples((size_t) capacity + 1) {}

int SampleFifo::write(const float* samples, int count) noexcept
{
    const auto scope = m_fifo.write(jmin(count, m_fifo.getFreeSpace()));
    if (scope.blockSize1 > 0)
        std::copy(samples, samples + scope.blockSize1, m_samples.data() + scope.startIndex1);
    if (scope.blockSize2 > 0)
        std::copy(samples + scope.blockSize1, samples + scope.blockSize1 + scope.blockSize2,
                  m_samples.data() + scope.startIndex2);
    return scope.blockSize1 + scope.blockSize2;
}

bool SampleFifo::read(float* destination, int count) noexcept
{
    if (count <= 0 || m_fifo.getNumReady() < count)
        return false;
    const auto scope = m_fifo.read(count);
    if (scope.blockSize1 > 0)
        std::copy(m_samples.data() + scope.startIndex1, m_samples.data() + scope.startIndex1 + scope.blockSize1,
                  destination);
    if (scope.blockSize2 > 0)
        std::copy(m_samples.data() + scope.startIndex2, m_samples.data() + scope.startIndex2 + scope.blockSize2,
                  destination + scope.blockSize1);
    return true;
}

void SampleFifo::skip(int count) noexcept
{
    m_fifo.finishedRead(jlimit(0, m_fifo.getNumReady(), count));
}

float* SampleFifo::writePointer(int count) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    m_fifo.prepareToWrite(count, start1, size1, start2, size2);
    return count > 0 && size1 == count ? m_samples.data() + start1 : nullptr;
}

void SampleFifo::commitWrite(int count) noexcept
{
    m_fifo.finishedWrite(count);
}

int resampledLength(int count, double sourceRate, double targetRate) noexcept
{
    if (sourceRate <= 0.0)
        return 0;
    return (int) std::round(targetRate / sourceRate * count);
}

int resampleInto(const float* source, int count, double sourceRate, double targetRate, LagrangeInterpolator& state,
                 float* scratch, float* output) noexcept
{
    const int length = resampledLength(count, sourceRate, targetRate);
    if (count <= 0 || length <= 0)
        return 0;
    // The interpolator may look one sample past the block: it sees the last one again.
    std::copy(source, source + count, scratch);
    scratch[count] = source[count - 1];
    state.process(sourceRate / targetRate, scratch, output, length);
    return length;
}

OpusCodec::OpusCodec(const String& name, int flags, AudioDeviceManager* deviceManager, MessageListener* listener,
                     int messageId, const LipSync* lipSync)
    : Thread(name),
      m_flags(flags),
      m_deviceManager(deviceManager),
      m_listener(listener),
      m_messageId(messageId),
      m_lipSync(lipSync),
      m_input(std::make_unique<SampleFifo>(inputCapacity)),
      m_playback(std::make_unique<SampleFifo>(1))
{
    auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
        return;

    m_sampleRate = device->getCurrentSampleRate();
    m_blockSize = device->getCurrentBufferSizeSamples();
    if (const int rate = (int) m_sampleRate; rate > 0)
        m_latencyMs = (device->getInputLatencyInSamples() + m_blockSize) * 1000 / rate;
    if (m_sampleRate <= 0.0 || m_blockSize <= 0)
        return;

    int error = OPUS_OK;
    if ((flags & encoderFlag) != 0)
    {
        m_encoder = opus_encoder_create(wireRate, 1, OPUS_APPLICATION_VOIP, &error);
        if (error != OPUS_OK)
            m_encoder = nullptr;
        m_inputScratch.resize(maxChunk + 1);
        m_inputConverted.resize((size_t) resampledLength(maxChunk, m_sampleRate, wireRate) + 1);
        m_frame.resize(frameSamples);
        m_packetBuffer.resize(maxPacketBytes);
    }
    if ((flags & decoderFlag) != 0)
    {
        m_decoder = opus_decoder_create(wireRate, 1, &error);
        if (error != OPUS_OK)
            m_decoder = nullptr;
        const int converted = resampledLength(frameSamples, wireRate, m_sampleRate);
        m_frame.resize(frameSamples);
        m_decodeScratch.resize(frameSamples + 1);
        m_decodeConverted.resize((size_t) converted + 1);
        // A second of audio: the device thread, not the queue's size, bounds what is kept, so the
        // newest audio is never the part that is lost.
        m_playback = std::make_unique<SampleFifo>(m_blockSize + (int) m_sampleRate);
        m_lastBlock.resize((size_t) jmax(m_blockSize, maxChunk));
    }
}

OpusCodec::~OpusCodec()
{
    stopThread(2000);
    if (m_encoder != nullptr)
    {
        opus_encoder_destroy(m_encoder);
        // The listener turns this into the event that says the microphone stopped.
        if (m_listener != nullptr)
            m_listener->postMessage(new VQMessage(m_messageId, 0, 0, nullptr, nullptr));
    }
    if (m_decoder != nullptr)
        opus_decoder_destroy(m_decoder);
}

void OpusCodec::run()
{
    while ((m_encoder != nullptr || m_decoder != nullptr) && !threadShouldExit())
    {
        bool busy = false;
        if (m_encoder != nullptr && pullFrame(m_frame.data()))
        {
            encode(m_frame.data());
            busy = true;
        }
        if (m_decoder != nullptr && getNumQueuedPackets() > 0)
        {
            decode();
            busy = true;
        }
        // The producers wake the thread; the time-out only bounds how late a stop is seen.
        if (!busy)
            wait(50);
    }
}

bool OpusCodec::pullFrame(float* frame) noexcept
{
    // A frame goes out only when more than a frame is queued, which keeps one in hand.
    if (m_input->getNumReady() <= frameSamples)
        return false;
    return m_input->read(frame, frameSamples);
}

void OpusCodec::encode(const float* frame)
{
    if (m_encoder == nullptr)
        return;
    const int result =
        opus_encode_float(m_encoder, frame, frameSamples, m_packetBuffer.data(), (opus_int32) m_packetBuffer.size());
    if (result < 1)
    {
        if (isDebugLogging())
            debugLog("opus_encode_float error: " + String(result) + ", for " + String(frameSamples) + " samples");
        return;
    }
    auto packet = std::make_unique<MemoryBlock>(m_packetBuffer.data(), (size_t) result);
    if (m_listener == nullptr)
        return;

    // Sound and picture leave with the same delay: the camera holds its video back by L - F, the
    // microphone its audio by F - L.
    const int frameInterval = m_lipSync != nullptr ? m_lipSync->cameraFrameIntervalMs.load() : 0;
    if (m_latencyMs < frameInterval)
        new PostDelay(m_listener, m_messageId, frameInterval - m_latencyMs, result, 0, std::move(packet));
    else
        m_listener->postMessage(new VQMessage(m_messageId, result, 0, std::move(packet)));
}

void OpusCodec::pushPacket(MemoryBlock&& packet)
{
    if (m_decoder == nullptr)
        return;
    {
        const ScopedLock sl(m_packetLock);
        if ((int) m_packets.size() >= maxQueuedPackets)
            m_packets.pop_front();
        m_packets.push_back(std::move(packet));
    }
    notify();
}

int OpusCodec::getNumQueuedPackets() const
{
    const ScopedLock sl(m_packetLock);
    return (int) m_packets.size();
}

void OpusCodec::decode()
{
    if (m_decoder == nullptr)
        return;
    MemoryBlock packet;
    {
        const ScopedLock sl(m_packetLock);
        if (m_packets.empty())
            return;
        packet = std::move(m_packets.front());
        m_packets.pop_front();
    }
    // At the wire rate the frame is decoded where the playback queue will hold it, which spares
    // the codec thread a copy and a clearing of every frame. A packet that does not decode plays
    // as silence, and so does what a shorter packet leaves of the frame.
    const bool wireRated = m_sampleRate == wireRate;
    float* const queued = wireRated ? m_playback->writePointer(frameSamples) : nullptr;
    float* const frame = queued != nullptr ? queued : m_frame.data();
    int decoded = 0;
    if (packet.getSize() > 0 && packet.getSize() <= (size_t) maxPacketBytes)
        decoded = jmax(0, opus_decode_float(m_decoder, static_cast<const unsigned char*>(packet.getData()),
                                            (opus_int32) packet.getSize(), frame, frameSamples, 0));
    std::fill(frame + decoded, frame + frameSamples, 0.0f);

    if (queued != nullptr)
        m_playback->commitWrite(frameSamples);
    else if (wireRated)
        m_playback->write(frame, frameSamples);
    else
        m_playback->write(m_decodeConverted.data(),
                          resampleInto(frame, frameSamples, wireRate, m_sampleRate, m_decodeResampler,
                                       m_decodeScratch.data(), m_decodeConverted.data()));
}

void OpusCodec::writeInput(const float* samples, int count) noexcept
{
    if (m_encoder == nullptr || count <= 0)
        return;
    if (m_sampleRate == wireRate)
    {
        m_input->write(samples, count);
    }
    else
    {
        for (int offset = 0; offset < count; offset += maxChunk)
        {
            const int length = resampleInto(samples + offset, jmin(maxChunk, count - offset), m_sampleRate, wireRate,
                                            m_encodeResampler, m_inputScratch.data(), m_inputConverted.data());
            m_input->write(m_inputConverted.data(), length);
        }
    }
    if (m_input->getNumReady() > frameSamples)
        notify();
}

bool OpusCodec::mixPlayback(float* output, int count) noexcept
{
    std::fill(output, output + count, 0.0f);
    if (m_decoder == nullptr || count <= 0)
        return false;

    const int frame = resampledLength(frameSamples, wireRate, m_sampleRate);
    const int ready = m_playback->getNumReady();
    if (ready > count + maxBacklogFrames * frame)
        m_playback->skip(ready - count - frame);

    if (!m_playing && m_playback->getNumReady() > count)
        m_playing = true;
    if (m_playing && m_playback->read(output, count))
    {
        m_lastBlockLength = jmin(count, (int) m_lastBlock.size());
        std::copy(output, output + m_lastBlockLength, m_lastBlock.data());
        return true;
    }

    // Late: the previous block once, then silence until more than a block is in hand again.
    m_playing = false;
    if (m_lastBlockLength == 0)
        return false;
    std::copy(m_lastBlock.data(), m_lastBlock.data() + jmin(count, m_lastBlockLength), output);
    m_lastBlockLength = 0;
    return true;
}
} // namespace tavesk
