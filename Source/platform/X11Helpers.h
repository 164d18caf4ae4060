#pragma once

// For the platform sources that speak X: include after the X headers.
#include <vector>

namespace juce::platform
{
// The program names X windows by their id in a void*, as the framework's peers do.
inline ::Window xWindow(void* handle)
{
    return (::Window)(pointer_sized_uint) handle;
}

inline void* handleOf(::Window window)
{
    return (void*) (pointer_sized_uint) window;
}

/** The root's children, bottom of the stacking order first; empty when the query fails. */
inline std::vector<::Window> rootChildren(::Display* display)
{
    std::vector<::Window> result;
    ::Window rootReturn = None, parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count) && children != nullptr)
    {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

/** The child of the root that holds the window (a window manager's frame, or the window itself);
    None for the root, or for a window that went away. */
inline ::Window rootChildOf(::Display* display, ::Window window)
{
    const ::Window rootWindow = DefaultRootWindow(display);
    // Bounded: a window tree is shallow.
    for (int depth = 0; depth < 32 && window != None && window != rootWindow; ++depth)
    {
        ::Window root = None, parent = None;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return None;
        if (children != nullptr)
            XFree(children);
        if (parent == rootWindow)
            return window;
        window = parent;
    }
    return None;
}

/** Keeps X errors raised by the requests made while it lives from reaching the process's error
    handler, and counts them, so a window that goes away between two requests makes the caller
    fail cleanly instead of ending in a report. It syncs with the server when made and when asked
    (failed()), so only the errors of its own requests are counted. The handler is the process's
    one: message thread only, one trap at a time. */
class XErrorTrap
{
public:
    explicit XErrorTrap(::Display* display) : m_display(display)
    {
        XSync(m_display, False);
        s_errors = 0;
        m_previous = XSetErrorHandler(&XErrorTrap::count);
    }
    ~XErrorTrap()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    /** Whether any request made since the trap was set (or since the last reset) failed. */
    bool failed()
    {
        XSync(m_display, False);
        return s_errors != 0;
    }
    void reset()
    {
        XSync(m_display, False);
        s_errors = 0;
    }

    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    static int count(::Display*, XErrorEvent*)
    {
        ++s_errors;
        return 0;
    }

    ::Display* m_display;
    XErrorHandler m_previous = nullptr;
    static inline int s_errors = 0;
};
} // namespace juce::platform
