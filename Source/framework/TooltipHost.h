#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <limits>
#include <memory>

namespace tavesk::framework
{
/** A window's tooltips, with the framework's tooltip window in existence only while a tip can be
    wanted.

    The framework's tooltip window asks which component is under the pointer eight times a second,
    and the X server where the pointer is ten times a second, for as long as it exists, whatever
    the user does. The host makes one only while tips are on (a delay other than never) and the
    pointer has moved over the watched window or its parts within the delay and a rest time, or a menu
    or dialog is open; the rest of the time there is none, and nothing asks.

    Message thread only. The watched window must outlive the host. */
class TooltipHost : private MouseListener, private Timer
{
public:
    static constexpr int never = std::numeric_limits<int>::max();
    // How long a pointer at rest keeps the tooltip window (and a tip it shows) after its last move.
    static constexpr int defaultRestMs = 10000;

    TooltipHost(Component& watched, int delayMs, int restMs = defaultRestMs);
    ~TooltipHost() override;

    /** The time the pointer must rest before a tip appears; never keeps tips from appearing. */
    void setMillisecondsBeforeTipAppears(int delayMs);
    int getMillisecondsBeforeTipAppears() const noexcept { return m_delayMs; }

    /** The framework's tooltip window (named "tooltip"), or null while there is none. */
    TooltipWindow* getTooltipWindow() const noexcept { return m_window.get(); }

private:
    void mouseEnter(const MouseEvent&) override { pointerMoved(); }
    void mouseMove(const MouseEvent&) override { pointerMoved(); }
    void pointerMoved();
    void timerCallback() override;

    Component& m_watched;
    int m_delayMs;
    const int m_restMs;
    std::unique_ptr<TooltipWindow> m_window;

    JUCE_DECLARE_NON_COPYABLE(TooltipHost)
};
} // namespace tavesk::framework
