#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <optional>
#include <vector>

namespace tavesk::platform
{
/** What a screen share needs to know of the desktop's windows, read from the window manager's
    EWMH properties (_NET_CLIENT_LIST_STACKING, _NET_WM_NAME, _NET_ACTIVE_WINDOW, _NET_WM_PID,
    WM_STATE) over the framework's X connection. A window is named by its client window (the one
    the application made; the window manager's frame is found from it where needed).

    Message thread only. Without an X display, and for a window that is gone (also one that goes
    away in the middle of a question, whose X errors are trapped), each call answers as for no
    window: false, empty, 0 or null. */

/** How a window is shown, as its window manager says. */
enum class WindowShowState
{
    hidden,    // withdrawn or not mapped, or no such window
    minimised, // iconic (WM_STATE) or _NET_WM_STATE_HIDDEN
    maximised, // _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
    normal
};

/** Whether the window still exists. */
bool isWindow(void* window);
/** Whether the window is mapped and all its ancestors are (it can be seen on the screen). */
bool isWindowViewable(void* window);
/** The window's title: _NET_WM_NAME, else WM_NAME; empty when it has none. */
String windowTitle(void* window);
/** The class part of the window's WM_CLASS; empty when it has none. */
String windowClass(void* window);
/** The process that made the window (_NET_WM_PID); 0 when the window does not say. */
int windowPid(void* window);
/** Whether the window is a dialog: its _NET_WM_WINDOW_TYPE says DIALOG, or it is transient for
    another window (WM_TRANSIENT_FOR) and names no other type. */
bool isDialogWindow(void* window);
/** Whether the window is part of the desktop itself: a DESKTOP or DOCK window type. */
bool isDesktopWindow(void* window);
/** The window that owns it through WM_TRANSIENT_FOR, followed to the end; the window itself when it
    is owned by none. */
void* rootOwner(void* window);
/** The window's rectangle on the screen in the server's pixels (the client area, without the
    window manager's frame); empty for no window. */
Rectangle<int> windowRect(void* window);
WindowShowState windowShowState(void* window);

/** The top-level client windows the window manager manages, bottom of the stacking order first
    (_NET_CLIENT_LIST_STACKING; without a window manager, the mapped children of the root). */
std::vector<void*> managedWindows();
/** The root's own children that hold the windows, bottom first: window-manager frames, and
    windows that place themselves (menus, pointers, tooltips). */
std::vector<void*> topLevelWindows();
/** The child of the root that holds the window (its frame under a reparenting window manager, else
    the window); null for no window. */
void* topLevelOf(void* window);

/** Whether the framework's X connection to the display that DISPLAY names is open, opening it when
    it is not yet: the program's windows have nowhere to go without one. Message thread. */
bool hasFrameworkDisplay();
/** Whether the window places itself without the window manager (override-redirect), as menus and
    tooltips do. */
bool isOverrideRedirect(void* window);

/** The window a click at that root position reaches: the topmost one whose input region holds the
    point, a window manager's frame (its border and title bar too) taken as the client it holds,
    and a window that places itself (a menu) as itself; null where only the root is. */
void* windowAt(Point<int> rootPosition);
/** The client window that holds the keyboard focus (X's input focus, followed up to the client
    it lies in); null when the focus is nowhere or follows the pointer. */
void* focusWindow();
/** Whether the window is the owner or one of its own: owned through WM_TRANSIENT_FOR by it or by
    a window inside it (an embedded window's menus), or made by the same process (_NET_WM_PID).
    False for a null window. */
bool isWindowOf(void* window, void* owner);

/** What a window shows of its own title bar and sizing borders. One that asks the window manager
    for no decorations (_MOTIF_WM_HINTS) or keeps a shadow of its own around what it shows
    (_GTK_FRAME_EXTENTS) draws them inside its area; one the manager frames has them outside it. */
struct WindowDecorations
{
    bool ownTitleBar = false;
    // The shadow's margins inside the window's area, in pixels (0 without one).
    int left = 0, right = 0, top = 0;
    // What the window manager lets a user do to it (_NET_WM_ALLOWED_ACTIONS).
    bool canClose = false, canMaximise = false, canMinimise = false;
};
WindowDecorations windowDecorations(void* window);

/** The widths of the frame the window manager has put around the window (_NET_FRAME_EXTENTS), in
    pixels; nothing while it has not said. */
std::optional<BorderSize<int>> frameExtents(void* window);

/** Maps an iconic or hidden window again and asks the window manager to bring it to the front
    with the focus (_NET_ACTIVE_WINDOW as a pager would, so the manager does not refuse it as
    focus stealing). */
void restoreWindow(void* window);
} // namespace tavesk::platform
