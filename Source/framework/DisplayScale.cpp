#include "framework/DisplayScale.h"

namespace juce
{
float getTextHeight(const Displays::Display& display)
{
    return messageFontHeightAtScaleOne * (float) display.scale;
}

const Displays::Display* getMainDisplay(const Array<Displays::Display>& displays)
{
    for (const auto& display : displays)
        if (display.isMain)
            return &display;

    return displays.isEmpty() ? nullptr : &displays.getReference(0);
}

float getWindowScale(const ComponentPeer* peer)
{
    return peer != nullptr ? (float) peer->getPlatformScaleFactor() : 1.0f;
}
} // namespace juce
