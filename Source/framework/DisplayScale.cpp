#include "framework/DisplayScale.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "framework/Monitors.h"

#include <cmath>

namespace tavesk
{
float getTextHeight(const Displays::Display& display)
{
    return messageFontHeightAtScaleOne * framework::getDisplayScale(display);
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
    if (peer == nullptr)
        return 1.0f;
    if (auto* own = dynamic_cast<const framework::WindowScaleSource*>(peer))
        if (const auto scale = own->getOwnWindowScale(); scale > 0.0f)
            return scale;

    // The framework's bounds of a top-level peer are in screen pixels (its own scale is kept at
    // 1.0, framework/Monitors.h); nothing is cached, so a window follows the monitor it is on.
    return framework::getDisplayScaleAt(peer->getBounds().getCentre());
}

namespace
{
// The configuration's "SQUARESCALING" text; its built-in value while no configuration exists.
String getSquareScalingText()
{
    return currentConfiguration()->getString("SQUARESCALING");
}
} // namespace

namespace
{
// The configured factor held to 0.1 ... 10.
double configuredSquareScaling()
{
    const auto text = getSquareScalingText();
    const auto value = text.getDoubleValue();
    // A factor of 1e30 or NaN sized the window's content beyond anything the framework can paint.
    const auto factor = std::isnan(value) ? 1.0 : jlimit(minimumSquareScaling, maximumSquareScaling, value);
    if (factor != value)
    {
        static String lastLogged;
        if (text != lastLogged)
            debugLog("SQUARESCALING \"" + text + "\" taken as " + String(factor));
        lastLogged = text;
    }
    return factor;
}
} // namespace

double getLargestSquareScaling(const Displays::Display& display)
{
    // The main window is 768 pixels high at the display's scale, and no higher than the work area.
    auto height = 768.0 * framework::getDisplayScale(display);
    if (!display.userArea.isEmpty())
        height = jmin(height, (double) display.userArea.getHeight());
    const auto square = (double) getTextHeight(display) * 1.85;
    return jlimit(minimumSquareScaling, maximumSquareScaling, height / 2.0 / (3.0 * square));
}

float getSquareScalingFactor()
{
    const auto factor = configuredSquareScaling();
    if (auto* mainDisplay = getMainDisplay(Desktop::getInstance().getDisplays().displays))
        return (float) jmin(factor, getLargestSquareScaling(*mainDisplay));
    return (float) factor;
}

float getSquareScaling(const Displays::Display& mainDisplay)
{
    return (float) jmin(configuredSquareScaling(), getLargestSquareScaling(mainDisplay)) * getTextHeight(mainDisplay)
           * 1.85f;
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

float getWindowScaling(const Component* component, const Component* mainWindow)
{
    auto windowScale = 1.0f;
    if (auto* peer = component != nullptr ? component->getPeer() : nullptr)
        windowScale = getWindowScale(peer);
    else if (mainWindow != nullptr && mainWindow->isOnDesktop())
        windowScale = getWindowScale(mainWindow->getPeer());

    return getSquareScaling() * windowScale;
}
} // namespace tavesk
