#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class MainWindow;
class BrowserController;

/** The content of the main window. */
class MainComponent : public Component
{
public:
    explicit MainComponent(MainWindow* owner);
    ~MainComponent() override;

    void paint(Graphics& g) override;

    /** The markup component that Escape goes to; none exists yet. */
    Component* getDrawComponent() const noexcept { return nullptr; }

    MainWindow* const m_owner;
    // Set by the main window right after it made the controller.
    BrowserController* m_controller = nullptr;

    JUCE_DECLARE_NON_COPYABLE(MainComponent)
};
} // namespace juce
