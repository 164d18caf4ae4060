#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <deque>
#include <functional>
#include <memory>

namespace tavesk
{
/** The prompts that wait for the controller's one alert to close, and the "Don't show this ..."
    toggle of the prompt on view. A waiting prompt is offered again every retryMs; one whose
    component has gone meanwhile is dropped, since it spoke of that component. Owned by the
    controller; message thread only. */
class ControllerPrompts : private Timer
{
public:
    static constexpr int retryMs = 1000;

    /** Shows a prompt; false while another alert is showing, and the prompt waits on. */
    using Show = std::function<bool(int promptId, int kind, const String& text, Component* target)>;

    explicit ControllerPrompts(Show show) : m_show(std::move(show)) {}
    ~ControllerPrompts() override { stopTimer(); }

    /** target null means the main component: such a prompt never goes stale. */
    void wait(int promptId, int kind, const String& text, Component* target);
    int getNumWaiting() const noexcept { return (int) m_waiting.size(); }

    /** The toggle of the prompt on view, owned here: the alert only shows it. */
    ToggleButton* makeToggle(const String& text, int promptId);
    std::unique_ptr<ToggleButton> takeToggle() { return std::move(m_toggle); }

private:
    struct Waiting
    {
        int promptId;
        int kind;
        String text;
        Component::SafePointer<Component> target;
        bool hadTarget;
    };

    void timerCallback() override;

    Show m_show;
    std::deque<Waiting> m_waiting;
    std::unique_ptr<ToggleButton> m_toggle;
};
} // namespace tavesk
