#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include "core/Namespace.h"

#include <atomic>
#include <vector>

namespace tavesk
{
/** A stand-in sound card for tests and demonstrations, chosen with the environment variable
    TAVESK_AUDIO_DEVICE=synthetic: its microphone plays a sine tone, and what is played to it is
    kept. Its clock is the system's: a thread of its own calls the callbacks once per block period.

    Environment, read when the device is made:
    - TAVESK_AUDIO_RATES: the sample rates it offers, comma-separated (default 48000);
    - TAVESK_AUDIO_TONE: the tone's frequency in Hz (default 440; 0 is silence);
    - TAVESK_AUDIO_TONE_DELAY_MS: silence before the tone starts (default 0);
    - TAVESK_AUDIO_FAIL: when set, opening fails with this text (a device that cannot be opened);
    - TAVESK_AUDIO_CAPTURE: a file that receives the first output channel as a WAV file when the
      device closes having played something, with the capture's times beside it in the same name plus ".json".

    The kept output (up to 60 s) and its times are read on any thread after the device has
    stopped, or while it runs through copyCapture, which takes a short lock. */
class SyntheticAudioDevice : public AudioIODevice, private Thread
{
public:
    static constexpr const char* typeName = "Synthetic";
    static constexpr int maxCaptureSeconds = 60;

    explicit SyntheticAudioDevice(const String& name);
    ~SyntheticAudioDevice() override;

    StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    StringArray getInputChannelNames() override { return { "Microphone" }; }
    Array<double> getAvailableSampleRates() override { return m_rates; }
    Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }
    String open(const BigInteger& inputChannels, const BigInteger& outputChannels, double sampleRate,
                int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return m_open; }
    void start(AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return m_callback != nullptr; }
    String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return m_bufferSize; }
    double getCurrentSampleRate() override { return m_sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    BigInteger getActiveOutputChannels() const override { return m_outputs; }
    BigInteger getActiveInputChannels() const override { return m_inputs; }
    int getOutputLatencyInSamples() override { return m_bufferSize; }
    int getInputLatencyInSamples() override { return m_bufferSize; }

    /** The first output channel as played so far. */
    std::vector<float> copyCapture() const;
    /** Milliseconds (Time::getMillisecondCounterHiRes) when the tone started and when the output
        first carried sound (a sample above 0.05); 0 until then. */
    double getToneStartTime() const noexcept { return m_toneStart.load(); }
    double getFirstSoundTime() const noexcept { return m_firstSound.load(); }
    /** Milliseconds (the same clock) when its clock last started, that is when it was last opened. */
    double getStartTime() const noexcept { return m_started.load(); }

private:
    void run() override;
    void writeCaptureFile() const;

    Array<double> m_rates;
    double m_toneFrequency = 440.0;
    double m_toneDelayMs = 0.0;
    String m_captureFile;
    String m_failure;

    double m_sampleRate = 48000.0;
    int m_bufferSize = 512;
    BigInteger m_inputs, m_outputs;
    bool m_open = false;
    CriticalSection m_callbackLock;
    AudioIODeviceCallback* m_callback = nullptr;

    double m_phase = 0.0;
    int64 m_samplesPlayed = 0;
    std::atomic<double> m_started { 0.0 }, m_toneStart { 0.0 }, m_firstSound { 0.0 };
    std::atomic<int64> m_toneStartWall { 0 }, m_firstSoundWall { 0 };
    mutable CriticalSection m_captureLock;
    std::vector<float> m_capture;
    size_t m_captured = 0;
    std::vector<float> m_in, m_left, m_right;
};

/** The device type of the synthetic device: one device, named like the type. */
class SyntheticAudioDeviceType : public AudioIODeviceType
{
public:
    SyntheticAudioDeviceType() : AudioIODeviceType(SyntheticAudioDevice::typeName) {}

    /** Whether the environment asks for the synthetic device in place of the system's. */
    static bool isRequested();

    void scanForDevices() override {}
    StringArray getDeviceNames(bool) const override { return { SyntheticAudioDevice::typeName }; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    AudioIODevice* createDevice(const String& outputDeviceName, const String& inputDeviceName) override;
};
} // namespace tavesk
