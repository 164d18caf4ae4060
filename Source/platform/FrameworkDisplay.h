#pragma once

// The framework's X connection, for the platform sources that speak X beside it (so that their
// requests keep their order with the framework's). Include after the framework with
// JUCE_GUI_BASICS_INCLUDE_XHEADERS set.
namespace tavesk::platform
{
// Null without an X display.
inline ::Display* frameworkDisplay()
{
    auto* system = XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}
} // namespace tavesk::platform
