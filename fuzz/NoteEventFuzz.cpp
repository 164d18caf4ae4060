// A member's "Note": the payload read as the controller reads it (uuid, removal, the escaped
// title and text, the flags and the bounds). The title and text that come out must survive this
// client's own escaping unchanged, as they do when it sends the note on.
#include "FuzzInput.h"

#include "core/JsonReader.h"
#include "core/OutsideText.h"
#include "session/ServerEvents.h"
#include "session/SessionNotes.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::var parsed;
    if (tavesk::JsonReader::parse(tavesk::stringFromOutside(bytesOf(data, size)), parsed).failed())
        return 0;
    const auto note = tavesk::serverevents::readNote(parsed);
    if (!note.has_value())
        return 0;
    using tavesk::SessionNotes;
    for (const auto& text : { note->title, note->content })
        if (SessionNotes::unescapeNoteText(SessionNotes::escapeNoteText(text)) != text)
            std::abort();
    return 0;
}
