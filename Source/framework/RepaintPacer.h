#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** Paints the program's windows when something asks to be drawn, instead of at the display's
    refresh rate for ever.

    On this system the framework gives every window a timer at the display's rate (100 Hz where the
    display reports none) that paints whatever is waiting, so the program wakes up 60 to 100 times
    a second for each window even when nothing changes. The framework stops a window's timer when
    its display reports a rate below zero; the pacer makes the displays say so and takes the
    timers' place with one timer of its own. It runs at the display's real rate (60 Hz when none
    is known) while anything is being drawn and for half a second after, then slows to a tick four
    times a second, which also paints what the X server asked to be redrawn (a window uncovered)
    and takes in windows opened since (menus, message boxes). Every window on the desktop gets a
    small hook (its cached-image slot, which a top-level window does not use otherwise) that sees
    each repaint asked of it and wakes the pacer at once.

    Message thread only. The application makes one before its first window and keeps it until its
    windows are gone: a window made while it exists paints only through it. Destroying it gives the
    displays their rates back for windows made later. */
class RepaintPacer : private Timer
{
public:
    RepaintPacer();
    ~RepaintPacer() override;

    /** Something asked to be drawn: paint at the display's rate for a while. */
    void wake();

    /** True while it paints at the display's rate rather than at its resting tick. */
    bool isActive() const noexcept { return getTimerInterval() == m_activeIntervalMs; }

    /** The period while something is drawn, from the display's own rate. */
    int getActiveIntervalMs() const noexcept { return m_activeIntervalMs; }

    static constexpr int restingIntervalMs = 250;
    static constexpr int quietMsBeforeResting = 500;

    /** The pacer of the running program, or null. */
    static RepaintPacer* getCurrent() noexcept;

private:
    class Hook;

    void timerCallback() override;
    void takeInNewWindows();
    void silenceDisplayTimers();

    int m_activeIntervalMs = 16;
    bool m_wokenSinceLastTick = false;
    int m_quietMs = 0;

    JUCE_DECLARE_NON_COPYABLE(RepaintPacer)
};
} // namespace tavesk::framework
