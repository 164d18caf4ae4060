#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class MainWindow;
class BrowserController;
class BrowserComponent;

/** The content of the main window. */
class MainComponent : public Component
{
public:
    explicit MainComponent(MainWindow* owner);
    ~MainComponent() override;

    void paint(Graphics& g) override;
    void resized() override;

    /** A new page view in place of the old one; it gets its bounds at the next layout. */
    void createBrowser();
    BrowserComponent* getBrowser() const noexcept { return m_browser.get(); }

    /** The markup component that Escape goes to; none exists yet. */
    Component* getDrawComponent() const noexcept { return nullptr; }

    MainWindow* const m_owner;
    // Set by the main window right after it made the controller.
    BrowserController* m_controller = nullptr;
    std::unique_ptr<BrowserComponent> m_browser;

    JUCE_DECLARE_NON_COPYABLE(MainComponent)
};
} // namespace juce
