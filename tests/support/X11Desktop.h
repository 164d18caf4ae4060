#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <sys/types.h>
#include <utility>
#include <vector>

struct _XDisplay;

namespace tavesk::test
{
/** The test's own connection to the X display in $DISPLAY, to see and drive the program's windows
    as the window manager, a pager or a taskbar would. Without a display nothing is found. */
class X11Desktop
{
public:
    using WindowId = unsigned long;

    X11Desktop();
    ~X11Desktop();

    bool isOpen() const noexcept { return display != nullptr; }

    /** The managed windows (_NET_CLIENT_LIST) of the process, by _NET_WM_PID. */
    std::vector<WindowId> clientWindowsOf(pid_t pid);
    /** The first managed window of the process whose WM_NAME is title; 0 when there is none. */
    WindowId clientWindowNamed(pid_t pid, const juce::String& title);

    /** A UTF8_STRING property (_NET_WM_NAME, ...); empty when the window has none. */
    juce::String utf8Property(WindowId window, const char* name);
    juce::String wmName(WindowId window);

    bool isViewable(WindowId window);
    /** Where the X server has the window's top left pixel on the screen; (0, 0) without one. */
    std::pair<int, int> screenPosition(WindowId window);
    bool isIconic(WindowId window);
    WindowId activeWindow();

    // Requests as a pager or taskbar makes them.
    void iconify(WindowId window);
    void requestClose(WindowId window);
    // The window becomes the active one (activeWindow()) once the window manager has granted it.
    void requestActivation(WindowId window);
    // A WM_PROTOCOLS message (WM_TAKE_FOCUS, WM_DELETE_WINDOW) as the window manager sends it; it
    // reaches the server before this returns, and the window's events from this connection come
    // in the order they were sent.
    void sendProtocol(WindowId window, const char* protocol);

private:
    unsigned long atom(const char* name);
    std::vector<unsigned long> cardinals(WindowId window, const char* name, unsigned long type);
    WindowId root() const;
    void sendClientMessage(WindowId target, WindowId window, const char* type, long first, long second);

    _XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE(X11Desktop)
};

/** Notes every window that the framework asks the X server to focus while it exists (one at a
    time; the framework's own X calls, message thread). */
class FrameworkFocusCalls
{
public:
    FrameworkFocusCalls();
    ~FrameworkFocusCalls();

    std::vector<X11Desktop::WindowId> windows() const;

    JUCE_DECLARE_NON_COPYABLE(FrameworkFocusCalls)
};
} // namespace tavesk::test
