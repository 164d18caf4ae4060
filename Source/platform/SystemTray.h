#pragma once

#include <juce_core/juce_core.h>

namespace juce::platform
{
/** Whether the desktop shows tray icons: some program owns the system-tray selection of the default
    screen (the XEmbed tray protocol). Without one, an icon would be a stray window of its own. */
bool systemTrayAvailable();

/** Asks the tray host for a place of size by size pixels for the icon's window, through the
    window's size and its size hints. Hosts read them when they take the window in, so this comes
    before the window is docked; otherwise some squeeze the icon to a sliver. */
void requestTrayIconSize(void* windowHandle, int size);
} // namespace juce::platform
