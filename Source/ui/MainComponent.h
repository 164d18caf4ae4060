#pragma once

#include "browser/PageBrowser.h"
#include "ui/SessionActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class BrowserComponent;
class MediaWindow;

/** The content of the main window: toolbar buttons, address text, progress bar and page browser
    as the session controller uses them. They are not laid out or shown yet. */
class MainComponent : public Component, public PageViewOwner
{
public:
    static constexpr int toolbarButtonCount = 11;

    explicit MainComponent(Component* owner);
    ~MainComponent() override;

    /** The height of the toolbar band of the application's main window. */
    static float getToolbarHeight();
    static float toolbarHeightFor(bool showMenu, float sizeFactor, float windowScale);

    void paint(Graphics& g) override;
    void resized() override;

    /** A page view on the browser engine in place of the plain page browser; it gets its bounds
        at the next layout. The main window makes it; tests of the controller keep the plain one. */
    void createBrowser();
    BrowserComponent* getBrowserComponent() const noexcept { return m_browserComponent; }

    /** The markup component that Escape goes to; none exists yet. */
    Component* getDrawComponent() const noexcept { return nullptr; }

    /** The page browser; a plain one until an engine replaces it. */
    PageBrowser* getBrowser() const noexcept { return m_browser.get(); }
    void setBrowser(std::unique_ptr<PageBrowser> browser);

    /** The address text. It may be read from any thread: session events sent by worker threads
        carry it. Setting it adds it to the history when not there yet. */
    String getAddressText() const;
    void setAddressText(const String& text);
    void clearAddressHistory();
    StringArray getAddressHistory() const;

    /** Shows or hides the progress bar under the toolbar band; worker threads may call it. */
    void showProgressBar(bool show);
    bool isProgressBarShown() const noexcept { return m_progressShown; }

    // The bar's value, 0.0 to 1.0; -1.0 shows the endless bar.
    void setProgress(double value) noexcept { m_progress = value; }
    double getProgress() const noexcept { return m_progress; }

    /** Toolbar button 0 to 10, null outside that range. */
    TextButton* getToolbarButton(int index) const;
    /** Enables the buttons from firstIndex on by sessionActive; buttons 0 and 10 stay enabled. */
    void updateToolbarButtons(bool sessionActive, int firstIndex);
    /** The navigation bar's "Settings" button; there is no navigation bar yet. */
    Button* getSettingsButton() const noexcept { return nullptr; }

    Component* getOwner() const noexcept { return m_owner; }

    /** A media window showing pages in a page view of its own, shown and brought to the front.
        Its close button posts closeMessageId to the controller; the caller owns and deletes it. */
    MediaWindow* createMediaWindow(const String& name, int closeMessageId, Rectangle<int> bounds);

    /** The controller's page hooks: the page view reports to them. */
    PageHooks* getPageHooks() const override { return m_controller; }

    /** The session controller; null until the main window has made it. */
    SessionActions* getController() const noexcept { return m_controller; }
    void setController(SessionActions* controller) noexcept { m_controller = controller; }

private:
    Component* const m_owner;
    SessionActions* m_controller = nullptr;
    std::unique_ptr<PageBrowser> m_browser;
    BrowserComponent* m_browserComponent = nullptr; // m_browser, when it is the engine's view
    mutable CriticalSection m_addressLock;
    String m_addressText;
    StringArray m_addressHistory;
    std::atomic<bool> m_progressShown { false };
    double m_progress = 0.0;
    ProgressBar m_progressBar { m_progress };
    OwnedArray<TextButton> m_toolbarButtons;

    JUCE_DECLARE_NON_COPYABLE(MainComponent)
};
} // namespace juce
