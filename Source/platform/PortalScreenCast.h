#pragma once

#include "platform/InputInjection.h"
#include "platform/ScreenCapture.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk::platform
{
/** Whether the program runs on a Wayland desktop (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE
    "wayland"), where an X11 capture sees only the X11 windows and X11 input reaches only them. */
bool isWaylandSession();

/** A screen cast through the XDG desktop portal on the session bus: the desktop's own dialog lets
    the user choose one screen or one window, of those kinds the desktop offers
    (org.freedesktop.portal.ScreenCast), and its frames come
    over the PipeWire stream the portal opens. Where the desktop offers it, the same session also
    carries remote control (org.freedesktop.portal.RemoteDesktop, pointer and keyboard), which the
    user allows in that dialog as well.

    The portal's questions and the stream run on threads of the cast's own; every operation here
    may be called from any thread. Deleting the cast ends the portal session and the stream. */
class ScreenCast
{
public:
    virtual ~ScreenCast() = default;

    enum class State
    {
        /** The dialog is open, or the stream has not given its first frame yet. */
        starting,
        running,
        /** The user cancelled, the portal refused, or the stream or the session ended. */
        ended
    };
    virtual State getState() const = 0;

    /** The size of the stream's frames; empty before its format is known. */
    virtual Rectangle<int> getFrameArea() const = 0;

    /** Copies the newest frame into the picture's memory when one came since the last copy; false
        when none came. The picture keeps 32-bit pixels, bytes B, G, R, x, as ScreenCapture's. */
    virtual bool takeFrame(HeapBlock<uint8>& memory, size_t& memoryBytes, RawPicture& picture) = 0;

    /** Whether remote control was granted with the cast (the desktop offers it, and the user
        allowed the pointer and the keyboard). Only known once the cast runs. */
    virtual bool canControl() const = 0;

    /** Input through the portal's remote control, at positions in the frame's pixels. False when
        the cast has no remote control, or has ended. */
    virtual bool movePointer(Point<int> framePosition) = 0;
    /** A Linux input button code (BTN_LEFT 0x110 ...). */
    virtual bool pointerButton(int linuxButton, bool down) = 0;
    /** Wheel steps: positive turns towards the user (down), negative away (up). */
    virtual bool pointerWheel(bool horizontal, int steps) = 0;
    virtual bool keyboardKeysym(uint32 keysym, bool down) = 0;
};

/** Asks the portal on the session bus for a cast of one screen or window, with remote control
    when withControl is set and the desktop offers it. Null when there is no session bus or no
    screen-cast portal on it; otherwise the cast begins in the starting state. */
std::unique_ptr<ScreenCast> makePortalScreenCast(bool withControl);

/** The injector of a share: through a cast's remote control while the share runs through a cast,
    otherwise the one given (the X11 injector). Root positions are then the frame's pixels. A cast
    without remote control injects nothing: such a share is view-only. The desktop's own pointer
    cannot be read through a cast, so pointerPosition() is then the last position this injector
    moved to, and setPointerPosition() leaves the pointer where it is. Message thread only, like
    the injector it falls back to. */
class ScreenCastInjector final : public InputInjector
{
public:
    explicit ScreenCastInjector(InputInjector& fallback) : m_fallback(fallback) {}

    /** The cast to inject through from now on, or null for the fallback. The cast outlives its
        use here. */
    void setCast(ScreenCast* cast) noexcept
    {
        m_cast = cast;
        m_lastPosition = {};
    }

    bool moveTo(Point<int> rootPosition) override;
    bool button(int xButton, bool down) override;
    int keyChord(uint32 keysym, int modifiers) override;
    Point<int> pointerPosition() override;
    void setPointerPosition(Point<int> rootPosition) override;

private:
    InputInjector& m_fallback;
    ScreenCast* m_cast = nullptr;
    Point<int> m_lastPosition;
};
} // namespace tavesk::platform
