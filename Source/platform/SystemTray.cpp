#include "platform/SystemTray.h"

// The framework's X connection is reached through its own declarations of the X11 layer.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "platform/FrameworkDisplay.h"

#include <X11/Xutil.h>

namespace tavesk::platform
{
bool systemTrayAvailable()
{
    // A connection of its own: asking costs one round trip and needs none of the framework's state.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;

    const auto selection = "_NET_SYSTEM_TRAY_S" + String(XDefaultScreen(display));
    const Atom atom = XInternAtom(display, selection.toRawUTF8(), False);
    const bool owned = atom != None && XGetSelectionOwner(display, atom) != None;
    XCloseDisplay(display);
    return owned;
}

void requestTrayIconSize(void* windowHandle, int size)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return;

    // On the framework's connection, so that this follows the framework's own writes of the hints
    // and comes before its request to dock the window.
    const auto window = (Window) (pointer_sized_uint) windowHandle;
    XLockDisplay(display);
    XSizeHints hints {};
    long supplied = 0;
    const bool held = XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0
                      && hints.min_width == size && hints.min_height == size;
    if (!held)
    {
        hints = {};
        hints.flags = PMinSize | PBaseSize;
        hints.min_width = hints.base_width = size;
        hints.min_height = hints.base_height = size;
        XSetWMNormalHints(display, window, &hints);
    }

    // The XEmbed state (protocol version 0, flag 1 "mapped"), written each time: a host that takes
    // the window in while it is mapped unmaps it first, counts it hidden from then on and lays it
    // out one pixel wide, until a change of this property says the icon is to be shown.
    const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
    const long state[] = { 0, 1 };
    XChangeProperty(display, window, info, info, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    XFlush(display);
    XUnlockDisplay(display);
}
} // namespace tavesk::platform
