// The session's sticky notes: the note commands, the notes' own changes (NOTECHANGED) and the
// "Note" events of the other members.
#include "session/SessionNotes.h"
#include "session/ControllerMessageIds.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/OutsideText.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
// The characters a note's title and text keep as they are on the wire; every other UTF-8 byte is
// written as "%" and two lower-case hexadecimal digits.
bool keptAsIs(uint8 byte)
{
    // The ranges and the listed signs are ASCII, so no byte from 0x80 up passes and a multi-byte
    // character is escaped byte by byte. "%" and "+" are absent from the set because
    // unescapeNoteText gives both a meaning of their own.
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
           || (byte != 0 && String(",$_-.*!'()").containsChar((juce_wchar) byte));
}

// Four whole numbers parted by blanks, in the order x, y, width, height: "10 20 300 200".
String boundsText(Rectangle<int> bounds)
{
    return String(bounds.getX()) + " " + String(bounds.getY()) + " " + String(bounds.getWidth()) + " "
           + String(bounds.getHeight());
}

// The note commands; from the first removal command up, command 65 + i removes note i.
constexpr int addPublicNoteCommand = 59;
constexpr int addPrivateNoteCommand = 60;
constexpr int showAllNotesCommand = 61;
constexpr int firstRemoveCommand = 65;
// Ids from 4096 up are toolbar clicks, so the highest note index a command can name is 4095 - 65 =
// 4030.
constexpr int lastRemoveCommand = 4095;
} // namespace

SessionNotes::SessionNotes(MainComponent& mainComponent, AppServices& services, MessageListener& session)
    : m_mainComponent(mainComponent), m_services(services), m_session(session)
{
}

// With no onSend wired the payload is dropped, while the local change that led to it still stands.
void SessionNotes::send(JsonObject& payload)
{
    if (onSend)
        onSend(payload);
}

// A blank becomes "%20", "+" becomes "%2b" and "é", two bytes in UTF-8, becomes "%c3%a9".
String SessionNotes::escapeNoteText(const String& text)
{
    static const char* const hex = "0123456789abcdef";
    std::string escaped;
    const auto* bytes = text.toRawUTF8();
    for (size_t i = 0, n = text.getNumBytesAsUTF8(); i < n; ++i)
    {
        // The unsigned type matters for the shift below: a negative char would give a negative
        // index into hex.
        const auto byte = (uint8) bytes[i];
        if (keptAsIs(byte))
        {
            escaped += (char) byte;
            continue;
        }
        escaped += '%';
        escaped += hex[byte >> 4];
        escaped += hex[byte & 15];
    }
    return String(escaped);
}

String SessionNotes::unescapeNoteText(const String& text)
{
    // "+" is a blank and "%" with two hexadecimal digits a byte; the bytes are then read as UTF-8,
    // with any that do not form a character replaced.
    std::string bytes;
    // Blanks are put in before any "%" is decoded; the other way round, a real plus sent as "%2b"
    // would end up as a blank too.
    const std::string source = text.replaceCharacter('+', ' ').toStdString();
    for (size_t i = 0; i < source.size(); ++i)
    {
        // Both digits must lie inside the text. A cut-off "%4" at the end, or a "%zz", is no
        // escape and is copied as it stands.
        if (source[i] == '%' && i + 2 < source.size())
        {
            const int high = CharacterFunctions::getHexDigitValue((juce_wchar) (uint8) source[i + 1]);
            const int low = CharacterFunctions::getHexDigitValue((juce_wchar) (uint8) source[i + 2]);
            if (high >= 0 && low >= 0)
            {
                bytes += (char) ((high << 4) | low);
                i += 2;
                continue;
            }
        }
        bytes += source[i];
    }
    // Converted only once all bytes are gathered, since one character can span several escapes, as
    // in "%c3%a9".
    return stringFromOutside(bytes);
}

void SessionNotes::sendNote(const StickyNote& note, bool creation)
{
    JsonObject payload;
    payload["uuid"] = note.getComponentID().toStdString();
    payload["title"] = escapeNoteText(note.getTitle()).toStdString();
    payload["content"] = escapeNoteText(note.getContent()).toStdString();
    payload["bounds"] = boundsText(note.getBounds()).toStdString();
    // A new note is announced as shown, whatever its visibility at that moment; later messages
    // carry the actual state.
    payload["flags"] = creation || note.isVisible() ? 1 : 0;
    if (creation && note.isPrivate())
        payload["private"] = true;
    send(payload);
}

void SessionNotes::notesCommand(int commandId)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto& notes = m_notes;
    if (commandId == addPublicNoteCommand || commandId == addPrivateNoteCommand)
    {
        const bool isPrivate = commandId == addPrivateNoteCommand;
        // Public and private notes share one count: with one note present, a new private one is
        // "Private Note 2". The title is only a label; the uuid identifies the note.
        const auto name = (isPrivate ? "Private Note " : "Note ") + String(notes.size() + 1);
        if (auto* note =
                notes.create(StickyNotes::newUuid(), name, isPrivate, &m_session, &m_mainComponent, &m_services))
            sendNote(*note, true);
        return;
    }
    if (commandId == showAllNotesCommand)
    {
        gatherNotes();
        return;
    }
    if (commandId < firstRemoveCommand || commandId > lastRemoveCommand)
        return;

    // Command 67 is index 2. The menu is answered asynchronously, so the list may have become
    // shorter and hold no such note.
    const int index = commandId - firstRemoveCommand;
    auto* note = notes.getNote(index);
    if (note == nullptr)
        return;
    JsonObject payload;
    // The uuid is read while the note is still in the list; the pointer is not used after
    // removeAt.
    payload["uuid"] = note->getComponentID().toStdString();
    payload["remove"] = true;
    send(payload);
    notes.removeAt(index);
    if (onAction)
        onAction("Remove Note");
}

void SessionNotes::gatherNotes()
{
    const auto& notes = m_notes;
    // The step is multiplied by the index among all notes, not just the shrunk ones: with a step
    // of 40, a shrunk note at index 2 lands 80 below the main component's top.
    const float step = getSquareScaling() * getWindowScale(m_mainComponent.getPeer());
    for (int i = 0; i < notes.size(); ++i)
    {
        auto* note = notes.getNote(i);
        note->setVisible(true);
        // Raised without taking the keyboard focus; notes later in the list end up above earlier
        // ones.
        note->toFront(false);
        auto bounds = StickyNotes::insideDisplay(note->getBounds());
        // A note the display made smaller than its usual size goes to the left edge, one step
        // below the last.
        if (bounds.getWidth() < StickyNote::unscaledSide || bounds.getHeight() < StickyNote::unscaledSide)
            bounds.setPosition(0, m_mainComponent.getScreenY() + (int) ((float) i * step));
        note->setBounds(bounds);
        note->storePosition();
        // Only the uuid is posted. handleNoteMessage looks the note up when the message arrives,
        // so it sends the state of that moment, and nothing if the note has gone.
        m_session.postMessage(new VQMessage(NOTECHANGED, 0, 0, std::make_unique<String>(note->getComponentID())));
    }
}

bool SessionNotes::handleNoteMessage(const VQMessage& message)
{
    if (message.id != NOTECHANGED)
        return false;
    const auto uuid = message.take1<String>();
    if (uuid != nullptr)
        if (const auto* note = m_notes.find(*uuid))
            sendNote(*note, false);
    // The message counts as handled even when its note no longer exists.
    return true;
}

// A known uuid is updated in place and an unknown one makes a note. The event's bounds are used
// only for a new note; a known one is not moved here.
void SessionNotes::onNote(const serverevents::Note& event)
{
    const auto& id = event.uuid;
    auto& notes = m_notes;

    if (notes.find(id) != nullptr)
    {
        if (event.removal)
            notes.remove(id);
        else
            notes.update(id, event.title, event.content, event.visible);
        return;
    }
    // A removal for an unknown uuid must stop here, or it would create the very note it removes.
    if (event.removal)
        return;

    auto* note = notes.create(id, "Note", event.author, &m_session, &m_mainComponent, &m_services);
    if (note == nullptr)
        return;
    // Visibility is left out here and set last, once the note has its place.
    notes.update(id, event.title, event.content, std::nullopt);
    if (event.bounds.has_value())
    {
        note->setBounds(*event.bounds);
        // The correction starts from the bounds the note holds after the first setBounds, and the
        // position is stored only after it.
        note->setBounds(StickyNotes::keptOnMonitor(note->getBounds()));
        note->storePosition();
    }
    if (event.visible.has_value())
        note->setVisible(*event.visible);
}
} // namespace tavesk
