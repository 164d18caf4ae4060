#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <functional>
#include <optional>
#include <vector>

namespace tavesk::platform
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
} // namespace tavesk::platform

namespace tavesk::platform
{
/** Marks a window that is not mapped yet as a tool window: a utility window (kept off task bars
    and pagers, _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER added to the states it already asks for)
    without window-manager decorations. A window manager reads these when it maps the window, so
    the call must come between the window's creation and its first showing. */
void markAsToolWindow(void* windowHandle);

/** The windows under the pointer, from the root's child down to the deepest one; empty without
    an X display. A window manager's frame comes before the client window it holds. */
std::vector<void*> windowsUnderPointer();

/** Where the pointer is on the screen, in the X server's pixels (XQueryPointer on the root window,
    one round trip, no waiting); nothing without an X display or while the pointer is on another
    screen. */
std::optional<Point<int>> pointerPosition();
/** The root window of the first screen, the window a desktop share names; null without an X
    display. */
void* rootWindow();
} // namespace tavesk::platform

namespace tavesk::platform
{
/** What the desktop says of its monitors and windows beyond what the framework reads. Message
    thread only; without an X display each answers as a desktop that says nothing would. */

/** The desktop's Xft.dpi resource (RESOURCE_MANAGER of the first screen's root window): the DPI the
    user chose for text and controls. 0 when it is unset or no sound number. */
double xftDpi();
/** The Xft.dpi value of a resource text; 0 when it has none, or one that is no number, not finite
    or outside 1 ... 10000 (a DPI beyond that would size every control out of reach). */
double parseXftDpi(const String& resources);

/** A monitor's horizontal and vertical DPI, worked out from its size in pixels and millimetres. */
struct MonitorDpi
{
    Rectangle<int> area; // X server pixels
    double dpiX = 0.0, dpiY = 0.0;
};
/** The DPI of each monitor the X server drives (its XRandR outputs with their modes), else of the
    whole screen; none that does not say its size in millimetres. Empty without an X display. */
std::vector<MonitorDpi> monitorDpis();
/** The DPI along one axis of pixels over millimetres; 0 for no sound size. */
double dpiOf(int pixels, long millimetres);

/** The user area of the current desktop as the window manager gives it (_NET_WORKAREA), the screen
    without panels and docks; empty without a window manager that says so. */
Rectangle<int> workArea();

/** Keeps the window above other windows, or no longer (_NET_WM_STATE_ABOVE): a state property while
    the window is not mapped, which the window manager reads when it maps it, and a request to the
    window manager once it is. */
void setKeptAbove(void* windowHandle, bool above);
/** Whether the window asks to be or is kept above (its _NET_WM_STATE holds _NET_WM_STATE_ABOVE). */
bool isKeptAbove(void* windowHandle);

/** Brings the window to the front with the keyboard focus: a request to the window manager
    (_NET_ACTIVE_WINDOW, from an application), or without a window manager a raise and focus of
    its own. */
void activateWindow(void* windowHandle);

/** Sends every key to the window (an active keyboard grab), whatever window holds the keyboard
    focus, until releaseKeyboard or until the window is no longer shown, as a desktop's menus take
    the keyboard while they are open. The window must be shown; false when the X server refuses
    (the window is not viewable, another client holds a grab). */
bool grabKeyboard(void* windowHandle);
/** Ends this program's keyboard grab, if it holds one. */
void releaseKeyboard();

/** Calls changed on the message thread whenever the desktop's monitors (an XRandR screen change),
    its resources (Xft.dpi) or its user area (_NET_WORKAREA) change, over a connection of its own
    watched by the framework's event loop; the changes that come together make one call. A second
    call replaces the function; an empty function ends the watch. */
void watchMonitorChanges(std::function<void()> changed);

/** The question-arrow cursor of the X cursor font on each window, or the windows' own cursor back
    (none of their own, which shows their parent's); a window that is gone is passed over. */
void showHelpCursorOn(const std::vector<void*>& windowHandles);
void clearCursorOn(const std::vector<void*>& windowHandles);
} // namespace tavesk::platform
