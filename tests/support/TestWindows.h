#pragma once

// Windows of other applications, as the screen-share tests need them: plain X windows that the X
// server itself paints (a solid colour or four coloured quadrants), made on a connection of the
// test's own, and real programs (a window manager, xlogo, xterm) started on the test's display.
#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tavesk::test
{
class TestWindows
{
public:
    TestWindows() : display(XOpenDisplay(nullptr)) {}
    ~TestWindows()
    {
        if (display == nullptr)
            return;
        for (auto window : made)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    /** A mapped window at the rectangle, on top, painted in one colour (0xRRGGBB). Override-redirect
        by default, so no window manager moves it. */
    unsigned long solid(juce::Rectangle<int> r, juce::uint32 rgb, bool overrideRedirect = true)
    {
        XSetWindowAttributes attributes {};
        attributes.background_pixel = rgb;
        attributes.override_redirect = overrideRedirect ? True : False;
        const auto window = XCreateWindow(display, DefaultRootWindow(display), r.getX(), r.getY(),
                                          (unsigned) r.getWidth(), (unsigned) r.getHeight(), 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
        made.push_back(window);
        XMapRaised(display, window);
        XSync(display, False);
        return window;
    }

    /** A window whose top-left, top-right, bottom-left and bottom-right quarters have the colours. */
    unsigned long quadrants(juce::Rectangle<int> r, const juce::uint32 (&rgb)[4])
    {
        const auto window = solid(r, 0);
        const int depth = DefaultDepth(display, DefaultScreen(display));
        const auto pixmap =
            XCreatePixmap(display, window, (unsigned) r.getWidth(), (unsigned) r.getHeight(), (unsigned) depth);
        auto* gc = XCreateGC(display, pixmap, 0, nullptr);
        const int w = r.getWidth() / 2, h = r.getHeight() / 2;
        for (int i = 0; i < 4; ++i)
        {
            XSetForeground(display, gc, rgb[i]);
            XFillRectangle(display, pixmap, gc, (i % 2) * w, (i / 2) * h, (unsigned) (r.getWidth() - (i % 2) * w),
                           (unsigned) (r.getHeight() - (i / 2) * h));
        }
        XSetWindowBackgroundPixmap(display, window, pixmap);
        XClearWindow(display, window);
        XFreeGC(display, gc);
        XFreePixmap(display, pixmap);
        XSync(display, False);
        return window;
    }

    /** Unmaps and maps the window again: a fresh request to the window manager. */
    void remap(unsigned long window)
    {
        XUnmapWindow(display, window);
        XMapRaised(display, window);
        XSync(display, False);
    }

    void destroy(unsigned long window)
    {
        XDestroyWindow(display, window);
        made.erase(std::remove(made.begin(), made.end(), window), made.end());
        XSync(display, False);
    }

    /** Whether a window manager runs on the display. */
    bool hasWindowManager()
    {
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                              &format, &count, &remaining, &data)
                               == Success
                           && count == 1;
        if (data != nullptr)
            XFree(data);
        return found;
    }

    /** The managed client window whose WM_NAME is the title; 0 when none. */
    /** The windows the window manager lists as its clients, oldest first. */
    std::vector<unsigned long> clients()
    {
        const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> windows;
        if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type, &format,
                               &count, &remaining, &data)
                == Success
            && data != nullptr)
        {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            windows.assign(items, items + count);
        }
        if (data != nullptr)
            XFree(data);
        return windows;
    }

    bool isClient(unsigned long window)
    {
        const auto all = clients();
        return std::find(all.begin(), all.end(), window) != all.end();
    }

    unsigned long clientNamed(const juce::String& title)
    {
        for (const auto window : clients())
        {
            char* name = nullptr;
            const bool named = XFetchName(display, window, &name) && name != nullptr && title == name;
            if (name != nullptr)
                XFree(name);
            if (named)
                return window;
        }
        return 0;
    }

    ::Display* const display;

private:
    std::vector<unsigned long> made;
};

/** Programs started on the test's display, ended by their own process when it goes. */
class TestPrograms
{
public:
    ~TestPrograms()
    {
        for (auto it = programs.rbegin(); it != programs.rend(); ++it)
            (*it)->kill();
    }

    juce::ChildProcess& start(const juce::StringArray& command)
    {
        programs.push_back(std::make_unique<juce::ChildProcess>());
        programs.back()->start(command, 0);
        return *programs.back();
    }

    /** Starts openbox and waits until it manages the display. */
    bool startWindowManager(TestWindows& windows)
    {
        start({ "openbox" });
        if (!runLoopUntil([&] { return windows.hasWindowManager(); }, 10000))
            return false;
        // openbox announces itself before it has finished starting, and a window mapped in that gap
        // stays unmapped and unmanaged: it is ready once a window of the test's own is managed.
        const auto probe = windows.solid({ 0, 0, 10, 10 }, 0, false);
        bool managed = false;
        for (int attempt = 0; attempt < 40 && !managed; ++attempt)
        {
            managed = runLoopUntil([&] { return windows.isClient(probe); }, 250);
            if (!managed)
                windows.remap(probe);
        }
        windows.destroy(probe);
        return managed && runLoopUntil([&] { return !windows.isClient(probe); }, 5000);
    }

    /** Starts a program that shows one window with the title and waits for it; 0 when none came. */
    unsigned long startWindow(TestWindows& windows, const juce::StringArray& command, const juce::String& title)
    {
        start(command);
        unsigned long window = 0;
        runLoopUntil([&] { return (window = windows.clientNamed(title)) != 0; }, 10000);
        return window;
    }

private:
    std::vector<std::unique_ptr<juce::ChildProcess>> programs;
};
} // namespace tavesk::test
