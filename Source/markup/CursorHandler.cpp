/*
 * Keeps the pointers of remote members, turns their content positions into screen areas and passes
 * their strokes to the markup view. A cursor has to be created and set to shown before moveCursor
 * and clickCursor act on it. A move sets the cursor's area, while the timer's placeCursors decides
 * whether it belongs on the desktop and applies the position. Local and remote cursors live in two
 * owning lists, each with its own lock, and replaced or removed cursors are deleted after that
 * lock is released.
 */
#include "markup/CursorHandler.h"

#include "browser/BrowserComponent.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/Monitors.h"
#include "markup/DrawComponent.h"
#include "platform/OverlayWindows.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponent.h"
#include "ui/SyncComponent.h"

namespace tavesk
{
namespace
{
// Whether one of the program's windows is in front, or no window is.
bool isProgramInFront()
{
    auto* front = platform::foregroundWindow();
    if (front == nullptr)
        return true;
    for (int i = ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = ComponentPeer::getPeer(i); peer != nullptr && peer->getNativeHandle() == front)
            return true;
    return false;
}
} // namespace

CursorHandler::CursorHandler(MainComponent& owner, Context context) : m_owner(owner), m_context(std::move(context)) {}

CursorHandler::~CursorHandler()
{
    // Stopped first, so that no placement runs over lists that are being emptied.
    stopTimer();
    // The local records first, then the windows, each list from its last element to its first.
    for (auto* list : { &m_localCursors, &m_remoteCursors })
        while (!list->isEmpty())
            list->removeLast();
}

// Takes the lock anew for each element and lets go of it before asking for the id, so the size is
// checked again at every step. The index returned, or -1 for an unknown id, holds only until the
// list next changes.
int CursorHandler::indexOf(const OwnedArray<CursorImageComponent>& list, const CriticalSection& lock, int id) const
{
    for (int i = 0;; ++i)
    {
        CursorImageComponent* cursor = nullptr;
        {
            const ScopedLock hold(lock);
            if (i >= list.size())
                return -1;
            cursor = list.getUnchecked(i);
        }
        if (cursor->getId() == id)
            return i;
    }
}

CursorImageComponent* CursorHandler::findCursor(int id, bool local) const
{
    const auto& list = local ? m_localCursors : m_remoteCursors;
    const auto& lock = local ? m_localLock : m_remoteLock;
    const int index = indexOf(list, lock, id);
    const ScopedLock hold(lock);
    // The array's operator[] gives null for an index past the end, which covers a list that shrank
    // after the search.
    return index >= 0 ? list[index] : nullptr;
}

CursorImageComponent* CursorHandler::remoteAt(int index) const
{
    const ScopedLock hold(m_remoteLock);
    // Null when index is out of range. Loops that read the count first rely on this if the list
    // shrinks meanwhile.
    return m_remoteCursors[index];
}

// Takes ownership of cursor and keeps ids unique within the list. The replacement goes to the end:
// replacing id 3 in 2, 3, 5 leaves 2, 5, 3, so an index found earlier may then mean another
// cursor.
void CursorHandler::replaceCursor(OwnedArray<CursorImageComponent>& list, CriticalSection& lock,
                                  std::unique_ptr<CursorImageComponent> cursor)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    std::unique_ptr<CursorImageComponent> old;
    if (const int index = indexOf(list, lock, cursor->getId()); index >= 0)
    {
        const ScopedLock hold(lock);
        // removeAndReturn takes the element out without deleting it, which lets the deletion wait
        // until the lock is free.
        old.reset(list.removeAndReturn(index));
    }
    // Deleted outside the lock: its window goes from the desktop and the capture list.
    old.reset();
    const ScopedLock hold(lock);
    list.add(cursor.release());
}

void CursorHandler::createLocalCursor(int id, Colour colour)
{
    replaceCursor(m_localCursors, m_localLock,
                  std::make_unique<CursorImageComponent>(id, colour, String(), m_owner.getServices()));
}

void CursorHandler::createCursor(int id, Colour colour, const String& name)
{
    // A member who came back under a new index leaves no second window behind.
    if (name.isNotEmpty())
    {
        // Declared outside the locked block so that the old cursor is deleted after the lock is
        // released. Cursors without a name skip this search, since they would all match one
        // another.
        std::unique_ptr<CursorImageComponent> old;
        {
            const ScopedLock hold(m_remoteLock);
            // A cursor with the same id is left for replaceCursor below.
            for (int i = 0; i < m_remoteCursors.size(); ++i)
                if (m_remoteCursors[i]->getMemberName() == name && m_remoteCursors[i]->getId() != id)
                {
                    old.reset(m_remoteCursors.removeAndReturn(i));
                    break;
                }
        }
    }
    auto cursor = std::make_unique<CursorImageComponent>(id, colour, name, m_owner.getServices());
    // Set before the cursor enters the list, so whoever finds it there finds it with its test in
    // place.
    cursor->setMarkupTest(m_context.isDrawing);
    replaceCursor(m_remoteCursors, m_remoteLock, std::move(cursor));
}

void CursorHandler::removeAllCursors()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    for (;;)
    {
        // Lives for one pass, so each cursor is deleted at the end of its pass with the lock
        // released. Local records are not touched.
        std::unique_ptr<CursorImageComponent> cursor;
        {
            const ScopedLock hold(m_remoteLock);
            if (m_remoteCursors.isEmpty())
                return;
            cursor.reset(m_remoteCursors.removeAndReturn(m_remoteCursors.size() - 1));
        }
    }
}

Colour CursorHandler::getCursorColour(int id) const
{
    const auto* cursor = findRemote(id);
    // An unknown id gives the default colour, which is transparent black.
    return cursor != nullptr ? cursor->getColour() : Colour();
}

int CursorHandler::getCursorState(int id) const
{
    const auto* cursor = findRemote(id);
    // An unknown id reads as 0, the same state showAllCursors gives to hidden cursors.
    return cursor != nullptr ? cursor->getState() : 0;
}

void CursorHandler::setCursorState(int id, int state)
{
    auto* cursor = findRemote(id);
    // An unchanged state leaves the window's visibility alone. Any state other than shown hides
    // the cursor.
    if (cursor == nullptr || cursor->getState() == state)
        return;
    cursor->setState(state);
    cursor->setVisible(state == CursorImageComponent::shown);
}

void CursorHandler::showAllCursors(bool show)
{
    const int state = show ? (int) CursorImageComponent::shown : 0;
    for (int i = 0; i < getCursorCount(); ++i)
        if (auto* cursor = remoteAt(i); cursor != nullptr && cursor->getState() != state)
        {
            cursor->setState(state);
            cursor->setVisible(show);
        }
}

void CursorHandler::addCursorToDesktop(int id)
{
    if (auto* cursor = findRemote(id))
        cursor->setOnDesktop(true);
}

bool CursorHandler::hasCursorOf(const String& name) const
{
    const ScopedLock hold(m_remoteLock);
    for (const auto* cursor : m_remoteCursors)
        if (cursor->getMemberName() == name)
            return true;
    return false;
}

int CursorHandler::getCursorCount() const
{
    const ScopedLock hold(m_remoteLock);
    return m_remoteCursors.size();
}

Rectangle<int> CursorHandler::getCursorArea(int id) const
{
    const auto* cursor = findRemote(id);
    return cursor != nullptr ? cursor->getArea() : Rectangle<int>();
}

// Scales a content position by s, adds the screen origin and moves back by the scaled centre
// offset. With s = 1.5 and ox = 200, x = 100 lands at 350 before that offset is taken off.
Rectangle<int> CursorHandler::areaFor(float x, float y, float s, float ox, float oy)
{
    const float offset = (float) CursorImageComponent::centreOffset * s;
    // The casts cut towards zero and the 4 is not scaled. At s = 1 the size is 23 by 30; at s =
    // 1.5, -28.5 becomes -28 and the size is 32 by 45.
    return { (int) (x * s + ox - offset), (int) (y * s + oy - offset), 4 - (int) (-19.0f * s), (int) (30.0f * s) };
}

float CursorHandler::windowScaleOf(const Component& component) const
{
    if (const auto* window = dynamic_cast<const BaseWindow*>(component.getTopLevelComponent()))
        return window->getWindowScale();
    return 1.0f;
}

// Picks the origin and scale of whatever the member's position refers to: the markup view, the
// captured area, the received picture or the browser page, tried in that order. Drawing without a
// markup view falls through to the page, because the two middle cases require that no drawing is
// going on.
void CursorHandler::positionCursor(CursorImageComponent& cursor, int x, int y)
{
    // Starting value for the branches that set no scale of their own. The cursor's own window,
    // once it has a peer, takes precedence over the main window.
    float s = windowScaleOf(m_owner);
    if (auto* peer = cursor.getPeer())
        s = ::tavesk::getWindowScale(peer);

    Point<int> origin;
    auto* markup = ask(m_context.isDrawing) ? markupView() : nullptr;
    if (markup != nullptr)
    {
        // Over the markup view: its picture's origin, as far as it is scrolled, and its window's zoom.
        origin = markup->getScreenPosition();
        if (const auto* host = dynamic_cast<const BaseWindow*>(markup->getTopLevelComponent()))
            s = host->getWindowScale() * host->getMagnify();
    }
    else if (ask(m_context.isSending) && !ask(m_context.isDrawing))
    {
        const auto capture = m_context.getCaptureRect != nullptr ? m_context.getCaptureRect() : Rectangle<int>();
        origin = capture.getPosition();
        // The display is looked up at the middle of the capture, so a capture across two displays
        // takes the scale of the one holding its centre. For 800 by 600 at (100, 50) that point is
        // (500, 350).
        s = framework::getDisplayScaleAt(
            { capture.getX() + capture.getWidth() / 2, capture.getY() + capture.getHeight() / 2 });
    }
    else if (ask(m_context.isReceiving) && !ask(m_context.isDrawing))
    {
        // Over the received picture: its view's origin, as far as it is scrolled, and its window's
        // zoom. Without a view the position stays the picture's own.
        if (auto* view = dynamic_cast<SyncComponent*>(m_owner.getSyncComponent()))
        {
            // The view itself stays put while its viewport scrolls, so the scroll distance is
            // subtracted. A view at (300, 200) scrolled down by 150 has its origin at (300, 50).
            origin = view->getScreenPosition() - view->getViewport().getViewPosition();
            if (const auto* host = dynamic_cast<const BaseWindow*>(view->getTopLevelComponent()))
                s = host->getWindowScale() * host->getMagnify();
        }
    }
    else
    {
        const Component* page = m_owner.getBrowserComponent();
        // Without a browser page the main component's own corner serves as origin, and s keeps the
        // value from above.
        origin = (page != nullptr ? page : static_cast<const Component*>(&m_owner))->getScreenPosition();
    }

    cursor.setArea(areaFor((float) x, (float) y, s, (float) origin.x, (float) origin.y));
}

namespace
{
Colour colourOfRgba(int rgba)
{
    // Red is in the top byte and alpha in the lowest: 0xFF000080 is red 255 with alpha 128.
    const auto value = (uint32) rgba;
    return Colour((uint8) (value >> 24), (uint8) (value >> 16), (uint8) (value >> 8), (uint8) value);
}

// The member's content position as fractions of the overlay picture's recorded size.
Point<float> fractionOf(const DrawImageComponent& view, int x, int y)
{
    const float w = view.getImageWidth(), h = view.getImageHeight();
    // A width or height of zero yields 0 instead of a division by zero. For a width of 1280, x =
    // 320 becomes 0.25.
    return { w > 0.0f ? (float) x / w : 0.0f, h > 0.0f ? (float) y / h : 0.0f };
}
} // namespace

// Ignored for a cursor that is unknown or not shown. The area follows the pointer even with no
// stroke open; the stroke itself grows only between the press and release that clickCursor
// records.
void CursorHandler::moveCursor(int id, int x, int y, int colour, float, int type, const String& user, int timestamp)
{
    auto* cursor = findRemote(id);
    if (cursor == nullptr || cursor->getState() != CursorImageComponent::shown)
        return;
    positionCursor(*cursor, x, y);
    auto* view = markupView();
    if (view == nullptr || !cursor->isDrawing())
        return;
    // Only freehand strokes grow point by point. For other types a move adds nothing to the
    // drawing, and their end point arrives through endDraw on release.
    if (type != DrawImageComponent::freehand)
    {
        if (isDebugLogging())
            debugLog("CursorHandler::moveCursor - drag");
        return;
    }
    view->continueDraw(fractionOf(*view, x, y), colourOfRgba(colour), user, timestamp);
}

void CursorHandler::clickCursor(int id, int x, int y, int action, int colour, float width, int type, const String& user,
                                int timestamp)
{
    auto* cursor = findRemote(id);
    if (cursor == nullptr || cursor->getState() != CursorImageComponent::shown)
        return;
    auto* view = markupView();
    if (view == nullptr)
        return;
    // Action 0 opens a stroke and 1 closes it; other values do nothing. The drawing flag set here
    // is what lets moveCursor extend the stroke. The pointer's area is not changed by a click.
    if (action == 0)
    {
        cursor->setDrawing(true);
        view->startDraw(fractionOf(*view, x, y), colourOfRgba(colour), width, type, user, timestamp);
    }
    else if (action == 1)
    {
        cursor->setDrawing(false);
        view->endDraw({}, fractionOf(*view, x, y), colourOfRgba(colour), width, type, user, timestamp, true, true);
    }
}

void CursorHandler::startCursorTimer()
{
    startTimer(placementIntervalMs);
}

void CursorHandler::timerCallback()
{
    placeCursors();
}

void CursorHandler::placeCursors()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Without pointers the X server is not asked which window is in front.
    if (getCursorCount() == 0)
        return;
    const bool sending = ask(m_context.isSending);
    // While sending, the pointers stay on the desktop except when share markup is active without
    // drawing. Otherwise they are there only while the program is in front, so they do not cover
    // other programs' windows.
    const bool onDesktop =
        sending ? !(ask(m_context.isShareMarkupActive) && !ask(m_context.isDrawing)) : isProgramInFront();
    auto* window = m_owner.getTopLevelComponent();
    // The count is read again on each pass and remoteAt may still return null, so a list that
    // changes during the loop is tolerated.
    for (int i = 0; i < getCursorCount(); ++i)
    {
        auto* cursor = remoteAt(i);
        if (cursor == nullptr)
            continue;
        // Taken before the two calls below can change it. An empty rectangle means the pointer was
        // not on screen, so it uncovered nothing and no repaint follows.
        const auto before = cursor->isOnDesktop() && cursor->isVisible() ? cursor->getScreenBounds() : Rectangle<int>();
        cursor->setOnDesktop(onDesktop);
        if (onDesktop)
            cursor->applyPosition();
        // What the pointer uncovered is drawn at once: the program's windows paint what the X
        // server asks to be redrawn only at their resting tick, which leaves a ghost ring behind.
        if (!before.isEmpty() && window != nullptr && window->isOnDesktop()
            && (!cursor->isOnDesktop() || cursor->getScreenBounds() != before))
            window->repaint(window->getLocalArea(nullptr, before));
    }
}
} // namespace tavesk
