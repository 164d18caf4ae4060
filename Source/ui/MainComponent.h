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
    void resized() override;

    /** Shows or hides the progress bar under the toolbar band; callable from any thread. */
    void showProgressBar(bool show);
    bool isProgressBarShown() const noexcept { return m_progressBar.isVisible(); }

    // The bar's value, 0.0 to 1.0; -1.0 shows the endless bar.
    void setProgress(double value) noexcept { m_progress = value; }
    double getProgress() const noexcept { return m_progress; }

    /** The markup component that Escape goes to; none exists yet. */
    Component* getDrawComponent() const noexcept { return nullptr; }

    MainWindow* const m_owner;
    // Set by the main window right after it made the controller.
    BrowserController* m_controller = nullptr;

private:
    double m_progress = 0.0;
    ProgressBar m_progressBar { m_progress };

    JUCE_DECLARE_NON_COPYABLE(MainComponent)
};
} // namespace juce
