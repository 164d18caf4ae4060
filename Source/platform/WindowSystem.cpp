/*
 * Answers questions about the windows on an X screen by reading their properties, attributes and
 * place in the window tree over the framework's connection. A question about one window goes
 * through ask and a search for one through findWindow; both lock the display, trap X errors, run a
 * lambda and put a plain "nothing" in place of its answer when a request failed. The lambdas read
 * properties through Property, while clientOf and clientInside turn frames and inner windows into
 * the client they belong to. No answer is kept here between calls, so two calls in a row may
 * disagree when the desktop changes in between. restoreWindow differs from the rest in that it
 * asks for a change instead of reading.
 */
#include "platform/WindowSystem.h"
#include "core/OutsideText.h"

// Must stand before the JUCE header: it makes that header bring in the X11 headers and
// XWindowSystem, which the code below names directly.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "platform/FrameworkDisplay.h"
#include "platform/X11Helpers.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace tavesk::platform
{
namespace
{
/** One property read whole (up to a bound), freed when it goes. */
struct Property
{
    Atom type = None;
    int format = 0;
    // Counted in items of the property's format, not in bytes: a format-8 title of 12 bytes gives
    // 12, a WM_STATE of two longs gives 2.
    unsigned long count = 0;
    // Owned by this object and allocated by Xlib, so it goes back through XFree. Null means the
    // property is missing or could not be read; a property that exists with no items still gives a
    // non-null pointer, which managedWindows relies on.
    unsigned char* data = nullptr;

    // maxItems is passed as Xlib's length, which counts units of 4 bytes: 1024 reads up to 1024
    // atoms or cardinals, but up to 4096 bytes of text. What lies beyond is left out without a
    // sign, as remaining is not looked at. A property of another type than wanted comes back with
    // a count of 0.
    Property(::Display* display, ::Window window, const char* name, Atom wanted, long maxItems = 4096)
    {
        // True looks the name up without creating it. If no client has ever interned the name, no
        // window can carry such a property, and the object stays empty.
        const Atom atom = XInternAtom(display, name, True);
        if (atom == None)
            return;
        unsigned long remaining = 0;
        if (XGetWindowProperty(display, window, atom, 0, maxItems, False, wanted, &type, &format, &count, &remaining,
                               &data)
            != Success)
        {
            data = nullptr;
            count = 0;
        }
    }
    ~Property()
    {
        if (data != nullptr)
            XFree(data);
    }
    // A copy would free the same Xlib buffer a second time.
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    // Format-32 items come back as longs, whatever the server's word size.
    std::vector<unsigned long> items32() const
    {
        // A property of another format counts as missing, so callers need to check only the number
        // of items. The result is a copy and may outlive the Property.
        if (data == nullptr || format != 32)
            return {};
        auto* values = reinterpret_cast<const unsigned long*>(data);
        return { values, values + count };
    }
};

bool hasAtom(::Display* display, const std::vector<unsigned long>& atoms, const char* name)
{
    // A name nobody has interned gives None and counts as absent; without that test a stray 0 in
    // the list would match it.
    const Atom atom = XInternAtom(display, name, True);
    return atom != None && std::find(atoms.begin(), atoms.end(), (unsigned long) atom) != atoms.end();
}

::Window transientFor(::Display* display, ::Window window)
{
    ::Window owner = None;
    // Returns 0 when the window has no WM_TRANSIENT_FOR. An owner that is set may still be None or
    // the root window, which rootOwner sorts out.
    if (XGetTransientForHint(display, window, &owner) == 0)
        return None;
    return owner;
}

// The WM_STATE of a managed client: 0 withdrawn, 1 normal, 3 iconic; -1 when it has none.
long wmState(::Display* display, ::Window window)
{
    // The property's type is the WM_STATE atom itself, hence AnyPropertyType. The first item is
    // the state and the second the icon window, so {3, 0} gives 3.
    const Property state(display, window, "WM_STATE", AnyPropertyType, 2);
    const auto values = state.items32();
    return values.empty() ? -1 : (long) values[0];
}

bool viewable(::Display* display, ::Window window)
{
    // IsViewable is stricter than mapped: a mapped window inside an unmapped parent reports
    // IsUnviewable and gives false.
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Lists the children in stacking order, bottom first, as XQueryTree gives them. When the query
// fails the list is empty and parentOut is left untouched, so callers must set it beforehand, as
// clientOf does with None to end its climb.
std::vector<::Window> childrenOf(::Display* display, ::Window window, ::Window* parentOut = nullptr)
{
    std::vector<::Window> result;
    ::Window root = None, parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return result;
    if (children != nullptr)
    {
        result.assign(children, children + count);
        XFree(children);
    }
    if (parentOut != nullptr)
        *parentOut = parent;
    return result;
}

// The managed client inside a window manager's frame (the window that carries WM_STATE), top of
// the stacking first; None when there is none within that depth.
::Window clientInside(::Display* display, ::Window window, int depth)
{
    // The window itself is tested before its children, so a client passed in comes straight back
    // and clients nested deeper are not looked at.
    if (wmState(display, window) >= 0)
        return window;
    if (depth == 0)
        return None;
    const auto children = childrenOf(display, window);
    // Walks backwards because the list is bottom first. The search goes down one branch fully
    // before trying the next: the topmost child's whole subtree, to the depth allowed, comes
    // before its lower siblings.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (const ::Window client = clientInside(display, *it, depth - 1); client != None)
            return client;
    return None;
}

// The client a window of the root's tree belongs to: itself or the nearest ancestor with WM_STATE,
// else the client inside its top-level, else that top-level (no window manager, or a menu).
::Window clientOf(::Display* display, ::Window window)
{
    // Climbs first, then searches down. With a frame F under the root holding client C and C
    // holding K, starting at K stops at C on the way up. Starting at F finds no WM_STATE before
    // the root, leaves top at F, and clientInside then finds C below it.
    const ::Window rootWindow = DefaultRootWindow(display);
    ::Window top = None;
    // Bounded: a window tree is shallow.
    for (int depth = 0; depth < 32 && window != None && window != rootWindow; ++depth)
    {
        if (wmState(display, window) >= 0)
            return window;
        // Remembers the last window before the root, which is the top-level once the loop ends.
        top = window;
        ::Window parent = None;
        childrenOf(display, window, &parent);
        window = parent;
    }
    if (top == None)
        return None;
    // Looks at most three levels below the top-level, enough for a client nested in a few frame
    // windows without searching an entire tree.
    const ::Window client = clientInside(display, top, 3);
    return client != None ? client : top;
}

/** Runs a question about one window under an error trap; the fallback answers when the display
    is missing, the window is null or a request failed (the window went away). */
template <typename Result, typename Ask>
Result ask(void* handle, Result fallback, Ask question)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || handle == nullptr)
        return fallback;
    // The lock spans the trap and the whole question, so another thread's requests on this
    // connection cannot mix with them. Questions take the display as a parameter and call the
    // helpers above instead of coming back through ask.
    XLockDisplay(display);
    Result result = fallback;
    {
        // The inner braces end the trap before the display is unlocked.
        XErrorTrap trap(display);
        result = question(display, xWindow(handle));
        // X reports errors apart from a call's return value, so an answer that looks complete may
        // rest on a failed request. It is dropped whole, not repaired.
        if (trap.failed())
            result = fallback;
    }
    XUnlockDisplay(display);
    return result;
}
/** Finds one window of the screen under an error trap; null without a display, when none was
    found or a request failed. */
template <typename Find>
void* findWindow(Find find)
{
    // The counterpart of ask for questions that start from the screen and not from a given window;
    // None becomes a null handle.
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return nullptr;
    ::Window result = None;
    XLockDisplay(display);
    {
        XErrorTrap trap(display);
        result = find(display);
        if (trap.failed())
            result = None;
    }
    XUnlockDisplay(display);
    return result != None ? handleOf(result) : nullptr;
}
} // namespace

bool hasFrameworkDisplay()
{
    return XWindowSystem::getInstance()->getDisplay() != nullptr;
}

bool isWindow(void* window)
{
    return ask(window, false,
               [](::Display* display, ::Window w)
               {
                   XWindowAttributes attributes {};
                   return XGetWindowAttributes(display, w, &attributes) != 0;
               });
}

bool isWindowViewable(void* window)
{
    return ask(window, false, [](::Display* display, ::Window w) { return viewable(display, w); });
}

String windowTitle(void* window)
{
    return ask(window, String(),
               [](::Display* display, ::Window w)
               {
                   // Another client's bytes, which need not be UTF-8 whatever the property's type says.
                   const auto text = [](const Property& property) {
                       return stringFromOutside(
                           std::string_view(reinterpret_cast<const char*>(property.data), property.count));
                   };
                   // UTF8_STRING is interned with False so that the atom exists: None has the same
                   // value as AnyPropertyType and would accept every type. 1024 units let through
                   // 4096 bytes, and a longer title is cut there, possibly inside a character.
                   const Property name(display, w, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), 1024);
                   // An empty or wrongly typed _NET_WM_NAME has a count of 0 and falls through to
                   // WM_NAME.
                   if (name.data != nullptr && name.format == 8 && name.count > 0)
                       return text(name);
                   // WM_NAME comes in several text types, so any is taken as long as its items are
                   // bytes.
                   const Property legacy(display, w, "WM_NAME", AnyPropertyType, 1024);
                   if (legacy.data != nullptr && legacy.format == 8 && legacy.count > 0)
                       return text(legacy);
                   return String();
               });
}

String windowClass(void* window)
{
    return ask(window, String(),
               [](::Display* display, ::Window w)
               {
                   XClassHint hint {};
                   if (XGetClassHint(display, w, &hint) == 0)
                       return String();
                   // The text is copied into the String before Xlib's buffers are freed. Xlib
                   // allocates the name and the class separately, so each needs its own XFree,
                   // also the name that is not used here.
                   String result = hint.res_class != nullptr ? String::fromUTF8(hint.res_class) : String();
                   if (hint.res_name != nullptr)
                       XFree(hint.res_name);
                   if (hint.res_class != nullptr)
                       XFree(hint.res_class);
                   return result;
               });
}

int windowPid(void* window)
{
    return ask(window, 0,
               [](::Display* display, ::Window w)
               {
                   const Property pid(display, w, "_NET_WM_PID", XA_CARDINAL, 1);
                   const auto values = pid.items32();
                   // 0 stands for "not said", and isWindowOf relies on that to avoid matching two
                   // windows that both say nothing.
                   return values.empty() ? 0 : (int) values[0];
               });
}

bool isDialogWindow(void* window)
{
    return ask(window, false,
               [](::Display* display, ::Window w)
               {
                   const Property type(display, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16);
                   const auto types = type.items32();
                   if (hasAtom(display, types, "_NET_WM_WINDOW_TYPE_DIALOG"))
                       return true;
                   // WM_TRANSIENT_FOR decides only when no type is given: a transient window typed
                   // UTILITY is not a dialog, one without a type is.
                   return types.empty() && transientFor(display, w) != None;
               });
}

bool isDesktopWindow(void* window)
{
    return ask(window, false,
               [](::Display* display, ::Window w)
               {
                   const Property type(display, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16);
                   const auto types = type.items32();
                   return hasAtom(display, types, "_NET_WM_WINDOW_TYPE_DESKTOP")
                          || hasAtom(display, types, "_NET_WM_WINDOW_TYPE_DOCK");
               });
}

void* rootOwner(void* window)
{
    return ask(window, (void*) nullptr,
               [](::Display* display, ::Window w)
               {
                   // Bounded, so a loop of owners cannot hold the message thread.
                   for (int depth = 0; depth < 16; ++depth)
                   {
                       const ::Window owner = transientFor(display, w);
                       // None or the root as owner means the window belongs to a group and not to
                       // one window, so the chain ends there. The last test stops at a window that
                       // names itself; a longer ring, such as A owned by B owned by A, runs to the
                       // bound of 16 steps.
                       if (owner == None || owner == DefaultRootWindow(display) || owner == w)
                           break;
                       w = owner;
                   }
                   return handleOf(w);
               });
}

Rectangle<int> windowRect(void* window)
{
    return ask(window, Rectangle<int>(),
               [](::Display* display, ::Window w)
               {
                   XWindowAttributes attributes {};
                   if (XGetWindowAttributes(display, w, &attributes) == 0)
                       return Rectangle<int>();
                   // The attributes give a position relative to the parent, which is often a
                   // frame, so the window's own origin is translated to the root instead. A client
                   // at (4, 28) in a borderless frame at (100, 100) gives (104, 128).
                   int x = 0, y = 0;
                   ::Window child = None;
                   if (!XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child))
                       return Rectangle<int>();
                   return Rectangle<int>(x, y, attributes.width, attributes.height);
               });
}

WindowShowState windowShowState(void* window)
{
    return ask(window, WindowShowState::hidden,
               [](::Display* display, ::Window w)
               {
                   const long state = wmState(display, w);
                   const Property netState(display, w, "_NET_WM_STATE", XA_ATOM, 64);
                   const auto states = netState.items32();
                   // Must come before the viewable test: an iconic window is normally unmapped and
                   // would otherwise be reported as hidden.
                   if (state == 3 || hasAtom(display, states, "_NET_WM_STATE_HIDDEN"))
                       return WindowShowState::minimised;
                   // A window without WM_STATE (-1), such as a menu, is not hidden on that
                   // account; being viewable decides.
                   if (state == 0 || !viewable(display, w))
                       return WindowShowState::hidden;
                   // Both directions are needed; a window maximised in height alone counts as
                   // normal.
                   if (hasAtom(display, states, "_NET_WM_STATE_MAXIMIZED_VERT")
                       && hasAtom(display, states, "_NET_WM_STATE_MAXIMIZED_HORZ"))
                       return WindowShowState::maximised;
                   return WindowShowState::normal;
               });
}

std::vector<void*> managedWindows()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return {};
    std::vector<void*> result;
    XLockDisplay(display);
    {
        // The trap is not asked whether it failed, unlike in ask: a window that goes away during
        // the walk is passed over and the rest of the list is kept.
        XErrorTrap trap(display);
        const ::Window root = DefaultRootWindow(display);
        const Property stacking(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        for (auto window : stacking.items32())
            result.push_back(handleOf((::Window) window));
        // Tests the pointer and not the number of items: a window manager that lists no windows
        // gives an empty property, which must not start the fallback.
        if (stacking.data == nullptr)
        {
            // No window manager: the mapped children of the root that do not place themselves.
            for (auto child : rootChildren(display))
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes(display, child, &attributes) != 0 && attributes.map_state == IsViewable
                    && !attributes.override_redirect)
                    result.push_back(handleOf(child));
            }
        }
    }
    XUnlockDisplay(display);
    return result;
}

std::vector<void*> topLevelWindows()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return {};
    std::vector<void*> result;
    XLockDisplay(display);
    {
        XErrorTrap trap(display);
        for (auto child : rootChildren(display))
            result.push_back(handleOf(child));
    }
    XUnlockDisplay(display);
    return result;
}

void* topLevelOf(void* window)
{
    return ask(window, (void*) nullptr,
               [](::Display* display, ::Window w) { return handleOf(rootChildOf(display, w)); });
}

bool isOverrideRedirect(void* window)
{
    return ask(window, false,
               [](::Display* display, ::Window w)
               {
                   XWindowAttributes attributes {};
                   return XGetWindowAttributes(display, w, &attributes) != 0 && attributes.override_redirect;
               });
}

void* windowAt(Point<int> rootPosition)
{
    return findWindow(
        [rootPosition](::Display* display)
        {
            // Each round asks which child of the current window holds the point and steps into it.
            // The point always starts from root coordinates, so no offsets add up along the way.
            const ::Window root = DefaultRootWindow(display);
            // The server's own answer of which window holds the point: it skips what is unmapped and
            // what the point misses of a window's shape and input region.
            ::Window window = root, child = None;
            int x = 0, y = 0;
            for (int depth = 0; depth < 32; ++depth)
            {
                if (!XTranslateCoordinates(display, root, window, rootPosition.x, rootPosition.y, &x, &y, &child)
                    || child == None)
                    break;
                window = child;
                // Stops at the client, as whatever lies deeper belongs to it. On a frame's title
                // bar the descent ends in the frame with no client met, and clientOf then finds
                // the client inside.
                if (wmState(display, window) >= 0)
                    break;
            }
            return window != root ? clientOf(display, window) : None;
        });
}

void* focusWindow()
{
    return findWindow(
        [](::Display* display)
        {
            ::Window focus = None;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            // None and PointerRoot are special values and not windows, so they must be turned away
            // before clientOf sends requests about them.
            if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(display))
                return (::Window) None;
            return clientOf(display, focus);
        });
}

bool isWindowOf(void* window, void* owner)
{
    // The tests run from cheap to costly: handles, then owners, then process ids. rootOwner gives
    // an unowned window back as itself, so ownedBy != window keeps such a window from matching
    // merely because it shares a top-level with the owner.
    if (window == nullptr || owner == nullptr)
        return false;
    if (window == owner)
        return true;
    // Owned by the owner, or by a window that lives inside it: the menus of an embedded browser,
    // whose process is another, are owned by its window within the owner's.
    if (auto* ownedBy = rootOwner(window);
        ownedBy == owner || (ownedBy != window && ownedBy != nullptr && topLevelOf(ownedBy) == topLevelOf(owner)))
        return true;
    // The 0 test comes first, since two windows that name no process would otherwise count as made
    // by the same one.
    const int pid = windowPid(owner);
    return pid != 0 && windowPid(window) == pid;
}

WindowDecorations windowDecorations(void* window)
{
    return ask(window, WindowDecorations(),
               [](::Display* display, ::Window w)
               {
                   WindowDecorations result;
                   const Property shadow(display, w, "_GTK_FRAME_EXTENTS", XA_CARDINAL, 4);
                   // The order is left, right, top, bottom. All four must be present, though the
                   // bottom margin is not passed on.
                   if (const auto margins = shadow.items32(); margins.size() == 4)
                   {
                       result.ownTitleBar = true;
                       // Bounded: a client's word is no reason to take the whole window as margin.
                       result.left = (int) jmin(margins[0], 1000ul);
                       // The bound is applied before the cast to int, so a huge unsigned value
                       // becomes 1000 and cannot turn negative.
                       result.right = (int) jmin(margins[1], 1000ul);
                       result.top = (int) jmin(margins[2], 1000ul);
                   }
                   // flags, functions, decorations, ...: decorations given (bit 1) and none asked for.
                   const Property motif(display, w, "_MOTIF_WM_HINTS", AnyPropertyType, 5);
                   // The decorations field counts only when its flag is set: {2, 0, 0} means own
                   // title bar, while {0, 0, 0} says nothing and {2, 0, 1} asks for some
                   // decoration.
                   if (const auto hints = motif.items32(); hints.size() >= 3 && (hints[0] & 2) != 0 && hints[2] == 0)
                       result.ownTitleBar = true;
                   // Without this property the list is empty and all three permissions stay false.
                   const Property allowed(display, w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM, 64);
                   const auto actions = allowed.items32();
                   result.canClose = hasAtom(display, actions, "_NET_WM_ACTION_CLOSE");
                   result.canMaximise = hasAtom(display, actions, "_NET_WM_ACTION_MAXIMIZE_HORZ")
                                        || hasAtom(display, actions, "_NET_WM_ACTION_MAXIMIZE_VERT");
                   result.canMinimise = hasAtom(display, actions, "_NET_WM_ACTION_MINIMIZE");
                   return result;
               });
}

std::optional<BorderSize<int>> frameExtents(void* window)
{
    return ask(window, std::optional<BorderSize<int>>(),
               [](::Display* display, ::Window w) -> std::optional<BorderSize<int>>
               {
                   // left, right, top, bottom; bounded, as another program's word is no reason
                   // for a frame larger than any screen.
                   const Property extents(display, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
                   const auto widths = extents.items32();
                   // Anything but four values counts as not said yet. Four zeros are a real
                   // answer, a window without a frame, and come back as an empty border.
                   if (widths.size() != 4)
                       return std::nullopt;
                   const auto width = [&](size_t i) { return (int) jmin(widths[i], 10000ul); };
                   // The property's order is left, right, top, bottom, but BorderSize takes top,
                   // left, bottom, right. {1, 2, 30, 4} thus becomes top 30, left 1, bottom 4,
                   // right 2.
                   return BorderSize<int>(width(2), width(0), width(3), width(1));
               });
}

void restoreWindow(void* window)
{
    // Uses ask for its lock and error trap; the 0 it returns carries no meaning.
    ask(window, 0,
        [](::Display* display, ::Window w)
        {
            // Mapping comes first, since an iconic window has to be shown again before it can be
            // made active. The raise also serves a screen without a window manager, where nobody
            // answers the message below.
            XMapRaised(display, w);
            // Zeroed, so the data fields not set below go out as 0, among them the requestor's own
            // active window, meaning none.
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            // Source 2: a pager acting for the user, which window managers do not refuse.
            event.xclient.data.l[0] = 2;
            event.xclient.data.l[1] = CurrentTime;
            // The message names the window but goes to the root with these two masks, because the
            // window manager listens for such requests there.
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
            // Nothing here waits for a reply, so the requests are pushed out now and do not linger
            // in Xlib's buffer.
            XFlush(display);
            return 0;
        });
}
} // namespace tavesk::platform
