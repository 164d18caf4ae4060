/*
 * Pumps the framework's message loop in short slices, so that callbacks can run while a test waits
 * for a condition or a time limit.
 */
#include "support/MessageLoop.h"

namespace tavesk::test
{
int waitLimit(int timeoutMs)
{
#ifdef TAVESK_TEST_WAIT_SCALE
    return timeoutMs * TAVESK_TEST_WAIT_SCALE;
#else
    return timeoutMs;
#endif
}

bool runLoopUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) waitLimit(timeoutMs);
    auto* mm = juce::MessageManager::getInstance();
    while (!condition())
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return condition();
        // With 3 ms left the slice is 3, not 5; the check above keeps the unsigned difference from
        // wrapping.
        mm->runDispatchLoopUntil((int) juce::jmin<juce::uint32>(5, deadline - now));
    }
    return true;
}

void runLoopFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
} // namespace tavesk::test
