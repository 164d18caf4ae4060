#pragma once

#include <juce_core/juce_core.h>

namespace juce::platform
{
/** Whether the desktop shows tray icons: some program owns the system-tray selection of the default
    screen (the XEmbed tray protocol). Without one, an icon would be a stray window of its own. */
bool systemTrayAvailable();
} // namespace juce::platform
