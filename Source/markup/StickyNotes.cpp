/*
 * Creates, changes and deletes the notes of an owned list, finding each by a linear search on its
 * component ID. create makes the note, then gives it its ID, its size and place, and last its drag
 * origin; update and remove go through find and answer false on a miss. The static helpers make
 * uuids and fit rectangles to a display.
 */
#include "markup/StickyNotes.h"

#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
StickyNotes::~StickyNotes()
{
    clear();
}

StickyNote* StickyNotes::find(const String& uuid) const
{
    for (auto* note : m_notes)
        if (note->getComponentID() == uuid)
            return note;
    return nullptr;
}

StickyNote* StickyNotes::create(const String& uuid, const String& name, bool isPrivate, MessageListener* listener,
                                Component* centreOn, AppServices* services)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (uuid.isEmpty() || find(uuid) != nullptr)
        return nullptr;
    if (m_notes.size() >= maxNotes)
    {
        debugLog("StickyNotes::create: " + String(maxNotes) + " notes are open; no more is made");
        return nullptr;
    }
    auto* note = m_notes.add(new StickyNote(name, isPrivate, listener, services));
    // postChanged sends this ID and find compares it, so it is set before the note can report
    // anything.
    note->setComponentID(uuid);
    if (centreOn != nullptr)
        note->centreAroundComponent(centreOn, StickyNote::unscaledSide, StickyNote::unscaledSide);
    else
        note->setSize(StickyNote::unscaledSide, StickyNote::unscaledSide);
    // Must follow the placing above, or the first drag would start from the wrong point.
    note->storePosition();
    return note;
}

bool StickyNotes::update(const String& uuid, const String& title, const String& content, std::optional<bool> visible)
{
    auto* note = find(uuid);
    if (note == nullptr)
        return false;
    note->setTitle(title);
    note->setContent(content);
    if (visible.has_value())
        note->setVisible(*visible);
    return true;
}

bool StickyNotes::remove(const String& uuid)
{
    auto* note = find(uuid);
    if (note == nullptr)
        return false;
    // Also deletes the note, so pointers to it from find or getNote end here.
    m_notes.removeObject(note);
    return true;
}

void StickyNotes::removeAt(int index)
{
    // An index out of range is ignored.
    m_notes.remove(index);
}

void StickyNotes::clear()
{
    m_notes.clear();
}

String StickyNotes::newUuid()
{
    return Uuid().toString();
}

Rectangle<int> StickyNotes::keptOnMonitor(Rectangle<int> bounds)
{
    const auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(bounds.getCentre());
    // A single shared pixel is enough to keep the bounds. On a 1920-wide area a 320 square at x
    // 1900 stays, where insideDisplay would move it to x 1600.
    if (display == nullptr || bounds.intersects(display->userArea))
        return bounds;
    return bounds.constrainedWithin(display->userArea);
}

Rectangle<int> StickyNotes::insideDisplay(Rectangle<int> bounds)
{
    const auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(bounds.getCentre());
    return display != nullptr ? bounds.constrainedWithin(display->userArea) : bounds;
}
} // namespace tavesk
