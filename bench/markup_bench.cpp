// The page picture members share: its WebP encoding at 1920 x 1080 (quality 75, from the
// picture's 32-bit pixels), against one raw WebPEncodeBGRA call with the same settings on the
// same pixels, in one run. Rounds alternate between the two so the machine's load weighs on both
// alike; the ratio is of the medians.
#include "markup/DrawController.h"

#include <juce_events/juce_events.h>

#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
constexpr int width = 1920, height = 1080, rounds = 15;

// Text-like content: lines of dark glyph marks on white, a coloured band and a photo-like ramp,
// which is what page pictures hold.
juce::Image pagePicture()
{
    juce::Image picture(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    juce::Graphics g(picture);
    g.fillAll(juce::Colours::white);
    juce::Random random(26);
    for (int y = 40; y < height - 300; y += 22)
        for (int x = 60; x < width - 60; x += 9 + random.nextInt(5))
            if (random.nextInt(7) != 0)
                g.fillRect(juce::Rectangle<int>(x, y, 6, 12).withTrimmedTop(random.nextInt(4)));
    g.setGradientFill(juce::ColourGradient(juce::Colours::darkblue, 0.0f, (float) height - 300.0f,
                                           juce::Colours::orange, (float) width, (float) height, false));
    g.fillRect(0, height - 300, width, 300);
    g.setColour(juce::Colour(0xff3cb44b));
    g.fillRect(0, 0, width, 30);
    return picture;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F>
double millisecondsOf(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto picture = pagePicture();
    std::vector<double> ours, raw;
    size_t ourBytes = 0, rawBytes = 0;
    for (int round = 0; round < rounds; ++round)
    {
        ours.push_back(millisecondsOf(
            [&] {
                ourBytes =
                    tavesk::DrawController::encodePicture(picture, tavesk::DrawController::pictureQuality).getSize();
            }));
        raw.push_back(millisecondsOf(
            [&]
            {
                const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readOnly);
                uint8_t* output = nullptr;
                rawBytes = WebPEncodeBGRA(pixels.data, width, height, pixels.lineStride, 75.0f, &output);
                WebPFree(output);
            }));
    }
    const double ourMs = median(ours), rawMs = median(raw);
    std::printf("page picture WebP encode 1920x1080 q75: ratio %.2f (the raw WebPEncodeBGRA time / ours; above 1: ours "
                "faster)\n",
                rawMs / ourMs);
    std::printf("  ours %.1f ms (%zu bytes), raw libwebp %.1f ms (%zu bytes), median of %d rounds\n", ourMs, ourBytes,
                rawMs, rawBytes, rounds);
    return 0;
}
