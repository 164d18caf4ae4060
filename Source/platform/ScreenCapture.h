#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <memory>
#include <vector>

struct _XDisplay;

namespace tavesk::platform
{
class ScreenCast;

/** A picture of a screen area as the X server hands it over: 32-bit pixels, bytes B, G, R and a
    fourth byte of no meaning (alpha is set by whoever copies it out), rows lineStride bytes apart.
    Points into memory owned by the ScreenCapture that made it, valid until its next capture. */
struct RawPicture
{
    const uint8* pixels = nullptr;
    int width = 0, height = 0, lineStride = 0;
    bool isValid() const noexcept { return pixels != nullptr && width > 0 && height > 0; }
};

/** Captures an area of the screen from the root window: XShmGetImage where the server offers
    shared memory, else XGetImage. Windows can be kept out of the picture: every window that lies
    above one of windowsToShare and overlaps the area, and each of alwaysExclude. Where the
    server has the Composite extension, the parts of the picture those windows cover are painted
    again from the windows below them (each top-level window's own contents, through
    XCompositeNameWindowPixmap), so nothing on the screen is touched; the desktop's background is
    black there. Without it, or when hiding is forced, the process's own windows among them are
    unmapped for the moment of the capture and mapped again; other applications' windows are
    never touched (a window manager would take an unmap as the window being withdrawn), so they
    stay in the picture.

    A part of the area outside the screen is black. X errors are trapped: a shared window that is
    gone, or a window that vanishes while the picture is composed, makes the capture fail, and
    the picture then keeps what it held.

    Uses the framework's X connection: message thread only. One object per capture image; it keeps
    its shared-memory segment between captures. */
class ScreenCapture
{
public:
    ScreenCapture();
    ~ScreenCapture();

    /** Captures area (in the server's pixels, positive size) into picture(); false on failure,
        after which picture() may hold part of the failed capture (a caller that must keep the last
        good picture copies it out on success only). */
    bool capture(Rectangle<int> area, const std::vector<void*>& windowsToShare, const std::vector<void*>& alwaysExclude,
                 bool forceHide);

    const RawPicture& picture() const noexcept { return m_picture; }

    /** Captures from a screen cast instead (a Wayland desktop's, where the X server sees only its
        own windows): each capture then takes the cast's newest frame, whatever the area and the
        windows, and fails when no new frame came since the last. The cast outlives this object;
        null goes back to the X server. */
    void setScreenCast(ScreenCast* cast) noexcept { m_cast = cast; }

    /** Whether the server has the Composite extension (at version 0.2 or later, which names window
        pixmaps). */
    static bool compositionAvailable();
    /** Whether the server offers shared-memory images to this client. */
    static bool sharedMemoryAvailable();

    /** The windows to keep out of a capture, from the top-level windows that overlap the area, top
        first: each window above one of the shared ones, without the shared ones, then every one of
        alwaysExclude (each once). Shared windows that are not in the list keep nothing out. */
    static std::vector<void*> windowsToLeaveOut(const std::vector<void*>& overlappingTopFirst,
                                                const std::vector<void*>& shared,
                                                const std::vector<void*>& alwaysExclude);

    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

private:
    bool captureLocked(_XDisplay* display, Rectangle<int> area, const std::vector<void*>& windowsToShare,
                       const std::vector<void*>& alwaysExclude, bool canCompose);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    RawPicture m_picture;
    ScreenCast* m_cast = nullptr;
};
} // namespace tavesk::platform
