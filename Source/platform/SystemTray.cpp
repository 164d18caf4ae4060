#include "platform/SystemTray.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce::platform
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
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || windowHandle == nullptr)
    {
        if (display != nullptr)
            XCloseDisplay(display);
        return;
    }

    XSizeHints hints {};
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.base_width = size;
    hints.min_height = hints.base_height = size;
    const auto window = (Window) (pointer_sized_uint) windowHandle;
    XSetWMNormalHints(display, window, &hints);
    XResizeWindow(display, window, (unsigned int) size, (unsigned int) size);
    // Done before the caller's own connection asks the host to dock the window.
    XSync(display, False);
    XCloseDisplay(display);
}
} // namespace juce::platform
