#pragma once

#include "browser/PageBrowser.h"
#include "core/JsonValue.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

namespace tavesk
{
class CustomBubbleMessage;

/** What the main window's content asks of the session controller, which implements it: the
    content's buttons and address bar act through it, and its page view reports through the page
    hooks, so neither needs anything above its own layer. Message thread only. */
class SessionActions : public PageHooks
{
public:
    virtual ~SessionActions() = default;

    /** Completes typed text to an address and loads it. */
    virtual void goToUrl(const String& address) = 0;
    virtual void goHome() = 0;
    virtual void menuCommand(int commandId) = 0;
    /** Sends a session event on the channel, in the session envelope, while the connection is
        open; dropped otherwise. */
    virtual void sendMessage(const String& type, JsonObject& payload, const String& channel) = 0;

    /** A toolbar button's click (0 to 10), the Settings button's (13) or the Menu button's (14);
        the controller applies its own session and lock checks. */
    virtual void toolbarButtonClicked(int buttonIndex) = 0;

    /** Every message posted to the main component is handed on here unchanged. */
    virtual void handleMessage(const Message& message) = 0;

    // The session state that the toolbar shows.

    /** The presenter has locked the session and this user is not its author. */
    virtual bool isInputLocked() const = 0;
    virtual bool isPresenterManaged() const = 0;
    virtual bool areSessionCookiesSet() const = 0;
    /** The session cookie text the connection presents; empty while signed out. */
    virtual String getCookies() const = 0;
    /** What the user asked for last, for the help page about it. */
    virtual void setLastActionText(const String& text) = 0;
    /** The bubble the controller shows its notices in; it lives as long as the controller. */
    virtual CustomBubbleMessage& getNoticeBubble() = 0;
};
} // namespace tavesk
