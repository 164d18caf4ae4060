#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** Whether the desktop shows tray icons: some program owns the system-tray selection of the default
    screen (the XEmbed tray protocol). Without one, an icon would be a stray window of its own. */
bool systemTrayAvailable();

/** Asks the tray host to show the icon's window at size by size pixels: through the window's
    minimum and base size hints, which hosts read when they lay their icons out, and through its
    XEmbed state, which tells a host that has hidden the window to show it again. Hosts take both in
    whenever they change. The framework rewrites a window's size hints with its bounds when it
    sizes the window and when it first paints it, and a host may squeeze the icon, so the icon
    asks again after those. Message thread. */
void requestTrayIconSize(void* windowHandle, int size);
} // namespace tavesk::platform
