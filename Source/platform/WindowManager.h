#pragma once

#include <juce_core/juce_core.h>

namespace juce::platform
{
/** What the program's top-level windows tell the window manager beyond what the framework does,
    over the framework's own X connection (so the requests keep their order with the framework's).
    Message thread only; without an X display every call does nothing. */

/** Gives the window its title as UTF-8 in _NET_WM_NAME and _NET_WM_ICON_NAME: window lists and
    taskbars read those, and show nothing for a window that carries only the framework's WM_NAME. */
void setWindowTitle(void* windowHandle, const String& title);

/** Call right before asking the window manager to iconify the window. The framework answers the
    window manager's WM_TAKE_FOCUS offers by focusing the window when it looks mapped; offers made
    around the click that minimises it are answered after the request, and the window manager may
    unmap the window between that look and the focus call, which the X server then refuses
    (BadMatch). From now until the window is next unmapped or mapped, such offers for it are
    dropped as they arrive, and those already waiting are removed. */
void withholdFocusOffersWhileIconifying(void* windowHandle);
} // namespace juce::platform
