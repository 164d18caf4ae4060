#include "platform/WindowManager.h"

// The framework's X connection is reached through its own declarations of the X11 layer.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/FrameworkDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlibint.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace juce::platform
{
namespace
{

using WireToEvent = Bool (*)(::Display*, XEvent*, xEvent*);

// Filled and read with the display locked: Xlib runs the converters below while it holds the lock.
struct FocusOffers
{
    ::Display* display = nullptr;
    Atom protocols = None;
    Atom takeFocus = None;
    std::set<::Window> withheld;
    WireToEvent previousClientMessage = nullptr;
    WireToEvent previousMap = nullptr;
    WireToEvent previousUnmap = nullptr;
};

FocusOffers& focusOffers()
{
    static FocusOffers offers;
    return offers;
}

bool isWithheldOffer(const XEvent& event)
{
    const auto& offers = focusOffers();
    return event.type == ClientMessage && event.xclient.message_type == offers.protocols && event.xclient.format == 32
           && (Atom) event.xclient.data.l[0] == offers.takeFocus && offers.withheld.count(event.xclient.window) != 0;
}

Bool convertClientMessage(::Display* display, XEvent* event, xEvent* wire)
{
    // Returning False keeps the event out of the queue.
    return focusOffers().previousClientMessage(display, event, wire) && !isWithheldOffer(*event);
}

// The window's next map state change ends the withholding: once unmapped, the framework's own look
// sees it and no longer focuses it; mapped again, it may be focused.
Bool convertMap(::Display* display, XEvent* event, xEvent* wire)
{
    const Bool keep = focusOffers().previousMap(display, event, wire);
    if (keep)
        focusOffers().withheld.erase(event->xmap.window);
    return keep;
}

Bool convertUnmap(::Display* display, XEvent* event, xEvent* wire)
{
    const Bool keep = focusOffers().previousUnmap(display, event, wire);
    if (keep)
        focusOffers().withheld.erase(event->xunmap.window);
    return keep;
}

Bool isWithheldOfferPredicate(::Display*, XEvent* event, XPointer)
{
    return isWithheldOffer(*event);
}

void installConverters(::Display* display)
{
    auto& offers = focusOffers();
    if (offers.display == display)
        return;
    offers.display = display;
    offers.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    offers.takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    offers.previousClientMessage = XESetWireToEvent(display, ClientMessage, convertClientMessage);
    offers.previousMap = XESetWireToEvent(display, MapNotify, convertMap);
    offers.previousUnmap = XESetWireToEvent(display, UnmapNotify, convertUnmap);
}

void setUtf8Property(::Display* display, ::Window window, const char* name, const String& text)
{
    const Atom property = XInternAtom(display, name, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const auto* bytes = text.toRawUTF8();
    XChangeProperty(display, window, property, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes),
                    (int) std::strlen(bytes));
}
} // namespace

void setWindowTitle(void* windowHandle, const String& title)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return;

    const auto window = (::Window)(pointer_sized_uint) windowHandle;
    XLockDisplay(display);
    setUtf8Property(display, window, "_NET_WM_NAME", title);
    setUtf8Property(display, window, "_NET_WM_ICON_NAME", title);
    XFlush(display);
    XUnlockDisplay(display);
}

void withholdFocusOffersWhileIconifying(void* windowHandle)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return;

    XLockDisplay(display);
    installConverters(display);
    // Everything the server holds for us is read first: a map change of the window still on its
    // way (from a restore just before) must not end the withholding that begins now.
    XSync(display, False);
    focusOffers().withheld.insert((::Window)(pointer_sized_uint) windowHandle);

    // The offers already queued go.
    XEvent event;
    while (XCheckIfEvent(display, &event, isWithheldOfferPredicate, nullptr))
    {
    }
    XUnlockDisplay(display);
}
} // namespace juce::platform

namespace juce::platform
{
namespace
{
std::vector<Atom> atomProperty(::Display* display, ::Window window, Atom property)
{
    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (type == XA_ATOM && format == 32)
            atoms.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
        XFree(data);
    }
    return atoms;
}

void addAtom(std::vector<Atom>& atoms, Atom atom)
{
    if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end())
        atoms.push_back(atom);
}
} // namespace

void markAsToolWindow(void* windowHandle)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return;

    const auto window = (::Window)(pointer_sized_uint) windowHandle;
    XLockDisplay(display);
    const Atom windowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom utility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(display, window, windowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&utility), 1);

    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    auto states = atomProperty(display, window, state);
    addAtom(states, XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    addAtom(states, XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False));
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), (int) states.size());

    // MWM_HINTS_DECORATIONS with no decorations.
    long motifHints[5] = { 2, 0, 0, 0, 0 };
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motifHints),
                    5);
    XFlush(display);
    XUnlockDisplay(display);
}

std::vector<void*> windowsUnderPointer()
{
    std::vector<void*> chain;
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return chain;

    XLockDisplay(display);
    ::Window window = DefaultRootWindow(display);
    // Bounded: a window tree is shallow, and a window destroyed between two queries ends the walk.
    for (int depth = 0; depth < 32; ++depth)
    {
        ::Window root = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == None)
            break;
        chain.push_back((void*) (pointer_sized_uint) child);
        window = child;
    }
    XUnlockDisplay(display);
    return chain;
}
} // namespace juce::platform
