#pragma once

#include "markup/CursorImageComponent.h"

#include <functional>

namespace tavesk
{
class DrawImageComponent;
class MainComponent;

/** The other members' pointers over what this user looks at: one pointer window per member (by
    the pointer index the server gives), placed over the page view, the received screen picture
    or the markup view, put on or off the desktop as sharing and the foreground require, plus a
    record of this client's own pointer colour. The session controller owns it, drives it from the
    "Color", "Mouse", "Url" and "Presenter" events and starts its timer when a session is joined.

    The state of the session it cannot see from here (markup, a screen share sent or received) it
    asks through the Context its owner fills; an unset question reads as "no". The main component
    outlives the handler. Message thread only; each list's lock is held only while the list itself
    is read or changed, never while a pointer window is called. */
class CursorHandler : private Timer
{
public:
    static constexpr int placementIntervalMs = 50;

    struct Context
    {
        std::function<bool()> isDrawing;
        std::function<bool()> isSending;
        // While sharing: markup has paused the capture.
        std::function<bool()> isShareMarkupActive;
        std::function<bool()> isReceiving;
        // While sharing: the shared area on the desktop.
        std::function<Rectangle<int>()> getCaptureRect;
        // The markup overlay now shown, or null; members' strokes are drawn on it.
        std::function<DrawImageComponent*()> getMarkupView;
    };

    CursorHandler(MainComponent& owner, Context context);
    ~CursorHandler() override;

    /** This client's own record of that index, replacing one it had; never on the desktop. */
    void createLocalCursor(int id, Colour colour);
    /** A member's pointer window, replacing one with that index, and the named member's pointer
        under another index (a member has one pointer); neither on the desktop nor shown. */
    void createCursor(int id, Colour colour, const String& name);
    /** Whether the named member has a pointer. */
    bool hasCursorOf(const String& name) const;
    /** The pointer of that index from one list, or null. */
    CursorImageComponent* findCursor(int id, bool local) const;

    /** Transparent black when no member has that index: how a member without a pointer is known. */
    Colour getCursorColour(int id) const;
    /** 0 when no member has that index. */
    int getCursorState(int id) const;
    /** Stores the state; the window shows exactly at state 3. An unknown index or an unchanged
        state does nothing. */
    void setCursorState(int id, int state);
    /** Every member's pointer to state 3 and shown, or to state 0 and hidden. */
    void showAllCursors(bool show);
    void addCursorToDesktop(int id);
    int getCursorCount() const;
    /** The area computed for that pointer; empty when there is none. */
    Rectangle<int> getCursorArea(int id) const;
    /** Deletes every member's pointer (leaving a session). */
    void removeAllCursors();

    /** A member's pointer moved to (x, y) of the shared content: placed. Pointers not shown ignore
        it. While the member draws freehand, the stroke goes on in the markup view. */
    void moveCursor(int id, int x, int y, int colour, float width, int type, const String& user, int timestamp);
    /** A member's button went down (action 0) or up (1) at (x, y): starts or ends the member's
        stroke in the markup view. Pointers not shown, and a client without a markup view, ignore
        it. colour is 0xRRGGBBAA. */
    void clickCursor(int id, int x, int y, int action, int colour, float width, int type, const String& user,
                     int timestamp);

    /** The placement pass every 50 ms from now on. */
    void startCursorTimer();
    bool isCursorTimerRunning() const { return isTimerRunning(); }

    /** The pointer's area for the content position (x, y), with the ring's centre on that point;
        the window is not moved. */
    void positionCursor(CursorImageComponent& cursor, int x, int y);
    /** The area for the content position at scale s with the content's origin at (ox, oy). */
    static Rectangle<int> areaFor(float x, float y, float s, float ox, float oy);

    /** The placement pass; public so that the program's own timing is not needed to see it. */
    void placeCursors();

private:
    void timerCallback() override;
    float windowScaleOf(const Component& component) const;
    static bool ask(const std::function<bool()>& question) { return question != nullptr && question(); }
    int indexOf(const OwnedArray<CursorImageComponent>& list, const CriticalSection& lock, int id) const;
    CursorImageComponent* remoteAt(int index) const;
    // Puts the pointer in the list in place of the one with its index, if any.
    void replaceCursor(OwnedArray<CursorImageComponent>& list, CriticalSection& lock,
                       std::unique_ptr<CursorImageComponent> cursor);
    CursorImageComponent* findRemote(int id) const { return findCursor(id, false); }
    DrawImageComponent* markupView() const
    {
        return m_context.getMarkupView != nullptr ? m_context.getMarkupView() : nullptr;
    }

    MainComponent& m_owner;
    const Context m_context;
    OwnedArray<CursorImageComponent> m_remoteCursors;
    CriticalSection m_remoteLock;
    OwnedArray<CursorImageComponent> m_localCursors;
    CriticalSection m_localLock;

    JUCE_DECLARE_NON_COPYABLE(CursorHandler)
};
} // namespace tavesk
