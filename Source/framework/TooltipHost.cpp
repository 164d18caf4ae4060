/*
 * Creates the tooltip window on a pointer move and drops it when a timer, restarted by each move,
 * runs out.
 */
#include "framework/TooltipHost.h"

#include "core/ThreadCheck.h"
#include "framework/PointerTarget.h"

namespace tavesk::framework
{
TooltipHost::TooltipHost(Component& watched, int delayMs, int restMs)
    : m_watched(watched), m_delayMs(delayMs), m_restMs(restMs)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_watched.addMouseListener(this, true);
}

TooltipHost::~TooltipHost()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_watched.removeMouseListener(this);
}

void TooltipHost::setMillisecondsBeforeTipAppears(int delayMs)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_delayMs = delayMs;
    if (m_delayMs == never)
    {
        stopTimer();
        m_window.reset();
    }
    else if (m_window != nullptr)
        m_window->setMillisecondsBeforeTipAppears(m_delayMs);
}

void TooltipHost::pointerMoved()
{
    if (m_delayMs == never)
        return;
    if (m_window == nullptr)
    {
        m_window = std::make_unique<PointerTooltipWindow>(nullptr, m_delayMs);
        m_window->setName("tooltip");
    }
    // Capping the delay at never - m_restMs keeps the sum within int. A delay of 700 with a rest
    // of 10000 gives 10700 ms.
    startTimer(jmin(never - m_restMs, m_delayMs) + m_restMs);
}

// Returning before stopTimer leaves the timer repeating, so the removal is tried again one
// interval later.
void TooltipHost::timerCallback()
{
    // Menus and dialogs have tips of their own while the watched window hears nothing.
    if (ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    stopTimer();
    m_window.reset();
}
} // namespace tavesk::framework
