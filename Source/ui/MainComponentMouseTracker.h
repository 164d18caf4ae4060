#pragma once

#include "ui/MainComponent.h"

namespace tavesk
{
/** While this client shares, samples the pointer every intervalMs and tells the session of each
    move inside the shared area, as the offset from its corner divided by the main component's
    window scale. It sends nothing while a member's click holds a button down here, while markup
    runs, for an empty capture rectangle, for a pointer outside the area, or for the offset it sent
    last. Never shown: it stands for the share in MainComponent::getActiveView. Owned by the main
    component; message thread only. */
class MainComponent::MouseTracker : public Component, private Timer
{
public:
    static constexpr int intervalMs = 50;

    MouseTracker(MainComponent& owner, void* sharedWindow);
    ~MouseTracker() override;

    void* getSharedWindow() const noexcept { return m_sharedWindow; }
    Point<int> getLastOffset() const noexcept { return m_lastOffset; }

private:
    void timerCallback() override;

    MainComponent& m_owner;
    void* const m_sharedWindow;
    Point<int> m_lastOffset;

    JUCE_DECLARE_NON_COPYABLE(MouseTracker)
};
} // namespace tavesk
