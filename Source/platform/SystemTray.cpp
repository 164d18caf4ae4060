#include "platform/SystemTray.h"

#include <X11/Xlib.h>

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
} // namespace juce::platform
