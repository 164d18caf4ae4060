#include "framework/DisplayScale.h"

#include "core/AppServices.h"

#include <cmath>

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

namespace
{
// The configuration's "SQUARESCALING" text; its built-in value while no configuration exists.
String getSquareScalingText()
{
    if (auto* app = AppServices::get())
        if (auto configuration = app->configuration())
            return configuration->getString("SQUARESCALING");

    return "1.0";
}
} // namespace

float getSquareScalingFactor()
{
    const auto factor = getSquareScalingText().getDoubleValue();
    return std::isfinite(factor) ? (float) factor : 0.0f;
}

float getSquareScaling(const Displays::Display& mainDisplay)
{
    return getSquareScalingFactor() * getTextHeight(mainDisplay) * 1.85f;
}

float getSquareScaling()
{
    if (auto* mainDisplay = getMainDisplay(Desktop::getInstance().getDisplays().displays))
        return getSquareScaling(*mainDisplay);

    // No display known (no X server): measure as on a display of scale 1.
    Displays::Display unscaled {};
    unscaled.scale = 1.0;
    return getSquareScaling(unscaled);
}

float getWindowScaling(const Component* component)
{
    auto windowScale = 1.0f;
    if (auto* peer = component != nullptr ? component->getPeer() : nullptr)
        windowScale = getWindowScale(peer);
    else if (auto* app = AppServices::get())
        if (auto* mainWindow = app->getMainWindow(); mainWindow != nullptr && mainWindow->isOnDesktop())
            windowScale = getWindowScale(mainWindow->getPeer());

    return getSquareScaling() * windowScale;
}
} // namespace juce
