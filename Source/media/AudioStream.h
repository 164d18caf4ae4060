#pragma once

#include "media/OpusCodec.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include "core/Namespace.h"

#include <memory>
#include <vector>

namespace tavesk
{
/** The audio chat's one processor, played on the open device by an AudioProcessorPlayer: each
    block's first channel (the microphone) goes to every encoding codec, and every decoding codec's
    audio is added into all output channels. It owns the codecs.

    Threads: the message thread adds, removes and finds codecs and queues packets; the audio
    device thread calls prepareToPlay and processBlock. A change of the codec list takes the
    processor's callback lock, which the player holds around every block, and a removed codec's
    thread is stopped before that lock is taken, so the device waits only for the list change.
    processBlock allocates nothing and takes no lock of its own. */
class AudioStream : public AudioProcessor
{
public:
    AudioStream();
    ~AudioStream() override;

    /** The first codec of that name (exact comparison), null when none. */
    OpusCodec* findCodec(const String& name) const;
    /** The first codec of that name with a decoder, so a member's name never reaches the
        microphone's codec. */
    OpusCodec* findDecoder(const String& name) const;
    /** Takes the codec over and starts its thread. */
    void addCodec(std::unique_ptr<OpusCodec> codec);
    /** Stops and deletes the codec, when it is one of this stream's. */
    void removeCodec(OpusCodec* codec);
    /** Stops and deletes the first codec of that name; nothing when none has it. */
    void removeCodec(const String& name);
    int getNumCodecs() const noexcept { return (int) m_codecs.size(); }
    OpusCodec* getCodec(int index) const noexcept;
    /** Queues a received packet for the member's decoder; dropped when there is none. */
    void pushPacket(const String& name, MemoryBlock&& packet);
    /** Stops every codec's thread (each within 2000 ms), before the stream is let go. */
    void stopCodecs();

    // AudioProcessor
    const String getName() const override { return {}; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(AudioBuffer<float>& block, MidiBuffer& midi) override;
    bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const String getProgramName(int) override { return {}; }
    void changeProgramName(int, const String&) override {}
    void getStateInformation(MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    std::vector<std::unique_ptr<OpusCodec>> m_codecs;
    // One member's block before it is added into the output; sized in prepareToPlay.
    std::vector<float> m_mono;

    JUCE_DECLARE_NON_COPYABLE(AudioStream)
};
} // namespace tavesk
