#include "session/ControllerPrompts.h"

#include "core/DiagnosticLog.h"

namespace tavesk
{
void ControllerPrompts::wait(int promptId, int kind, const String& text, Component* target)
{
    m_waiting.push_back({ promptId, kind, text, target, target != nullptr });
    if (!isTimerRunning())
        startTimer(retryMs);
}

void ControllerPrompts::timerCallback()
{
    // Oldest first, so prompts keep the order they were asked for in.
    while (!m_waiting.empty())
    {
        auto& front = m_waiting.front();
        if (front.hadTarget && front.target == nullptr)
        {
            debugLog("ControllerPrompts: the component of prompt " + String(front.promptId) + " has gone");
            m_waiting.pop_front();
            continue;
        }
        // Copied out: showing may run code that asks for more prompts.
        const auto prompt = front;
        if (!m_show(prompt.promptId, prompt.kind, prompt.text, prompt.target.getComponent()))
            return;
        m_waiting.pop_front();
    }
    stopTimer();
}

ToggleButton* ControllerPrompts::makeToggle(const String& text, int promptId)
{
    // Unnamed: an alert writes a custom component's name above it as a label, and the toggle's
    // text is already beside its box.
    m_toggle = std::make_unique<ToggleButton>();
    m_toggle->setButtonText(text);
    m_toggle->setCommandToTrigger(nullptr, promptId, false);
    return m_toggle.get();
}
} // namespace tavesk
