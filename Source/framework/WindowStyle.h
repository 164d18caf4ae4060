#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** Desktop style flags the program adds to the framework's (ComponentPeer::StyleFlags). Their
    values sit in bits the framework leaves unused: its semi-transparent flag is 1 << 30, so the
    tool popup takes 1 << 27 instead.

    - layeredWindowStyle: a window with per-pixel transparency (a visual with an alpha channel).
    - topmostWindowStyle: kept above other windows (_NET_WM_STATE_ABOVE).
    - pointerToolWindowStyle: a bare popup (no title bar, border or buttons, whatever the
      framework's flags ask) that is a tool window: a utility window off the task bar and pager. */
enum AddedStyleFlags : int
{
    pointerToolWindowStyle = 1 << 27,
    layeredWindowStyle = 1 << 28,
    topmostWindowStyle = 1 << 29
};

constexpr int addedStyleFlags = pointerToolWindowStyle | layeredWindowStyle | topmostWindowStyle;

/** The framework's flags that stand for the added ones in styleFlags. */
int frameworkStyleFlagsFor(int styleFlags);

/** Component::addToDesktop with the added flags honoured: the window is made with the framework's
    share of the flags and given the rest through its properties before it is first shown (a
    visible component is shown once that is done). Message thread only. */
void addToDesktopWithStyle(Component& component, int styleFlags, void* nativeWindowToAttachTo = nullptr);

/** Keeps a window that is on the desktop above other windows, or no longer, through the window
    manager (the framework cannot change that once the window exists on this system). Nothing
    happens for a component without a peer. Message thread only. */
void keepAbove(Component& window, bool above);

/** Brings a window that is on the desktop to the front with the keyboard focus, through the window
    manager as well: the framework's own raise is refused by most window managers for a window the
    user did not just click. Message thread only. */
void bringToFrontWithFocus(Component& window);
} // namespace tavesk::framework
