#pragma once

#include "markup/StickyNote.h"

#include <optional>

namespace tavesk
{
class AppServices;

/** The session's sticky notes in the order they came, owned here and found by their uuid (the
    note's component ID); a note's index is its place in the menus. Both the note commands and the
    session's "Note" events go through create, update and remove; the list holds at most maxNotes,
    so a flood of notes from the session cannot fill the desktop with windows. Message thread only. */
class StickyNotes
{
public:
    static constexpr int maxNotes = 100;

    StickyNotes() = default;
    ~StickyNotes();

    int size() const noexcept { return m_notes.size(); }
    bool isEmpty() const noexcept { return m_notes.isEmpty(); }
    StickyNote* getNote(int index) const noexcept { return m_notes[index]; }
    /** The first note with that uuid; null when none has it. */
    StickyNote* find(const String& uuid) const;

    /** A new visible note with the uuid as its component ID, centred on the component (when one is
        given) at the unscaled side, its position stored as the drag origin. Null, and nothing made,
        when the uuid is empty or already taken or the list is full. The services (not owned, may
        be null) are the note's. */
    StickyNote* create(const String& uuid, const String& name, bool isPrivate, MessageListener* listener,
                       Component* centreOn, AppServices* services);
    /** The note's title and text, and its visibility when given; false when no note has the uuid. */
    bool update(const String& uuid, const String& title, const String& content, std::optional<bool> visible);
    /** Deletes the note; false when no note has the uuid. */
    bool remove(const String& uuid);
    void removeAt(int index);
    void clear();

    /** A new random uuid as 32 lower-case hexadecimal digits. */
    static String newUuid();
    /** Bounds that lie on no monitor's user area, moved and clipped into the area of the monitor
        that the framework finds for their centre; bounds that meet that area are kept. */
    static Rectangle<int> keptOnMonitor(Rectangle<int> bounds);
    /** Bounds moved, and shrunk where larger, to lie inside the display that holds their centre,
        else the display whose centre is nearest. */
    static Rectangle<int> insideDisplay(Rectangle<int> bounds);

private:
    OwnedArray<StickyNote> m_notes;
};
} // namespace tavesk
