#pragma once

#include "core/VQMessage.h"
#include "session/ServerEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <functional>
#include <memory>

namespace tavesk
{
class AppServices;
class DrawController;
class MainComponent;
class MarkupHost;

/** The session's markup, for the controller that owns it: the markup controller with its views,
    the markup menu commands, the chosen colour (DRAWCOLOR) and the members' "Draw" events. It
    speaks to the session through the same host its markup controller uses; the colour dialog
    answers to the session's listener, which hands DRAWCOLOR back through handleMarkupMessage.
    Message thread only. */
class SessionMarkup
{
public:
    /** The services are the application's (the saved markup colour, the colour dialog's theme),
        which outlive the markup. */
    SessionMarkup(MainComponent& mainComponent, AppServices& services, MarkupHost& host, MessageListener& session);
    ~SessionMarkup();

    /** The markup menu commands: 7 and 9 (markup on or off), 10 undo, 11 whiteboard, 13 colour,
        15 to 18 the tools, 19 the width, 20 exit; all but 7 and 9 act only while the toolbar's
        markup button is on. */
    void markupCommand(int commandId);
    /** Whether the id is one of the markup menu commands. */
    static bool isMarkupCommand(int commandId);
    /** DRAWCOLOR; false for every other id. */
    bool handleMarkupMessage(const VQMessage& message);
    /** A member's "Draw" event; one for another page than the one shown does nothing. */
    void onDraw(const serverevents::Draw& event);

    DrawController& getDrawController() const noexcept { return *m_drawController; }

    /** The action a command took, by the text the help page is opened at. */
    std::function<void(const String& actionText)> onAction;

private:
    MainComponent& m_mainComponent;
    AppServices& m_services;
    MarkupHost& m_host;
    MessageListener& m_session;
    std::unique_ptr<DrawController> m_drawController;

    JUCE_DECLARE_NON_COPYABLE(SessionMarkup)
};
} // namespace tavesk
