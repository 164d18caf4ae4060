/*
 * Watches and drives a program's windows over a separate Xlib connection. Window lists, the icon
 * state and the active window come from cardinals(), which reads 32-bit properties; titles and
 * other texts have their own readers. Close, activation and protocol requests go out through
 * sendClientMessage(), which picks the event mask by its target. Calls that name a window run
 * under an ErrorTrap, because the window may vanish between being listed and being asked about;
 * the answer is then empty, zero or false.
 */
#include "support/X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavesk::test
{
namespace
{
// The program's windows come and go while the test looks at them: an error about a window that
// is gone is no failure of the test's connection (Xlib's own handler would end the process).
class ErrorTrap
{
public:
    // Xlib keeps one error handler for the whole process, so the earlier one is held here and put
    // back when the scope ends.
    explicit ErrorTrap(Display* display) : display(display), previous(XSetErrorHandler(ignore)) {}
    ~ErrorTrap()
    {
        // Errors arrive asynchronously. The round trip brings in those of the trapped requests
        // while ignore() is still installed; without it a late one would reach the restored
        // handler.
        if (display != nullptr)
            XSync(display, False);
        XSetErrorHandler(previous);
    }

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }

    Display* display;
    XErrorHandler previous;
};
} // namespace

X11Desktop::X11Desktop() : display(XOpenDisplay(nullptr)) {}

X11Desktop::~X11Desktop()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

unsigned long X11Desktop::atom(const char* name)
{
    return XInternAtom(display, name, False);
}

X11Desktop::WindowId X11Desktop::root() const
{
    return DefaultRootWindow(display);
}

std::vector<unsigned long> X11Desktop::cardinals(WindowId window, const char* name, unsigned long type)
{
    std::vector<unsigned long> values;
    if (display == nullptr)
        return values;

    const ErrorTrap trap(display);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts units of 32 bits, so at most 4096 values are read. A property of another
    // type still returns Success, but with a count of 0, and the list stays empty.
    if (XGetWindowProperty(display, window, atom(name), 0, 4096, False, type, &actualType, &format, &count, &after,
                           &data)
            == Success
        && data != nullptr && format == 32)
    {
        // Xlib stores items of format 32 as longs, which take eight bytes on 64-bit Linux, so they
        // must not be read as 32-bit integers.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    // Xlib may allocate the buffer even when it holds no items, so it is freed whether or not the
    // values were used.
    if (data != nullptr)
        XFree(data);
    return values;
}

std::vector<X11Desktop::WindowId> X11Desktop::clientWindowsOf(pid_t pid)
{
    std::vector<WindowId> windows;
    if (display == nullptr)
        return windows;
    for (const auto window : cardinals(root(), "_NET_CLIENT_LIST", XA_WINDOW))
    {
        const auto pids = cardinals(window, "_NET_WM_PID", XA_CARDINAL);
        // A window that sets no process id gives an empty list and is passed over.
        if (!pids.empty() && (pid_t) pids.front() == pid)
            windows.push_back(window);
    }
    return windows;
}

X11Desktop::WindowId X11Desktop::clientWindowNamed(pid_t pid, const juce::String& title)
{
    for (const auto window : clientWindowsOf(pid))
        if (wmName(window) == title)
            return window;
    return 0;
}

juce::String X11Desktop::utf8Property(WindowId window, const char* name)
{
    if (display == nullptr)
        return {};

    const ErrorTrap trap(display);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    juce::String text;
    // Here 4096 units mean up to 16384 bytes, and with format 8 the count is in bytes.
    if (XGetWindowProperty(display, window, atom(name), 0, 4096, False, atom("UTF8_STRING"), &actualType, &format,
                           &count, &after, &data)
            == Success
        && data != nullptr && format == 8)
        text = juce::String::fromUTF8(reinterpret_cast<const char*>(data), (int) count);
    if (data != nullptr)
        XFree(data);
    return text;
}

juce::String X11Desktop::wmName(WindowId window)
{
    if (display == nullptr)
        return {};

    const ErrorTrap trap(display);
    XTextProperty property {};
    juce::String text;
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr)
    {
        char** list = nullptr;
        int count = 0;
        // Negative results are errors; a positive one counts the characters that could not be
        // converted, and the text is still usable.
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && count > 0)
            text = juce::String::fromUTF8(list[0]);
        if (list != nullptr)
            XFreeStringList(list);
        XFree(property.value);
    }
    return text;
}

bool X11Desktop::isViewable(WindowId window)
{
    if (display == nullptr)
        return false;
    const ErrorTrap trap(display);
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::pair<int, int> X11Desktop::screenPosition(WindowId window)
{
    std::pair<int, int> position;
    if (display == nullptr)
        return position;
    const ErrorTrap trap(display);
    Window child = 0;
    // Translates the window's own origin into root coordinates. If the window is gone, the
    // position keeps its initial zeros.
    XTranslateCoordinates(display, window, root(), 0, 0, &position.first, &position.second, &child);
    return position;
}

bool X11Desktop::isIconic(WindowId window)
{
    // The property's type is an atom of the same name as the property, and its first item is the
    // state.
    const auto state = cardinals(window, "WM_STATE", atom("WM_STATE"));
    return !state.empty() && state.front() == IconicState;
}

X11Desktop::WindowId X11Desktop::activeWindow()
{
    const auto active = cardinals(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : active.front();
}

void X11Desktop::iconify(WindowId window)
{
    if (display == nullptr)
        return;
    const ErrorTrap trap(display);
    XIconifyWindow(display, window, DefaultScreen(display));
}

void X11Desktop::sendClientMessage(WindowId target, WindowId window, const char* type, long first, long second)
{
    if (display == nullptr)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    // To the root window a request goes to the window manager; to a window, as from the manager.
    const long mask = target == root() ? SubstructureRedirectMask | SubstructureNotifyMask : NoEventMask;
    // XSendEvent only queues the event; the XSync when this trap ends carries it to the server
    // before the method returns.
    const ErrorTrap trap(display);
    XSendEvent(display, target, False, mask, &event);
}

void X11Desktop::requestClose(WindowId window)
{
    // This message has the time first and the source second, the reverse of the activation
    // request.
    sendClientMessage(root(), window, "_NET_CLOSE_WINDOW", CurrentTime, 2); // as a pager asks
}

void X11Desktop::requestActivation(WindowId window)
{
    sendClientMessage(root(), window, "_NET_ACTIVE_WINDOW", 2, CurrentTime); // as a pager asks
}

void X11Desktop::sendProtocol(WindowId window, const char* protocol)
{
    // Checked here as well, since atom() in the argument list runs before sendClientMessage() can
    // check the display.
    if (display == nullptr)
        return;
    sendClientMessage(window, window, "WM_PROTOCOLS", (long) atom(protocol), CurrentTime);
}
} // namespace tavesk::test
