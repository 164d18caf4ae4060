#pragma once

#include "core/JsonValue.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
/** What markup needs of the session and of the screen sync, which live above it: the session
    controller implements it and hands it to the markup controller when it makes it. Every call
    comes on the message thread; the host outlives the markup controller and its views.

    The sync questions describe the controller's two engines: "viewing" is a received screen
    share, "sharing" one this client sends, each with its sync type (1 a document share, 2 the
    program's window, 3 a display, 0 another application's window). */
class MarkupHost
{
public:
    virtual ~MarkupHost() = default;

    //==============================================================================
    // The session.

    /** Sends a session event in the session envelope on the "/vq" channel; dropped while the
        connection is closed. */
    virtual void sendEvent(const String& type, JsonObject& payload) = 0;
    /** This client's pointer report, as the page view sends it. */
    virtual void sendMouse(float x, float y, const String& action, int timestamp, int type, int width) = 0;
    virtual String getUserName() const = 0;
    virtual bool isInSession() const = 0;
    /** The presenter has locked the session and this user is not its author. */
    virtual bool isInputLocked() const = 0;
    /** A member's click is being injected on this machine: the local pointer is not reported. */
    virtual bool isRemoteClickActive() const = 0;
    /** The title bar's right-click toggle is on: a left click acts as a right one. */
    virtual bool isRightClickMode() const = 0;
    /** This user's own pointer colour from the server; transparent black while it has none. */
    virtual Colour getOwnPointerColour() const = 0;
    virtual void setCursorColour(Colour colour) = 0;
    /** A choice of the markup menus, as the session's menu commands take it; 0 is never passed. */
    virtual void menuItemChosen(int commandId) = 0;
    /** A one-time hint (the session's SHOWPROMPT) anchored at the component. */
    virtual void showPrompt(int promptId, const String& text, Component* anchor) = 0;
    /** The session's notice bubble above the component for the time given. */
    virtual void showNotice(Component* target, const String& text, int milliseconds) = 0;
    /** The session's message at once or after delayMs (STARTSYNCSEND and the like). */
    virtual void postToSession(int messageId, int param1, int delayMs) = 0;

    //==============================================================================
    // The screen sync.

    virtual bool isViewing() const = 0;
    virtual bool isSharing() const = 0;
    /** The type of the share this client sends, and of the one it views. */
    virtual int getShareType() const = 0;
    virtual int getViewedSyncType() const = 0;
    /** The received picture has been painted whole at least once. */
    virtual bool isReceiveFlushed() const = 0;
    virtual bool isReceiveSuspended() const = 0;
    virtual void setReceiveSuspended(bool suspended) = 0;
    /** While set the sharing side captures nothing; clearing it wakes the sync thread. */
    virtual void setShareMarkupActive(bool active) = 0;
    virtual void setPauseLocked(bool locked) = 0;
    /** The shared window of another application (sync type 0) is on the screen: neither hidden
        nor minimised, and part of it within its display's work area. */
    virtual bool isSharedWindowShown() const = 0;
    /** The shared source has the front: a window of the shared application has the focus (and
        is no dialog); always true for a shared display. */
    virtual bool isSharedWindowInFront() const = 0;
    /** Shows the shared window restored and brings it to the front with the focus. */
    virtual void bringSharedWindowToFront() = 0;
    /** A copy of the received picture, and of the sharing side's last capture; null when there
        is none. */
    virtual Image getReceivedPicture() const = 0;
    virtual Image getCapturePicture() const = 0;
};
} // namespace tavesk
