/*
 * Talks to the X server about windows, focus, cursors and monitors, mostly over the connection the
 * framework already has open. Window handles travel as void pointers that hold X window ids, and
 * requests on the shared connection are grouped under its display lock. Focus offers are held back
 * by event converters hooked into Xlib, which share one static record with the function that
 * starts the withholding. Monitor changes are watched on a second connection, whose events are
 * drained from the framework's event loop and merged into one callback.
 */
#include "platform/WindowManager.h"

// The framework's X connection is reached through its own declarations of the X11 layer.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "platform/FrameworkDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlibint.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace tavesk::platform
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
    // A window enters in withholdFocusOffersWhileIconifying() and leaves when its next map or
    // unmap event is read from the connection.
    std::set<::Window> withheld;
    // The converters that were in place before ours. Ours call them first, because they do the
    // actual decoding of the event.
    WireToEvent previousClientMessage = nullptr;
    WireToEvent previousMap = nullptr;
    WireToEvent previousUnmap = nullptr;
};

FocusOffers& focusOffers()
{
    static FocusOffers offers;
    return offers;
}

// The event type is tested first, because the xclient fields hold meaningful data only for a
// ClientMessage. The offer itself is a WM_PROTOCOLS message whose first item is WM_TAKE_FOCUS, so
// other protocol messages, such as a request to close, still pass.
bool isWithheldOffer(const XEvent& event)
{
    const auto& offers = focusOffers();
    return event.type == ClientMessage && event.xclient.message_type == offers.protocols && event.xclient.format == 32
           && (Atom) event.xclient.data.l[0] == offers.takeFocus && offers.withheld.count(event.xclient.window) != 0;
}

// The former converter has to run first: it fills the event from the wire data, and
// isWithheldOffer() reads that result. If it already refuses the event, the second test is
// skipped.
Bool convertClientMessage(::Display* display, XEvent* event, xEvent* wire)
{
    // Returning False keeps the event out of the queue.
    return focusOffers().previousClientMessage(display, event, wire) && !isWithheldOffer(*event);
}

// The window's next map state change ends the withholding: once unmapped, the framework's own look
// sees it and no longer focuses it; mapped again, it may be focused.
Bool convertMap(::Display* display, XEvent* event, xEvent* wire)
{
    // This runs when Xlib reads the event from the connection, which may be well before the
    // framework takes it from the queue. Offers read after it are therefore let through again.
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

// Xlib calls this while it searches the queue with the display locked, so it must only look at the
// event and make no Xlib calls.
Bool isWithheldOfferPredicate(::Display*, XEvent* event, XPointer)
{
    return isWithheldOffer(*event);
}

void installConverters(::Display* display)
{
    auto& offers = focusOffers();
    // A second installation on the same display would save our own converters as the former ones,
    // and each would then call itself without end.
    if (offers.display == display)
        return;
    offers.display = display;
    offers.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    offers.takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    offers.previousClientMessage = XESetWireToEvent(display, ClientMessage, convertClientMessage);
    offers.previousMap = XESetWireToEvent(display, MapNotify, convertMap);
    offers.previousUnmap = XESetWireToEvent(display, UnmapNotify, convertUnmap);
}

// The length passed is the number of UTF-8 bytes without the terminator, not the number of
// characters: a title of one "é" is stored as 2 items of 8 bits.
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
    // Changing a property brings no reply, so without the flush the requests could sit in Xlib's
    // buffer until something else sends them.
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
    // Must stand between the sync and the search below: earlier, an old map event would remove the
    // entry again; later, the predicate would match nothing. Adding a window that is already
    // withheld changes nothing.
    focusOffers().withheld.insert((::Window)(pointer_sized_uint) windowHandle);

    // The offers already queued go.
    XEvent event;
    // XCheckIfEvent does not wait. It removes one matching event at a time and leaves the others
    // queued in their order, so the empty loop ends when no offer to a withheld window is left.
    while (XCheckIfEvent(display, &event, isWithheldOfferPredicate, nullptr))
    {
    }
    XUnlockDisplay(display);
}
} // namespace tavesk::platform

namespace tavesk::platform
{
namespace
{
// Reads at most 64 atoms. A property that is absent, or that has another type or format, gives an
// empty list, so callers cannot tell these cases apart.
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
        // Xlib delivers 32-bit items as an array of C longs, even where a long has 64 bits. Atom
        // has that same size, so the data can be copied as atoms directly.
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

// Writes the window type, the states and the decoration hints straight into the window's
// properties. A window manager reads these when the window is mapped, so the call belongs before
// that; for a mapped window, setKeptAbove() shows the message that asks for a state change
// instead.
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
    // The property is replaced as a whole below, so the present states are read first and carried
    // over. A window already marked keeps a single entry of each state, because addAtom() skips
    // duplicates.
    auto states = atomProperty(display, window, state);
    addAtom(states, XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    addAtom(states, XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False));
    XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), (int) states.size());

    // MWM_HINTS_DECORATIONS with no decorations.
    long motifHints[5] = { 2, 0, 0, 0, 0 };
    // This property uses its own atom as its type as well, hence the same value in both places.
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motifHints),
                    5);
    XFlush(display);
    XUnlockDisplay(display);
}

// Walks from the root window down through the child under the pointer, so the outermost window
// comes first and the root is not included. With the pointer over a client window inside a frame,
// the result is the frame, then the client.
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
        // The query fails when the pointer is on another screen, and child is None once the
        // innermost window is reached. What was gathered so far is returned in both cases.
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == None)
            break;
        chain.push_back((void*) (pointer_sized_uint) child);
        window = child;
    }
    XUnlockDisplay(display);
    return chain;
}

std::optional<Point<int>> pointerPosition()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return std::nullopt;
    XLockDisplay(display);
    ::Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // XQueryPointer returns False when the pointer is on another screen than the window asked
    // about. The root coordinates would then belong to that other screen, so no position is given.
    const bool sameScreen =
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask) != 0;
    XUnlockDisplay(display);
    if (!sameScreen)
        return std::nullopt;
    return Point<int>(rootX, rootY);
}

void* rootWindow()
{
    auto* display = frameworkDisplay();
    return display != nullptr ? (void*) (pointer_sized_uint) DefaultRootWindow(display) : nullptr;
}
} // namespace tavesk::platform

#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>

namespace tavesk::platform
{
namespace
{
::Window windowOf(void* handle)
{
    return (::Window)(pointer_sized_uint) handle;
}

// The 32-bit items of a root window property, at most maximumItems of them.
std::vector<long> cardinalProperty(::Display* display, ::Window window, const char* name, size_t maximumItems)
{
    std::vector<long> items;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, (long) maximumItems, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        // As in atomProperty(), each 32-bit item occupies a whole long in the returned memory, so
        // the items are copied as longs. Another type or format leaves the list empty.
        if (type == XA_CARDINAL && format == 32)
            items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return items;
}

bool hasWindowManager(::Display* display)
{
    return !cardinalProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", 1).empty()
           || XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False)) != None;
}

// Sends a client message about the window to the root window, where a window manager listens: it
// holds the substructure redirect that the event mask names. The fifth data item stays zero from
// the initialisation.
void sendToRoot(::Display* display, ::Window window, const char* type, long l0, long l1, long l2, long l3)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// A window that is mapped inside an unmapped parent counts as mapped here. A failed query counts
// as not mapped.
bool isMapped(::Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state != IsUnmapped;
}
} // namespace

// The first line that sets Xft.dpi decides, and 0 stands for no usable value. "Xft.dpi: 96" gives
// 96, while "Xft.dpi: 96dpi" gives 0 even if a good line follows.
double parseXftDpi(const String& resources)
{
    for (const auto& line : StringArray::fromLines(resources))
    {
        const auto trimmed = line.trimStart();
        // 7 is the length of "Xft.dpi". Requiring the colon next, with blanks allowed before it,
        // passes over longer names such as "Xft.dpiScale: 2".
        if (!trimmed.startsWith("Xft.dpi") || !trimmed.substring(7).trimStart().startsWithChar(':'))
            continue;
        const auto text = trimmed.fromFirstOccurrenceOf(":", false, false).trim();
        // Only digits and points are let through, so signs, exponents and words such as "nan"
        // never reach the conversion.
        if (!text.containsOnly("0123456789.") || text.isEmpty())
            return 0.0;
        const auto value = text.getDoubleValue();
        return std::isfinite(value) && value >= 1.0 && value <= 10000.0 ? value : 0.0;
    }
    return 0.0;
}

// Reads the property from the server at each call. The copy Xlib keeps dates from the opening of
// the connection and would miss a setting changed since.
double xftDpi()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return 0.0;

    XLockDisplay(display);
    String resources;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The resource text is bounded: 64 KiB holds any desktop's resources many times over.
    if (XGetWindowProperty(display, RootWindow(display, 0), XA_RESOURCE_MANAGER, 0, 16384, False, XA_STRING, &type,
                           &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (type == XA_STRING && format == 8)
            resources = String::fromUTF8(reinterpret_cast<const char*>(data), (int) count);
        XFree(data);
    }
    XUnlockDisplay(display);
    return parseXftDpi(resources);
}

double dpiOf(int pixels, long millimetres)
{
    // Some outputs give a made-up size of a few millimetres, or a DPI no screen has.
    if (pixels <= 0 || millimetres <= 0)
        return 0.0;
    // There are 25.4 mm to the inch: 1920 pixels over 344 mm give about 141.8 DPI. The same pixels
    // over 4 mm would give 12192, which is out of range and becomes 0.
    const auto dpi = (double) pixels * 25.4 / (double) millimetres;
    return dpi >= 10.0 && dpi <= 10000.0 ? dpi : 0.0;
}

std::vector<MonitorDpi> monitorDpis()
{
    std::vector<MonitorDpi> monitors;
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return monitors;

    XLockDisplay(display);
    const auto root = DefaultRootWindow(display);
    int eventBase = 0, errorBase = 0;
    // The "Current" call returns what the server already knows and does not probe the outputs
    // again, which can be slow.
    if (XRRQueryExtension(display, &eventBase, &errorBase))
        if (auto* resources = XRRGetScreenResourcesCurrent(display, root))
        {
            for (int i = 0; i < resources->noutput; ++i)
            {
                auto* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
                if (output == nullptr)
                    continue;
                // An output can be connected and yet switched off. It then has no CRTC, and so no
                // place on the desktop.
                if (output->connection == RR_Connected && output->crtc != None)
                    if (auto* crtc = XRRGetCrtcInfo(display, resources, output->crtc))
                    {
                        MonitorDpi monitor { { crtc->x, crtc->y, (int) crtc->width, (int) crtc->height },
                                             dpiOf((int) crtc->width, (long) output->mm_width),
                                             dpiOf((int) crtc->height, (long) output->mm_height) };
                        // A monitor without a believable size in both directions is left out, so
                        // the list may hold fewer entries than there are screens in use.
                        if (monitor.dpiX > 0.0 && monitor.dpiY > 0.0)
                            monitors.push_back(monitor);
                        XRRFreeCrtcInfo(crtc);
                    }
                XRRFreeOutputInfo(output);
            }
            XRRFreeScreenResources(resources);
        }

    // With no RandR or no usable output, the whole screen stands in as one monitor. If its size is
    // not usable either, the list stays empty and callers must cope with that.
    if (monitors.empty())
    {
        const int screen = DefaultScreen(display);
        MonitorDpi whole { { 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen) },
                           dpiOf(DisplayWidth(display, screen), DisplayWidthMM(display, screen)),
                           dpiOf(DisplayHeight(display, screen), DisplayHeightMM(display, screen)) };
        if (whole.dpiX > 0.0 && whole.dpiY > 0.0)
            monitors.push_back(whole);
    }
    XUnlockDisplay(display);
    return monitors;
}

Rectangle<int> workArea()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return {};

    XLockDisplay(display);
    const auto root = DefaultRootWindow(display);
    const auto current = cardinalProperty(display, root, "_NET_CURRENT_DESKTOP", 1);
    // Four numbers per desktop; a window manager has a few dozen desktops at most.
    const auto areas = cardinalProperty(display, root, "_NET_WORKAREA", 4 * 64);
    XUnlockDisplay(display);

    // A missing or negative desktop number is taken as desktop 0.
    const size_t desktop = current.empty() || current[0] < 0 ? 0 : (size_t) current[0];
    // Desktop 2 uses items 8 to 11 and so needs 12 of them. If the list holds only 4, the first
    // desktop's area is used instead.
    const size_t first = 4 * desktop + 4 <= areas.size() ? 4 * desktop : 0;
    if (areas.size() < first + 4)
        return {};

    // The values come from another program as longs, so they are clamped before being narrowed to
    // int, where a huge one would change its value.
    const auto limit = [](long value) { return (int) jlimit(-1000000L, 1000000L, value); };
    return { limit(areas[first]), limit(areas[first + 1]), limit(areas[first + 2]), limit(areas[first + 3]) };
}

// A mapped window's state belongs to the window manager, so the change is requested by message.
// Otherwise the property is written directly, ready to be read at mapping. After a request,
// isKeptAbove() may still give the old answer until the window manager has acted.
void setKeptAbove(void* windowHandle, bool above)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return;

    const auto window = windowOf(windowHandle);
    XLockDisplay(display);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom aboveState = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    if (isMapped(display, window) && hasWindowManager(display))
    {
        // _NET_WM_STATE_REMOVE 0, _NET_WM_STATE_ADD 1; source 1, an application.
        sendToRoot(display, window, "_NET_WM_STATE", above ? 1 : 0, (long) aboveState, 0, 1);
    }
    else
    {
        auto states = atomProperty(display, window, state);
        // Removing the atom first serves both cases: it is gone when above is false and present
        // exactly once when above is true.
        states.erase(std::remove(states.begin(), states.end(), aboveState), states.end());
        if (above)
            states.push_back(aboveState);
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states.data()), (int) states.size());
    }
    XFlush(display);
    XUnlockDisplay(display);
}

bool isKeptAbove(void* windowHandle)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return false;

    XLockDisplay(display);
    const auto states = atomProperty(display, windowOf(windowHandle), XInternAtom(display, "_NET_WM_STATE", False));
    const bool above =
        std::find(states.begin(), states.end(), XInternAtom(display, "_NET_WM_STATE_ABOVE", False)) != states.end();
    XUnlockDisplay(display);
    return above;
}

void activateWindow(void* windowHandle)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return;

    const auto window = windowOf(windowHandle);
    XLockDisplay(display);
    if (hasWindowManager(display))
    {
        // Source 1, an application; the time of the request unknown (CurrentTime).
        sendToRoot(display, window, "_NET_ACTIVE_WINDOW", 1, CurrentTime, 0, 0);
    }
    else if (isMapped(display, window))
    {
        // An unmapped window is passed over by the test above, because the server answers a focus
        // request for one with a BadMatch error. RevertToParent hands the focus to the parent if
        // this window later goes away.
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    XFlush(display);
    XUnlockDisplay(display);
}

// False also covers a refusal by the server, for instance while another client holds the keyboard
// or the window is not viewable. After a success, releaseKeyboard() must follow, or other programs
// receive no keys.
bool grabKeyboard(void* windowHandle)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return false;
    XLockDisplay(display);
    // Keys are reported to the window alone (no owner events); pointer and keyboard run on.
    const int result = XGrabKeyboard(display, windowOf(windowHandle), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XUnlockDisplay(display);
    return result == GrabSuccess;
}

void releaseKeyboard()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;
    XLockDisplay(display);
    XUngrabKeyboard(display, CurrentTime);
    // The release has no reply to wait for. Left in the buffer, it would keep the keyboard grabbed
    // until the next request went out.
    XFlush(display);
    XUnlockDisplay(display);
}

namespace
{
// None gives each window its parent's cursor back.
void defineCursorOn(::Display* display, const std::vector<void*>& windowHandles, Cursor cursor)
{
    // The caller holds the display lock. Null handles are skipped, so a list may contain windows
    // that do not exist yet.
    for (auto* handle : windowHandles)
        if (handle != nullptr)
            XDefineCursor(display, windowOf(handle), cursor);
    XFlush(display);
}
} // namespace

void showHelpCursorOn(const std::vector<void*>& windowHandles)
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;

    XLockDisplay(display);
    // One cursor for the process: made on first use, freed with the connection.
    static ::Display* madeOn = nullptr;
    static Cursor helpCursor = None;
    // Cursor ids belong to the connection that made them, so a different display needs a new
    // cursor. The first call gets here too, as madeOn starts as null.
    if (madeOn != display)
    {
        helpCursor = XCreateFontCursor(display, XC_question_arrow);
        madeOn = display;
    }
    defineCursorOn(display, windowHandles, helpCursor);
    XUnlockDisplay(display);
}

void clearCursorOn(const std::vector<void*>& windowHandles)
{
    if (auto* display = frameworkDisplay())
    {
        XLockDisplay(display);
        defineCursorOn(display, windowHandles, None);
        XUnlockDisplay(display);
    }
}

namespace
{
// State of the second X connection. The connection is opened once and then kept, while the
// callback can be replaced or emptied at any later call of watchMonitorChanges().
struct MonitorWatch
{
    ::Display* display = nullptr;
    // RandR events are numbered from a base that is known only at run time. -1 means the extension
    // is absent, and drain() then makes no comparison with it.
    int randrEventBase = -1;
    Atom resources = None, workArea = None;
    std::function<void()> changed;

    // Takes every waiting event before it reports anything, so a burst leads to one call: a screen
    // change followed by two work area updates calls the callback once.
    void drain()
    {
        bool any = false;
        // XPending is checked before each read because XNextEvent would block the event loop on an
        // empty queue.
        while (display != nullptr && XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify)
                any = any || event.xproperty.atom == resources || event.xproperty.atom == workArea;
            else if (randrEventBase >= 0 && event.type == randrEventBase + RRScreenChangeNotify)
            {
                // Xlib caches the screen's size for each connection, and this call brings the
                // cache of this one up to date.
                XRRUpdateConfiguration(&event);
                any = true;
            }
        }
        if (any && changed)
            changed();
    }
};

MonitorWatch& monitorWatch()
{
    static MonitorWatch watch;
    return watch;
}
} // namespace

void watchMonitorChanges(std::function<void()> changed)
{
    auto& watch = monitorWatch();
    watch.changed = std::move(changed);
    // An empty callback silences the reports, but a connection already open stays and is still
    // drained. If one exists, replacing the callback was all there was to do. Without a framework
    // display, the callback is stored but nothing is watched until a later call.
    if (!watch.changed || watch.display != nullptr || frameworkDisplay() == nullptr)
        return;

    // A connection of its own: the framework's drops events for windows that are not its own.
    watch.display = XOpenDisplay(nullptr);
    if (watch.display == nullptr)
        return;

    const auto root = DefaultRootWindow(watch.display);
    watch.resources = XA_RESOURCE_MANAGER;
    watch.workArea = XInternAtom(watch.display, "_NET_WORKAREA", False);
    // Property changes on the root window cover both the resource text, which holds the Xft DPI,
    // and the work area. Changes to other properties arrive too, and drain() discards them.
    XSelectInput(watch.display, root, PropertyChangeMask);
    int errorBase = 0;
    if (XRRQueryExtension(watch.display, &watch.randrEventBase, &errorBase))
        XRRSelectInput(watch.display, root, RRScreenChangeNotifyMask);
    else
        watch.randrEventBase = -1;
    XFlush(watch.display);

    // The event loop calls this when the connection has data to read. The lambda captures nothing
    // and reaches the static record, which lives as long as the process.
    LinuxEventLoop::registerFdCallback(ConnectionNumber(watch.display), [](int) { monitorWatch().drain(); });
}
} // namespace tavesk::platform
