// The framework's X11 window system, with the step its own refresh timer takes before it paints.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "framework/RepaintPacer.h"

#include "core/ThreadCheck.h"

namespace tavesk::framework
{
namespace
{
RepaintPacer* current = nullptr;

// A display rate below zero: the framework's own window timers stop for it (it replaces only a
// missing or zero rate with its fallback of 100 Hz).
constexpr double silentRate = -1.0;

Displays& desktopDisplays()
{
    // The framework hands its display list out read-only, but the list is an ordinary object of
    // its own and the rate is read from it only when a window is made or moved.
    return const_cast<Displays&>(Desktop::getInstance().getDisplays());
}
} // namespace

/** Sees every repaint asked of a desktop window, and paints the window as it would be painted
    without a cached image. */
class RepaintPacer::Hook : public CachedComponentImage
{
public:
    explicit Hook(Component& window) : m_window(window) {}

    void paint(Graphics& g) override { m_window.paintEntireComponent(g, false); }

    bool invalidateAll() override
    {
        wakeCurrent();
        return true;
    }

    bool invalidate(const Rectangle<int>&) override
    {
        wakeCurrent();
        return true;
    }

    void releaseResources() override {}

private:
    static void wakeCurrent()
    {
        if (current != nullptr)
            current->wake();
    }

    Component& m_window;
};

RepaintPacer::RepaintPacer()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    jassert(current == nullptr);
    current = this;
    silenceDisplayTimers();
    // The first windows are on their way: take them in at once.
    wake();
}

RepaintPacer::~RepaintPacer()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    stopTimer();
    current = nullptr;
    for (int i = Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* window = Desktop::getInstance().getComponent(i))
            if (dynamic_cast<Hook*>(window->getCachedComponentImage()) != nullptr)
                window->setCachedComponentImage(nullptr);
    const double rate = 1000.0 / m_activeIntervalMs;
    for (auto& display : desktopDisplays().displays)
        display.verticalFrequencyHz = rate;
}

RepaintPacer* RepaintPacer::getCurrent() noexcept
{
    return current;
}

void RepaintPacer::wake()
{
    m_wokenSinceLastTick = true;
    // Started only when not running at the rate already: starting again would put the tick off.
    if (!isActive())
        startTimer(m_activeIntervalMs);
}

void RepaintPacer::silenceDisplayTimers()
{
    for (auto& display : desktopDisplays().displays)
    {
        if (display.verticalFrequencyHz == silentRate)
            continue;
        // The main display's own rate paces the painting; a display without one gets 60 Hz.
        if (display.isMain)
        {
            const int rate = roundToInt(display.verticalFrequencyHz.value_or(0.0));
            m_activeIntervalMs = rate > 0 ? jlimit(4, 50, 1000 / rate) : 16;
        }
        display.verticalFrequencyHz = silentRate;
    }
}

void RepaintPacer::takeInNewWindows()
{
    auto& desktop = Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent(i); window != nullptr && window->getCachedComponentImage() == nullptr)
            window->setCachedComponentImage(new Hook(*window));
}

void RepaintPacer::timerCallback()
{
    // The framework reads its display list afresh when the screens change.
    silenceDisplayTimers();
    takeInNewWindows();
    // As the framework's refresh does: the shared-memory images the X server has finished with
    // are taken back first (their notices may wait in the client's queue, where the event loop
    // does not look), as a window with one outstanding is not painted again until then.
    for (int i = ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = ComponentPeer::getPeer(i))
        {
            XWindowSystem::getInstance()->processPendingPaintsForWindow(
                (::Window)(pointer_sized_uint) peer->getNativeHandle());
            peer->performAnyPendingRepaintsNow();
        }

    if (std::exchange(m_wokenSinceLastTick, false))
        m_quietMs = 0;
    else if (isActive() && (m_quietMs += m_activeIntervalMs) >= quietMsBeforeResting)
        startTimer(restingIntervalMs);
}
} // namespace tavesk::framework
