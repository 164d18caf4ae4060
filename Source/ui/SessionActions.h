#pragma once

#include "browser/PageBrowser.h"
#include "core/JsonValue.h"

#include <juce_core/juce_core.h>

namespace juce
{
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
};
} // namespace juce
