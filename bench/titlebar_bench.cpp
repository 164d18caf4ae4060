// The main window's title-bar repaint with all eleven status icons shown: the icons rendered once
// per size and tint (as the program paints) against parsed, rendered and tinted on every paint.
#include "ui/TitleBarStatusIcons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>

namespace
{
// The title bar of a 1024-wide main window on a display of scale 1: 29 high, s = 29.6.
constexpr int width = 1024, height = 29, unit = height / 5;
constexpr float s = 29.6f;
constexpr int allStatusBits = 0xffe;

double microsecondsPerRepaint(tavesk::TitleBarStatusIcons& icons, int repaints)
{
    juce::Image bar(juce::Image::ARGB, width, height, true);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repaints; ++i)
    {
        juce::Graphics g(bar);
        g.fillAll(juce::Colour(0xff808080));
        icons.draw(g, allStatusBits, s, height, unit, juce::Colours::white);
        g.setColour(juce::Colours::white);
        g.setFont((float) height * 0.6f);
        g.drawText("Tavesk", 0, 0, width, height, juce::Justification::centred, true);
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / repaints;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    tavesk::TitleBarStatusIcons cached(true), uncached(false);
    // Warm both up (fonts, the first render of the cached icons), then three rounds each in turn.
    microsecondsPerRepaint(cached, 5);
    microsecondsPerRepaint(uncached, 5);
    double withCache = 1.0e300, withoutCache = 1.0e300;
    for (int round = 0; round < 3; ++round)
    {
        withCache = std::min(withCache, microsecondsPerRepaint(cached, 400));
        withoutCache = std::min(withoutCache, microsecondsPerRepaint(uncached, 40));
    }
    const auto ratio = withoutCache / withCache;
    std::printf("ratio (without cache / with cache): %.1fx%s\n", ratio, ratio >= 10.0 ? "" : "  (below 10x)");
    std::printf("  with the cache:    %8.1f us a repaint (icons drawn from images kept per size and tint)\n",
                withCache);
    std::printf("  without the cache: %8.1f us a repaint (each icon parsed, rendered and tinted)\n", withoutCache);
    return 0;
}
