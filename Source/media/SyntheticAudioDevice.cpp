/*
 * Simulates a sound card in software. open() sizes the buffers and starts a clock thread; once per
 * block period that thread generates a microphone block, passes it with two cleared output buffers
 * to the registered callback, and appends the left output to a capture of limited length. start()
 * and stop() only install and remove the callback under m_callbackLock, while the clock runs on
 * from open() to close(). close() ends the thread before it writes the capture to disk.
 */
#include "media/SyntheticAudioDevice.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "core/Namespace.h"

#include <cmath>
#include <cstdlib>

namespace tavesk
{
namespace
{
// A variable that is set but empty counts as unset: an empty TAVESK_AUDIO_RATES still gives
// "48000".
String environment(const char* name, const String& fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? String(value) : fallback;
}
} // namespace

bool SyntheticAudioDeviceType::isRequested()
{
    return environment("TAVESK_AUDIO_DEVICE", {}).equalsIgnoreCase("synthetic");
}

// The output name decides when both are given; two empty names also create the device, any other
// name gives null.
AudioIODevice* SyntheticAudioDeviceType::createDevice(const String& outputDeviceName, const String& inputDeviceName)
{
    const auto name = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;
    if (name.isNotEmpty() && name != SyntheticAudioDevice::typeName)
        return nullptr;
    return new SyntheticAudioDevice(SyntheticAudioDevice::typeName);
}

SyntheticAudioDevice::SyntheticAudioDevice(const String& name)
    : AudioIODevice(name, typeName), Thread("synthetic audio device")
{
    // Entries that do not parse to a positive number are skipped: "44100,abc,48000" offers 44100
    // and 48000. The list must not stay empty, because open() falls back to its first entry.
    for (const auto& rate : StringArray::fromTokens(environment("TAVESK_AUDIO_RATES", "48000"), ",", {}))
        if (rate.trim().getDoubleValue() > 0.0)
            m_rates.add(rate.trim().getDoubleValue());
    if (m_rates.isEmpty())
        m_rates.add(48000.0);
    m_toneFrequency = environment("TAVESK_AUDIO_TONE", "440").getDoubleValue();
    m_toneDelayMs = environment("TAVESK_AUDIO_TONE_DELAY_MS", "0").getDoubleValue();
    m_captureFile = environment("TAVESK_AUDIO_CAPTURE", {});
    m_failure = environment("TAVESK_AUDIO_FAIL", {});
}

SyntheticAudioDevice::~SyntheticAudioDevice()
{
    // The thread uses this class's members, so it has to end before they are destroyed.
    close();
}

Array<int> SyntheticAudioDevice::getAvailableBufferSizes()
{
    return { 256, 441, 480, 512, 882, 960, 1024, 1764, 1920, 2048 };
}

String SyntheticAudioDevice::open(const BigInteger& inputChannels, const BigInteger& outputChannels, double sampleRate,
                                  int bufferSizeSamples)
{
    close();
    if (m_failure.isNotEmpty())
        return m_failure;
    // An unsupported rate or block size is replaced, not refused: a request for 500 samples opens
    // with 512. Callers read the real values back from the getters.
    m_sampleRate = m_rates.contains(sampleRate) ? sampleRate : m_rates.getFirst();
    m_bufferSize = getAvailableBufferSizes().contains(bufferSizeSamples) ? bufferSizeSamples : getDefaultBufferSize();
    m_inputs = inputChannels;
    m_inputs.setRange(1, 256, false);
    m_outputs = outputChannels;
    m_outputs.setRange(2, 256, false);
    m_in.assign((size_t) m_bufferSize, 0.0f);
    m_left.assign((size_t) m_bufferSize, 0.0f);
    m_right.assign((size_t) m_bufferSize, 0.0f);
    {
        const ScopedLock sl(m_captureLock);
        // The whole capture is allocated here, 2,880,000 samples at 48000 Hz, so the clock thread
        // only copies into it.
        m_capture.assign((size_t) (m_sampleRate * maxCaptureSeconds), 0.0f);
        m_captured = 0;
    }
    m_phase = 0.0;
    m_samplesPlayed = 0;
    // Zero means "not yet" for both times; run() tests for it to record the first occurrence only.
    m_toneStart = 0.0;
    m_firstSound = 0.0;
    m_open = true;
    // Comes last, since run() reads the rate, block size and buffers without a lock.
    startThread(Priority::high);
    return {};
}

void SyntheticAudioDevice::close()
{
    if (!m_open)
        return;
    stop();
    stopThread(2000);
    m_open = false;
    writeCaptureFile();
}

void SyntheticAudioDevice::start(AudioIODeviceCallback* callback)
{
    if (callback == nullptr || !m_open)
        return;
    // The callback prepares itself before it is installed, so no block can reach it earlier.
    callback->audioDeviceAboutToStart(this);
    const ScopedLock sl(m_callbackLock);
    m_callback = callback;
}

void SyntheticAudioDevice::stop()
{
    AudioIODeviceCallback* old = nullptr;
    {
        // run() holds this lock during the callback, so after the swap no block is in progress and
        // audioDeviceStopped() can follow outside the lock.
        const ScopedLock sl(m_callbackLock);
        std::swap(old, m_callback);
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

void SyntheticAudioDevice::run()
{
    const double blockMs = 1000.0 * m_bufferSize / m_sampleRate;
    const double openedAt = Time::getMillisecondCounterHiRes();
    m_started = openedAt;
    double due = openedAt;
    while (!threadShouldExit())
    {
        const double now = Time::getMillisecondCounterHiRes();
        if (now < due)
        {
            wait(jmax(1, (int) (due - now)));
            continue;
        }
        // Advancing by the exact period (10.67 ms for 512 samples at 48000 Hz) keeps the rounding
        // of wait() from adding up; after a late wake-up, blocks run back to back until the clock
        // has caught up.
        due += blockMs;

        // The microphone: silence for the delay, then the tone.
        const bool toneOn = m_toneFrequency > 0.0 && now - openedAt >= m_toneDelayMs;
        if (toneOn && m_toneStart.load() == 0.0)
        {
            m_toneStart = now;
            m_toneStartWall = Time::currentTimeMillis();
        }
        const double step = MathConstants<double>::twoPi * m_toneFrequency / m_sampleRate;
        for (auto& sample : m_in)
        {
            sample = toneOn ? (float) (0.5 * std::sin(m_phase)) : 0.0f;
            // The phase carries over between blocks, so the sine has no jump at their edges.
            if (toneOn)
                m_phase = std::fmod(m_phase + step, MathConstants<double>::twoPi);
        }

        const float* inputs[] = { m_in.data() };
        float* outputs[] = { m_left.data(), m_right.data() };
        std::fill(m_left.begin(), m_left.end(), 0.0f);
        std::fill(m_right.begin(), m_right.end(), 0.0f);
        {
            const ScopedLock sl(m_callbackLock);
            if (m_callback != nullptr)
                m_callback->audioDeviceIOCallbackWithContext(inputs, 1, outputs, 2, m_bufferSize, {});
        }

        const ScopedLock sl(m_captureLock);
        // Becomes 0 once the capture is full: blocks are still played but no longer kept.
        const size_t count = jmin((size_t) m_bufferSize, m_capture.size() - m_captured);
        std::copy(m_left.begin(), m_left.begin() + (ptrdiff_t) count, m_capture.begin() + (ptrdiff_t) m_captured);
        if (m_firstSound.load() == 0.0)
            for (size_t i = 0; i < count; ++i)
                if (std::abs(m_left[i]) > 0.05f)
                {
                    // Adds the sample's place in the block: sample 256 at 48000 Hz lies 5.33 ms
                    // after its start.
                    m_firstSound = now + 1000.0 * (double) i / m_sampleRate;
                    m_firstSoundWall = Time::currentTimeMillis();
                    break;
                }
        m_captured += count;
        m_samplesPlayed += m_bufferSize;
    }
}

std::vector<float> SyntheticAudioDevice::copyCapture() const
{
    const ScopedLock sl(m_captureLock);
    return { m_capture.begin(), m_capture.begin() + (ptrdiff_t) m_captured };
}

void SyntheticAudioDevice::writeCaptureFile() const
{
    // A device that is opened again at another block size closes first: that short capture
    // would replace the one that counts.
    const auto samples = copyCapture();
    if (m_captureFile.isEmpty() || samples.empty())
        return;
    const File file(m_captureFile);
    // FileOutputStream appends to an existing file, so the old one goes first.
    file.deleteFile();
    WavAudioFormat wav;
    std::unique_ptr<AudioFormatWriter> writer(
        wav.createWriterFor(new FileOutputStream(file), m_sampleRate, 1, 32, {}, 0));
    if (writer != nullptr)
    {
        const float* channels[] = { samples.data() };
        writer->writeFromFloatArrays(channels, 1, (int) samples.size());
    }
    DynamicObject::Ptr times = new DynamicObject();
    times->setProperty("rate", m_sampleRate);
    times->setProperty("buffer", m_bufferSize);
    // Wall-clock times, unlike the getters, which use the high-resolution counter.
    times->setProperty("toneStart", (int64) m_toneStartWall.load());
    times->setProperty("firstSound", (int64) m_firstSoundWall.load());
    File(m_captureFile + ".json").replaceWithText(JSON::toString(var(times.get())));
}
} // namespace tavesk
