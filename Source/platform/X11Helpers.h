#pragma once

// For the platform sources that speak X: include after the X headers.
#include <vector>

namespace tavesk::platform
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
    fail cleanly instead of ending in a report. Errors are told apart by the serial number of the
    request that caused them: an error counts for the innermost trap set before its request, and
    one of a request older than every trap goes on to the handler the first trap replaced. A trap
    waits for the server (XSync) only when asked (failed(), reset(), its end) while a request may
    still be unanswered: after a request that waits for its reply, such as XGetImage, every
    earlier error is already in. Message thread only; traps nest. */
class XErrorTrap
{
public:
    explicit XErrorTrap(::Display* display) : m_display(display), m_first(NextRequest(display)), m_outer(s_innermost)
    {
        m_previous = XSetErrorHandler(&XErrorTrap::count);
        s_innermost = this;
    }
    ~XErrorTrap()
    {
        catchUp();
        XSetErrorHandler(m_previous);
        s_innermost = m_outer;
    }
    /** Whether any request made since the trap was set (or since the last reset) failed. */
    bool failed()
    {
        catchUp();
        return m_errors != 0;
    }
    void reset()
    {
        catchUp();
        m_errors = 0;
    }

    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    // Waits until every request made so far has been answered, unless it already has been.
    void catchUp()
    {
        if (LastKnownRequestProcessed(m_display) + 1 != NextRequest(m_display))
            XSync(m_display, False);
    }

    static int count(::Display* display, XErrorEvent* error)
    {
        XErrorTrap* outermost = nullptr;
        for (auto* trap = s_innermost; trap != nullptr; trap = trap->m_outer)
        {
            if ((long) (error->serial - trap->m_first) >= 0)
            {
                ++trap->m_errors;
                return 0;
            }
            outermost = trap;
        }
        return outermost != nullptr && outermost->m_previous != nullptr ? outermost->m_previous(display, error) : 0;
    }

    ::Display* m_display;
    const unsigned long m_first;
    XErrorTrap* const m_outer;
    XErrorHandler m_previous = nullptr;
    int m_errors = 0;
    static inline XErrorTrap* s_innermost = nullptr;
};
} // namespace tavesk::platform
