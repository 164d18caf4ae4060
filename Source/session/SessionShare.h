#pragma once

#include "core/JsonValue.h"
#include "sync/CaptureImage.h"
#include "platform/PortalScreenCast.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
class AppServices;
class MainComponent;
class Sync;

/** Whether the window is hidden (withdrawn, unmapped, gone) or minimised. Message thread. */
bool isWindowHiddenOrMinimized(void* window);
/** The window's rectangle on the screen within the user area of the display that holds its centre;
    empty while it is hidden or minimised. Message thread. */
Rectangle<int> getVisibleWindowRect(void* window);

/** The sharing side of the session, for the controller that owns it: what is shared (the page,
    the main window, the display or another application's window), the area captured and the
    capture image, the start that waits for its window, and on every tick where a frame is due the
    check of the shared window (moves, resizes, pause and resume, the window gone) and the capture
    of the next frame. The sharing engine itself is the screen sync's.

    Its delayed steps (a start again, a resize, the share's end, the off-screen hint) are posted to
    the session's listener; what it needs of the session it asks through its Host.

    Message thread only; the sync thread reads the capture image while a share runs. */
class SessionShare
{
public:
    /** What the share asks of the session that owns it. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** The session's kind of sync on either side; a start sets it to its source. */
        virtual int getSyncType() const = 0;
        virtual void setSyncType(int syncType) = 0;
        /** A JSON event on the session's channel. */
        virtual void sendEvent(const String& type, JsonObject& payload) = 0;
        virtual void setStatusBits(int set, int clear) = 0;
        /** The program's windows that no share shows besides the pointer windows: its private notes. */
        virtual Array<void*> getPrivateWindows() const = 0;
        /** A share starts: the other members' input may reach the shared screen. */
        virtual void startRemoteInput(void* mainWindow) = 0;
        /** Remote input goes through the cast's remote control, or through X11 again with null. */
        virtual void injectThroughScreenCast(platform::ScreenCast* cast) = 0;
    };

    // The application's status bit that a running share shows.
    static constexpr int sharingStatusBit = 0x80;
    // A start that must wait tries again this many times before it gives up.
    static constexpr int maxStartRetries = 20;
    // The second parameter of the STARTSYNCSEND that a waiting start posts to try again.
    static constexpr int startRetry = 1;

    /** The services are the application's (its settings and boxes), which outlive the share; the
        screen sync is the owner's, as is the listener that the share's delayed steps go to. */
    SessionShare(MainComponent& mainComponent, AppServices& services, Sync& screenSync, Host& host,
                 MessageListener& session);
    ~SessionShare();

    /** Starts sharing a sync choice: 1 the session page, 2 the main window, 3 the display that holds
        the main window, 4 and up entry choice - 4 of the shareable windows. A start that must wait
        (the window restored or brought to the front, the main window moved into its display) posts
        STARTSYNCSEND with the choice again; after maxStartRetries such waits it gives up with the
        "Sync Error" box. */
    void startSending(int choice);
    /** A stop, or the session's end, while a start waits: the start is called off, and the try it
        has posted comes to nothing. */
    void cancelStart() noexcept { m_startRetries = 0; }
    /** Whether a STARTSYNCSEND posted to try the choice again is still wanted: false once the
        start was called off, or another choice has been made since. */
    bool isRetryWanted(int choice) const noexcept { return m_startRetries > 0 && m_waitingChoice == choice; }
    /** The sharing side's check on a tick where a capture is due: follows the shared window and
        captures the next frame. false when a new frame is in the capture image. */
    bool postMessage();
    /** The shared area has become newRect: the share pauses, its sending loop ends when it next
        wakes, and RESIZESYNC asks for the share to be rebuilt at the new size. */
    bool resizeShare(Rectangle<int> newRect, bool logRects);
    /** RESIZESYNC: the share is rebuilt on a new capture of the shared area, and its timer runs
        again; a share stopped meanwhile is not started again. */
    void rebuildShare();
    /** After the share has stopped: no window is shared, its screen cast ends, and the capture
        image keeps its last picture. */
    void shareStopped();

    /** Whether remote input may go to the shared screen now: always for a desktop share, else only
        while a window of the shared window's process that is no dialog is in front. */
    bool isInjectionAllowed() const;
    /** Whether the window is the shared window or one of its own (its application's windows, its
        menus and dialogs); every window is for a desktop share. */
    bool isWindowOfShare(void* window) const;

    /** The windows another application's share may choose from, top of the stacking order first:
        visible or minimised top-level windows with a title that are not the desktop's own and not
        this program's. */
    static Array<void*> enumShareableWindows();
    /** Lists the shareable windows anew (none on a Wayland desktop, whose dialog offers them) for
        the sync menu, whose window choices are read against this list. */
    const Array<void*>& refreshShareableWindows();
    const Array<void*>& getShareableWindows() const noexcept { return m_shareableWindows; }

    /** The window shared (the main window for the page, the root window for the display); null
        while nothing is shared. */
    void* getSharedWindow() const noexcept { return m_sharedWindow; }
    /** The area of the screen captured, in the screen's pixels. */
    Rectangle<int> getCaptureRect() const noexcept { return m_captureRect; }
    /** Markup holds the pause while it runs: a sharer sends no "Pause" events, and a viewer
        takes none, until it lets go (or a received share's offsets are reset). */
    void setPauseLocked(bool locked) noexcept { m_pauseLocked = locked; }
    bool isPauseLocked() const noexcept { return m_pauseLocked; }
    /** The share is paused: its window is hidden or not in front, or a resize is under way. */
    bool isSendPaused() const noexcept { return m_sendPaused; }
    /** A start waits for its window to be restored, in front or on the screen. */
    bool isStartWaiting() const noexcept { return m_startRetries > 0; }
    /** The image the ticks capture into and the sync thread reads; null before the first start. */
    CaptureImage* getCapture() const noexcept { return m_capture.get(); }

private:
    void stopStarting();
    void pauseSending(bool onlyWhenRequested);
    // The tick's check of a share through the screen cast: false while it goes on as it is.
    bool checkScreenCast(bool& result);
    void endScreenCast();
    Array<void*> excludedWindows() const;
    /** A new capture image of the area at the scale of its display, with its first picture;
        viewport receives its size. Null when the area is empty. */
    std::unique_ptr<CaptureImage> captureSharedArea(Rectangle<int> area, Rectangle<int>& viewport);

    MainComponent& m_mainComponent;
    AppServices& m_services;
    Sync& m_screenSync;
    Host& m_host;
    MessageListener& m_session;

    void* m_sharedWindow = nullptr;
    Rectangle<int> m_captureRect;
    bool m_sendPaused = false;
    bool m_pauseLocked = false;
    Array<void*> m_shareableWindows;
    std::unique_ptr<CaptureImage> m_capture;
    int m_startRetries = 0;
    // The choice of the start that waits.
    int m_waitingChoice = 0;
    // On a Wayland desktop, the desktop's screen cast that a desktop share captures through (the
    // user picks the screen or window in its dialog); kept across resizes.
    std::unique_ptr<platform::ScreenCast> m_screenCast;
    bool m_viewOnlyNoticeSent = false;

    JUCE_DECLARE_NON_COPYABLE(SessionShare)
};
} // namespace tavesk
