#pragma once

#include "platform/InputInjection.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <optional>

namespace tavesk
{
/** The sharing side's remote control: the other members' "Mouse" and "Keyboard" input, given as
    window messages in the shared picture's pixels, made into real input on this machine.

    One member at a time owns the mouse, from their first press until the double-click time after
    their last release; meanwhile the local mouse is held back (the host's hook flags) and the
    owner's pointer window is hidden, and the other members' presses and releases are ignored.
    Positions outside the shared area are dropped, and so is every event at a point where another
    window lies over the shared one, and every key while the focus is elsewhere; presses of a
    button the owner holds already are dropped too (a flood of presses never extends the click); a
    button left down is released releaseTimeoutMs after its press. A release of a held button is
    always injected, also at the area's edge for a position outside it and while input is otherwise
    refused, so that no button stays down on this machine; over another window the button goes up
    where the pointer is, for the window that had its press.

    Presses on the shared window's sizing borders, on its window menu and on its caption's buttons
    are not passed on (the pointer still goes there). A press on the caption of another
    application's shared window is not followed by its drag: the window stays where it is.

    Message thread only (the controller's events and the two timers); nothing is locked. The host
    and the injector outlive this object. */
class RemoteInput
{
public:
    /** The shared window's caption and sizing borders as far as they lie inside the shared area,
        in its pixels: a border's width at each side, the caption row's height from the area's top,
        the width of one caption button and the caption's controls. All zero where the area shows
        none of them. */
    struct Frame
    {
        int leftBorder = 0, rightBorder = 0;
        int captionHeight = 0;
        int buttonWidth = 0;
        bool windowMenu = false, closeBox = false, maximiseBox = false, minimiseBox = false;
    };

    /** What the remote input needs of the sharing controller. */
    struct Host
    {
        virtual ~Host() = default;
        /** A share runs, and neither markup nor a pause stops remote input. */
        virtual bool isRemoteInputAccepted() = 0;
        /** Whether injected input would reach the shared content now (its application in front). */
        virtual bool isInjectionAllowed() = 0;
        /** Whether a click at that screen position reaches the shared window or one of its own
            (its menus and dialogs), and not another window that lies over it. */
        virtual bool isSharedWindowAt(Point<int> screenPosition) = 0;
        /** Whether the shared window, or one of its own, has the keyboard focus. */
        virtual bool hasSharedFocus() = 0;
        /** The shared area in screen pixels and the scale of the display under its centre. */
        virtual Rectangle<int> getCaptureRect() = 0;
        virtual float getCaptureScale() = 0;
        /** Whether the share is another application's window (not the page, the program's
            window or a screen), and that window's frame inside the shared area. */
        virtual bool isApplicationShare() = 0;
        virtual Frame getSharedFrame() = 0;
        /** The member's pointer window while their click drives the mouse, and after it. */
        virtual void hideRemotePointer(int pointerIndex) = 0;
        virtual void showRemotePointer(int pointerIndex) = 0;
        /** The hook library's flags (0x10 holds the local mouse back). */
        virtual void setHookFlags(int flags) = 0;
    };

    static constexpr int clickReleaseMs = 40000;

    RemoteInput(Host& host, platform::InputInjector& injector, int releaseTimeoutMs = clickReleaseMs);
    ~RemoteInput();

    /** A member's mouse message (0x200 move, 0x201/0x202 left, 0x204/0x205 right, 0x207/0x208
        middle, 0x20B/0x20C X buttons with the button in wParam's high word, 0x20A wheel with its
        signed movement in wParam's high word); lParam holds the picture position, x in its low and
        y in its high 16 bits, both signed. False when nothing was taken: input is refused, the
        position is outside the share, or a move was not the owner's or came with no button down. */
    bool injectMouse(int message, int wParam, int lParam, int pointerIndex);
    /** A key description of the framework's form ("ctrl shift x", "f11"); false when nothing was
        injected (injection not allowed, an unknown key). */
    bool injectKey(const String& keyDescription);

    /** The share ends: a click under way is ended, its buttons released, the local mouse freed. */
    void stop();

    bool isClickActive() const noexcept { return m_remoteClickActive; }
    int getMouseOwner() const noexcept { return m_mouseOwner; }

private:
    struct ButtonMessage;
    class ClickDetect;
    class ClickRelease;

    // The screen position of a picture position; nothing when it lies outside the share.
    std::optional<Point<int>> screenPosition(Point<int> picture, bool clampToArea) const;
    bool sendMouseInput(const ButtonMessage& button, bool down, Point<int> position, int mouseData, int extraInfo,
                        bool evenIfRefused = false);
    bool press(const ButtonMessage& button, Point<int> position, int pointerIndex, int message);
    bool release(const ButtonMessage& button, Point<int> position, int pointerIndex, int message);
    bool wheel(int wParam, int pointerIndex);
    // Whether a press at that screen position misses the shared window's borders, window menu and
    // caption buttons.
    bool passesBorderTest(Point<int> position);
    void releaseHeldButtons();
    void noteDropped(bool dropped, const char* what);
    void endClick();

    Host& m_host;
    platform::InputInjector& m_injector;
    const int m_releaseTimeoutMs;

    int m_mouseOwner = -1;
    Point<int> m_savedCursorPos;
    // The last position of the member who sent it, as a screen position inside the share.
    Point<int> m_lastRemotePos;
    int m_lastRemoteIndex = -1;
    // The owner's last position: where their buttons are let go of when their click is cut short.
    Point<int> m_ownerPos;
    bool m_remoteClickActive = false;
    // The click began on the caption of a shared application's window: its drag is not passed on,
    // and its buttons go up where they went down.
    bool m_captionClick = false;
    uint32 m_clickTime = 0;
    // X buttons the owner holds down on this machine, one bit each.
    uint32 m_heldButtons = 0;
    int m_wheelRemainder = 0;
    // Input dropped because another window held the point, or the focus: logged once a run.
    bool m_loggedElsewhere = false;
    std::unique_ptr<ClickDetect> m_clickDetect;
    std::unique_ptr<ClickRelease> m_clickRelease;

    JUCE_DECLARE_NON_COPYABLE(RemoteInput)
};
} // namespace tavesk
