#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>
#include "core/Namespace.h"

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace tavesk
{
/** The lip-sync delays that the encoder reads for each packet: the own camera's frame interval,
    published by the message thread whenever it may have changed. */
struct LipSync
{
    std::atomic<int> cameraFrameIntervalMs { 0 };
};

/** A fixed-size queue of mono samples between exactly one writing and one reading thread. Neither
    side allocates, locks or waits; what does not fit is dropped. */
class SampleFifo
{
public:
    explicit SampleFifo(int capacity);

    int getNumReady() const noexcept { return m_fifo.getNumReady(); }
    int getFreeSpace() const noexcept { return m_fifo.getFreeSpace(); }
    /** Writes as many of the samples as fit; returns how many. */
    int write(const float* samples, int count) noexcept;
    /** Reads exactly count samples when that many are ready; returns whether it did. */
    bool read(float* destination, int count) noexcept;
    /** Drops the oldest samples (reading side only). */
    void skip(int count) noexcept;
    /** Writing side: where count samples can be written in one piece, or null when that much
        free space is not in one piece; commitWrite(count) then queues what was written there. */
    float* writePointer(int count) noexcept;
    void commitWrite(int count) noexcept;

private:
    AbstractFifo m_fifo;
    std::vector<float> m_samples;
};

/** The number of samples a block of count samples becomes at another rate: rounded, halves away
    from zero. */
int resampledLength(int count, double sourceRate, double targetRate) noexcept;

/** Resamples the mono samples with the framework's four-point Lagrange interpolation, continuing
    from the state the previous block left; scratch must hold count + 1 samples and output
    resampledLength(count, ...) samples. Returns the number written. Allocates nothing. */
int resampleInto(const float* source, int count, double sourceRate, double targetRate, LagrangeInterpolator& state,
                 float* scratch, float* output) noexcept;

/** One participant of the audio chat on a thread of its own: the local microphone's encoder
    ("encoder", flags 1) or a remote member's decoder (named after the member, flags 2). On the wire
    audio is Opus at 48000 Hz mono, VOIP, in 20 ms frames; the device may run at another rate and
    the codec converts.

    Threads: the audio device thread writes microphone samples (writeInput) and takes the decoded
    samples (mixPlayback); the message thread queues received packets (pushPacket); the codec thread
    (run) encodes and decodes, and waits while there is nothing to do. None of the device thread's
    calls allocates or waits. Encoded packets are posted to the listener as VQMessage {messageId,
    param1 size, data1 a MemoryBlock}; a destroyed encoder posts {messageId} without data once.

    The rate, block size and latency are read from the device manager's current device when the
    codec is made and never change: a device change needs new codecs. Without a device the codec
    has neither encoder nor decoder and does nothing. */
class OpusCodec : public Thread
{
public:
    enum Flags
    {
        encoderFlag = 1,
        decoderFlag = 2
    };
    static constexpr int wireRate = 48000;
    static constexpr int frameSamples = 960;
    static constexpr int maxPacketBytes = 3828;
    // Received packets waiting to be decoded: one second; older ones are dropped beyond it.
    static constexpr int maxQueuedPackets = 50;
    // Decoded audio held in hand beyond the block being played: three frames, then the oldest
    // goes, so a late packet is bridged and a burst does not build up delay.
    static constexpr int maxBacklogFrames = 3;

    OpusCodec(const String& name, int flags, AudioDeviceManager* deviceManager, MessageListener* listener,
              int messageId, const LipSync* lipSync = nullptr);
    ~OpusCodec() override;

    void run() override;

    bool hasEncoder() const noexcept { return m_encoder != nullptr; }
    bool hasDecoder() const noexcept { return m_decoder != nullptr; }
    double getSampleRate() const noexcept { return m_sampleRate; }
    int getBlockSize() const noexcept { return m_blockSize; }
    int getFlags() const noexcept { return m_flags; }
    /** (input latency + buffer size) in milliseconds of the device at construction; 0 without one. */
    int getLatencyMs() const noexcept { return m_latencyMs; }

    /** Message thread: queues a received packet for decoding; nothing without a decoder. */
    void pushPacket(MemoryBlock&& packet);
    int getNumQueuedPackets() const;

    /** Audio device thread: the microphone's samples at the device rate, converted to 48000 Hz
        and queued for encoding; nothing without an encoder. */
    void writeInput(const float* samples, int count) noexcept;

    /** Audio device thread: count samples of this member's audio into output (which it
        overwrites). Playing starts once more than a block is in hand; a block that is late is
        bridged once by the previous block, then by silence. Returns false when nothing was
        written (output then holds silence). */
    bool mixPlayback(float* output, int count) noexcept;

    /** Codec thread (tests call them directly on a codec whose thread is not running): encodes one
        frame of 960 samples at 48000 Hz; decodes the oldest queued packet into playback samples. */
    void encode(const float* frame);
    void decode();
    /** Whether the input queue holds more than one frame; then takes one frame from it. */
    bool pullFrame(float* frame) noexcept;
    int getNumInputSamples() const noexcept { return m_input->getNumReady(); }
    int getNumPlaybackSamples() const noexcept { return m_playback->getNumReady(); }

private:
    const int m_flags;
    AudioDeviceManager* const m_deviceManager;
    MessageListener* const m_listener;
    const int m_messageId;
    const LipSync* const m_lipSync;
    double m_sampleRate = 0.0;
    int m_blockSize = 0;
    int m_latencyMs = 0;
    OpusEncoder* m_encoder = nullptr;
    OpusDecoder* m_decoder = nullptr;

    LagrangeInterpolator m_decodeResampler;
    LagrangeInterpolator m_encodeResampler;
    std::unique_ptr<SampleFifo> m_input;
    std::unique_ptr<SampleFifo> m_playback;
    mutable CriticalSection m_packetLock;
    std::deque<MemoryBlock> m_packets;

    // Work buffers, sized once: the device thread's conversion, and the codec thread's frames.
    std::vector<float> m_inputScratch, m_inputConverted;
    std::vector<float> m_frame, m_decodeScratch, m_decodeConverted;
    std::vector<unsigned char> m_packetBuffer;
    // The device thread's playback state.
    std::vector<float> m_lastBlock;
    int m_lastBlockLength = 0;
    bool m_playing = false;

    JUCE_DECLARE_NON_COPYABLE(OpusCodec)
};
} // namespace tavesk
