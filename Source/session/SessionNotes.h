#pragma once

#include "core/JsonValue.h"
#include "core/VQMessage.h"
#include "markup/StickyNotes.h"
#include "session/ServerEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <functional>

namespace tavesk
{
class AppServices;
class MainComponent;

/** The session's sticky notes, for the controller that owns it: the notes themselves, the note
    commands, the notes' own changes (NOTECHANGED) and the "Note" events of the other members. A
    private note goes to the server like a public one, its creation marked "private", and the
    server keeps it for its author alone.

    The notes post their changes to the session's listener, which hands them back through
    handleNoteMessage; what goes to the session leaves through onSend. Message thread only. */
class SessionNotes
{
public:
    /** The services are the application's (the notes' theme and stored positions), which outlive
        the notes. */
    SessionNotes(MainComponent& mainComponent, AppServices& services, MessageListener& session);

    /** The note commands: 59 a public note, 60 a private one, 61 gathers all notes onto the
        displays, 65 + i removes note i (nothing when there is no note i). */
    void notesCommand(int commandId);
    /** NOTECHANGED: the note's state goes to the session. false for any other id. */
    bool handleNoteMessage(const VQMessage& message);
    /** A member's "Note": a note made, changed or removed by its uuid. */
    void onNote(const serverevents::Note& event);

    /** A note's title and text on the wire: letters, digits and ",$_-.*!'()" as they are, every
        other UTF-8 byte "%" and two lower-case hexadecimal digits. */
    static String escapeNoteText(const String& text);
    /** The reverse, as members send it: "+" is also a blank; bytes that form no character are
        replaced. */
    static String unescapeNoteText(const String& text);

    StickyNotes& getNotes() noexcept { return m_notes; }
    const StickyNotes& getNotes() const noexcept { return m_notes; }

    /** A "Note" event's payload for the session to send. */
    std::function<void(JsonObject& payload)> onSend;
    /** The action a command took, by the text the help page is opened at. */
    std::function<void(const String& actionText)> onAction;

private:
    void sendNote(const StickyNote& note, bool creation);
    void send(JsonObject& payload);
    void gatherNotes();

    MainComponent& m_mainComponent;
    AppServices& m_services;
    MessageListener& m_session;
    StickyNotes m_notes;

    JUCE_DECLARE_NON_COPYABLE(SessionNotes)
};
} // namespace tavesk
