#include "framework/DisplayScale.h"

namespace juce
{
float getTextHeight(const Displays::Display& display)
{
    return messageFontHeightAtScaleOne * (float) display.scale;
}

const Displays::Display* getMainDisplay(const Displays& displays)
{
    for (const auto& display : displays.displays)
        if (display.isMain)
            return &display;

    return displays.displays.isEmpty() ? nullptr : &displays.displays.getReference(0);
}

float getWindowScale(const ComponentPeer* peer)
{
    return peer != nullptr ? (float) peer->getPlatformScaleFactor() : 1.0f;
}
} // namespace juce
