#pragma once

// Test signals for the audio path: tones in, and the strongest frequency of what came out.
#include <cmath>
#include <vector>

namespace tavesk::test
{
inline std::vector<float> tone(double frequency, double rate, int count, double amplitude = 0.5, int start = 0)
{
    std::vector<float> samples((size_t) count);
    for (int i = 0; i < count; ++i)
        samples[(size_t) i] = (float) (amplitude * std::sin(2.0 * M_PI * frequency * (start + i) / rate));
    return samples;
}

// The power of one frequency in the samples (Goertzel, Hann window).
inline double powerAt(const std::vector<float>& samples, double frequency, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    const size_t n = samples.size();
    for (size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * (double) i / (double) (n - 1));
        const double s = samples[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The strongest frequency between 50 Hz and 4 kHz, to 5 Hz.
inline double peakFrequency(const std::vector<float>& samples, double rate)
{
    double best = 0.0, bestPower = -1.0;
    for (double f = 50.0; f <= 4000.0; f += 5.0)
        if (const double p = powerAt(samples, f, rate); p > bestPower)
        {
            bestPower = p;
            best = f;
        }
    return best;
}

inline double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += (double) s * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / (double) samples.size());
}
} // namespace tavesk::test
