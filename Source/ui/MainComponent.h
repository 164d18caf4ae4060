#pragma once

#include "browser/PageBrowser.h"
#include "framework/ComponentHooks.h"
#include "framework/SelectionLabel.h"
#include "ui/ImageComponents.h"
#include "ui/SessionActions.h"
#include "ui/ViewHost.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <atomic>
#include <memory>

namespace tavesk
{
class AppServices;
class BaseWindow;
class BrowserComponent;
class MediaWindow;

/** The content of the main window: the toolbar band at the top (a viewport over the holder
    "toolbarholder", which carries the navigation row with Back, Forward, Home, the address bar,
    the progress bar, Go, Settings and Menu, and below it the row of eleven toolbar buttons) and
    the page area below it (the page view, or an inline view laid over it).

    Ownership: everything it shows is its own; the session controller is not (it is stored once
    the main window has made it, and outlives the content's use of it). Clicks, typed addresses
    and every message posted to the component go to the controller through SessionActions; the
    controller drives the buttons back through updateToolbarButtons and the address text.

    Threads: message thread, except getAddressText and showProgressBar, which any thread may call.
    Without a controller the buttons and the address bar do nothing. */
class MainComponent : public Component,
                      public framework::TextEditorSelectionListener,
                      public ComboBox::Listener,
                      public Button::Listener,
                      public KeyListener,
                      public MessageListener,
                      public PageViewOwner
{
public:
    static constexpr int toolbarButtonCount = 11;
    static constexpr int navButtonCount = 6;

    // The navigation buttons, left to right as they are made.
    enum NavButtonIndex
    {
        backButton = 0,
        forwardButton,
        homeButton,
        goButton,
        settingsButton,
        menuButton
    };

    // What the controller's toolbar action is called with for the Settings and Menu buttons.
    static constexpr int settingsButtonAction = 13;
    static constexpr int menuButtonAction = 14;

    static constexpr const char* lockNotice = "Button disabled - This session is moderated";
    static constexpr const char* moderatedAddressNotice = "Co-browsing disabled - This session is moderated";
    static constexpr int noticeMs = 5000;

    // How long Back or Forward must be held before the hold is noticed.
    static constexpr int navHoldMs = 300;

    /** The address bar's list holds at most this many addresses; when a new one would pass it,
        the oldest addressHistoryDrop go at once, so the list is rebuilt once in that many new
        addresses and otherwise only grows by one item. */
    static constexpr int addressHistoryLimit = 100;
    static constexpr int addressHistoryDrop = 20;

    /** The message the controller shows one-time hints for (its SHOWPROMPT). */
    static constexpr int showPromptMessageId = 153;
    static constexpr const char* lowScreenResolutionText =
        "Your screen resolution is below the minimum required size.\nPage display, markup, or sync may become "
        "misaligned.";

    /** A toolbar button: its own clicks only note their modifiers (the listener acts on them), and
        it paints through a picture of its own size whose ends fade where the toolbar is scrolled. */
    class TBButton : public TextButton
    {
    public:
        TBButton(MainComponent& owner, const String& label);
        void clicked(const ModifierKeys& modifiers) override;
        void paintButton(Graphics& g, bool isMouseOverButton, bool isButtonDown) override;
        int getLastModifiers() const noexcept { return m_lastModifiers; }

    private:
        MainComponent& m_owner;
        int m_lastModifiers = 0;
    };

    /** A navigation picture button; like the toolbar buttons it only notes the click's modifiers. */
    class NavButton : public ImageButtonSVG
    {
    public:
        NavButton(const char* svgText, size_t length) : ImageButtonSVG(svgText, length) {}
        void clicked(const ModifierKeys& modifiers) override { m_lastModifiers = modifiers.getRawFlags(); }
        int getLastModifiers() const noexcept { return m_lastModifiers; }

    private:
        int m_lastModifiers = 0;
    };

    /** The address bar: the framework's editable combo box whose drags scroll the toolbar instead
        of opening the list. */
    class DragComboBox : public ComboBox
    {
    public:
        explicit DragComboBox(MainComponent& owner) : m_owner(owner) {}
        /** Ends help-cursor mode: a press here works as usual and asks for no help. */
        void mouseDown(const MouseEvent& event) override;
        void mouseDrag(const MouseEvent& event) override;
        MainComponent& getOwner() const noexcept { return m_owner; }

    private:
        MainComponent& m_owner;
    };

    /** The text part the theme gives every combo box, editing in the program's editor. In the
        address bar it names the editor it opens "urlbar" and makes the main component that
        editor's listener. */
    class URLlabel : public framework::SelectionLabel
    {
    public:
        URLlabel() : SelectionLabel("URLlabel", String()) {}
        void editorShown(TextEditor* editor) override;
    };

    /** The toolbar band's viewport; it tells the main component which part of the holder it shows. */
    class ToolbarViewport : public Viewport
    {
    public:
        explicit ToolbarViewport(MainComponent& owner) : Viewport("ToolbarViewport"), m_owner(owner) {}
        void visibleAreaChanged(const Rectangle<int>& area) override;

    private:
        MainComponent& m_owner;
    };

    /** owner is the main window (null in tests); its width is the band's first width. services
        are the application's (not owned; null: no settings, no saved window bounds). The page
        view is the plain page browser until createBrowser makes one on the engine. */
    MainComponent(Component* owner, AppServices* services);
    ~MainComponent() override;

    /** The height of the toolbar band of the services' main window; the band has the toolbar row
        unless "showmenu" is off (on without services). */
    static float getToolbarHeight(AppServices* services);
    static float toolbarHeightFor(bool showMenu, float sizeFactor, float windowScale);
    /** The size of a button of the band: the interface size factor times the services' main
        window's scale. */
    static int getButtonSize(AppServices* services);

    void paint(Graphics& g) override;
    void resized() override;

    /** A page view on the browser engine in place of the plain page browser; it gets its bounds
        at the next layout. The main window makes it; tests of the controller keep the plain one. */
    void createBrowser();
    BrowserComponent* getBrowserComponent() const noexcept { return m_browserComponent; }

    /** The markup view: the draw window's, when there is a draw window, else the inline one (or
        null). Escape goes to it. */
    Component* getDrawComponent() const noexcept;

    /** The inline views laid over the page area in the page view's place (the markup view first),
        owned from here on; null removes one. Mouse events of the band that lie over one are
        handed to it. */
    void setDrawView(std::unique_ptr<Component> view);
    void setSyncView(std::unique_ptr<Component> view);
    Component* getSyncView() const noexcept { return m_syncView.get(); }

    /** The page browser; a plain one until an engine replaces it. */
    PageBrowser* getBrowser() const noexcept { return m_browser.get(); }
    void setBrowser(std::unique_ptr<PageBrowser> browser);

    //==============================================================================
    // The address bar.

    /** The address bar's text as last committed (not what is being typed). Any thread: session
        events sent by worker threads carry it; off the message thread it is the text as the
        message thread last saw it. */
    String getAddressText() const;
    /** Shows the address and adds it to the list when it is not there yet. */
    void setAddressText(const String& text);
    /** Empties the list; the text shown stays. */
    void clearAddressHistory();
    StringArray getAddressHistory() const;
    DragComboBox& getAddressBar() noexcept { return *m_addressBar; }

    /** A typed or chosen address as it is navigated to: unchanged when it begins with "http://",
        "https://" or "file://" (exactly so, in small letters), else "http://" in front of it. */
    static String completeAddress(const String& text);
    /** The Go button's address from the address bar's text: the same, but a file address counts
        only with "file:///". */
    static String completeGoAddress(const String& text);

    void textEditorTextChanged(TextEditor& editor) override;
    void textEditorReturnKeyPressed(TextEditor& editor) override;
    void textEditorSelectionChanged(TextEditor& editor) override;
    void comboBoxChanged(ComboBox* box) override;

    //==============================================================================
    // The progress bar.

    /** Shows or hides the progress bar in the navigation row and lays out again. Any thread: off
        the message thread the change is made on it soon after, never waited for, so a worker
        that the message thread is waiting for cannot deadlock here. */
    void showProgressBar(bool show);
    bool isProgressBarShown() const noexcept { return m_progressShown; }
    ProgressBar& getProgressBar() noexcept { return *m_progressBar; }

    // The bar's value, 0.0 to 1.0; -1.0 shows the endless bar.
    void setProgress(double value) noexcept { m_progress = value; }
    double getProgress() const noexcept { return m_progress; }

    //==============================================================================
    // The buttons.

    /** Toolbar button 0 to 10, null outside that range. */
    TextButton* getToolbarButton(int index) const;
    /** Navigation button 0 to 5 (NavButtonIndex), null outside that range. */
    Button* getNavButton(int index) const;
    /** The navigation bar's Settings button. */
    Button* getSettingsButton() const noexcept { return m_navButtons[settingsButton]; }

    /** Enables, relabels and toggles the toolbar buttons from the controller's state: buttons 0
        and 10 always on, button 1 with the session cookies, firstIndex to 9 by inSession; the
        status bits 0x2 (session cookies) and 0x100 (managed or locked) follow. */
    void updateToolbarButtons(bool inSession, int firstIndex);

    void buttonClicked(Button* button) override;
    void buttonStateChanged(Button* button) override;
    /** What a held Back or Forward does when its hold time is up: a log line; false ends the hold. */
    bool navButtonHeld(Button& button);

    /** Fades a toolbar button's picture at the ends of the toolbar's visible area beyond which
        more toolbar lies. buttonBounds is the button's place in the holder. */
    void fadeToolbarEdges(Rectangle<int> buttonBounds, Image& picture) const;
    /** The fade itself: fadeWidth columns wide at each faded end, over the top fadeHeight rows. */
    static void fadeEdges(Image& picture, Rectangle<int> buttonBounds, Rectangle<int> visibleArea, int holderWidth,
                          int fadeWidth, int fadeHeight);

    Viewport& getToolbarViewport() noexcept { return *m_toolbarViewport; }
    Component& getToolbarHolder() noexcept { return *m_toolbarHolder; }
    Rectangle<int> getToolbarVisibleArea() const noexcept { return m_toolbarVisibleArea; }

    //==============================================================================
    // The band's mouse gestures: a horizontal drag scrolls the toolbar and cancels the click of
    // the component it started on; events over an inline view go to that view.

    void mouseMove(const MouseEvent& event) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseWheelMove(const MouseEvent& event, const MouseWheelDetails& wheel) override;
    bool isDragging() const noexcept { return m_dragging; }

    /** The display-fit command of the main window: asks the controller for the low-resolution
        hint while the user wants hints. */
    void handleCommandMessage(int commandId) override;

    //==============================================================================
    // Keys and messages.

    /** The action name of a key description that the key-chord table holds (compared in lower
        case), else the description unchanged. */
    static String keyDescriptionToAction(const String& description);
    /** This platform's key description of an action name (exact), else the text unchanged. */
    static String actionToKeyDescription(const String& text);

    using Component::keyPressed;
    /** Gives the key to the component it came from. */
    bool keyPressed(const KeyPress& key, Component* originatingComponent) override;

    /** Hands the message to the controller; without one it is dropped (and what it carries freed
        with it). */
    void handleMessage(const Message& message) override;

    //==============================================================================
    Component* getOwner() const noexcept { return m_owner; }

    /** A media window showing pages in a page view of its own, shown and brought to the front.
        Its close button posts closeMessageId to the controller; the caller owns and deletes it. */
    MediaWindow* createMediaWindow(const String& name, int closeMessageId, Rectangle<int> bounds);

    //==============================================================================
    // The session's other views and the secondary windows (MainComponentViews.cpp). The main
    // component owns every view and window made here and deletes them with itself. A window that
    // does not fit its display asks the controller for a one-time hint (fitHint below).

    /** Where the views learn the session's state and get the content of higher layers; null
        (the default) is a session with nothing running and no camera windows. */
    void setViewHost(ViewHost* host) noexcept { m_viewHost = host; }
    ViewHost* getViewHost() const noexcept { return m_viewHost; }

    /** The inline markup view over the page, showing the picture; it replaces an earlier one and
        hides the page view (and an inline sync view). */
    Component* showDrawComponent(const Image& picture);
    /** The draw window the host makes over the picture, shown on top with focus; it replaces an
        earlier one and hides the sync window. Null when the host makes none. */
    BaseWindow* createDrawWindow(const Image& picture);
    BaseWindow* getDrawWindow() const noexcept { return m_drawWindow.get(); }
    /** Deletes the draw window, if any; the sync window stays as it is. */
    void deleteDrawWindow();
    /** The window whose content is marked up: the draw window, else the main window. */
    Component* getDrawHostWindow() const;

    /** The inline view of a received document share (a SyncComponent), showing the picture in
        the page view's place; it replaces an earlier one. Null, with the failure reported and
        the page view left as it was, when the view cannot be made. */
    Component* showSyncComponent(const Image& picture);
    /** Deletes the inline sync view and shows the page view again. */
    void removeSyncComponent();
    /** The window of a received share of another kind (a SyncWindow), shown with focus; it
        replaces an earlier one. One that does not fit its display is moved to the display's
        top-left corner. Null, with the failure reported, when the window cannot be made. */
    BaseWindow* createSyncWindow(Rectangle<int> viewport, const Image& picture);
    void deleteSyncWindow();
    BaseWindow* getSyncWindow() const noexcept { return m_syncWindow.get(); }
    /** The sync window's view when there is a sync window, else the inline sync view (or null). */
    Component* getSyncComponent() const;

    /** A camera window of the configured size ("MAXCAMERAWIDTH" by "CAMERARATIO"), kept in the
        named child windows: "My Camera" at its saved place, any other one offset from the last
        child window. Null when the host makes none. */
    BaseWindow* createCameraWindow(const String& name, int mode, int titleButtons);
    /** The first child window of exactly that name (letter case counts); null when none. */
    Component* findWindow(const String& name) const;
    /** Deletes the child window of that name; nothing for a name that is not there. */
    void closeWindow(const String& name);
    int getNumChildWindows() const noexcept { return m_childWindows.size(); }
    /** Deletes every child window, as a host does before it goes. */
    void closeAllChildWindows();

    /** The camera window's size for a configured width and ratio text: a width below 1 or a
        ratio that is no positive number gives the built-in 320 by 0.75. */
    static Rectangle<int> cameraWindowBounds(int maxCameraWidth, const String& cameraRatio);

    /** The component that stands for what the user sees or shares now: the markup view while
        markup runs, the received share's view, the shared page view or main component or the
        mouse tracker while sharing, else the page view (and the mouse tracker ends). */
    Component* getActiveView();

    /** A share starts: a new mouse tracker in place of any earlier one. sharedWindow is the
        shared window, or the root window for the desktop. */
    void startMouseTracker(void* sharedWindow);
    class MouseTracker;
    MouseTracker* getMouseTracker() const noexcept { return m_mouseTracker.get(); }

    /** Posts the fit hint for a window that is larger than the user area of the display under
        the reference's centre, while "prompts" and "hint" + hintId allow it. True when it fits. */
    bool checkFit(Component& window, const Component& reference, int hintId, const String& windowName);

    /** The controller's page hooks: the page view reports to them. */
    PageHooks* getPageHooks() const override { return m_controller; }

    /** A key typed in one of the program's windows, as the session's "Keyboard" event; nothing
        while there is no controller. */
    void sendKeyboardKey(const String& key);

    /** The services the main component was made with; null when it has none. */
    AppServices* getServices() const noexcept { return m_services; }
    /** The application's main window, as the services give it; null without either. */
    DocumentWindow* getMainWindow() const noexcept;

    /** The session controller; null until the main window has made it. */
    SessionActions* getController() const noexcept { return m_controller; }
    void setController(SessionActions* controller) noexcept { m_controller = controller; }

private:
    // A press of Back or Forward, looked at once its hold time is up; the main component owns the
    // pending ones, so none outlives it.
    class NavDelay : public Timer
    {
    public:
        NavDelay(MainComponent& owner, Button& button) : m_owner(owner), m_button(&button) {}
        void timerCallback() override;

    private:
        MainComponent& m_owner;
        Component::SafePointer<Button> m_button;
    };

    void makeToolbarButtons();
    void makeNavButtons();
    void makeAddressBar();
    void layOutNavigationRow(int buttonSize, int showMenu);
    void layOutToolbarRow(int buttonSize);
    Component* pageAreaView() const;
    void replaceInlineView(std::unique_ptr<Component>& slot, std::unique_ptr<Component> view);

    // Navigation through the controller, or the notice of a moderated session in its place.
    void navigate(const String& address);
    void showNotice(const String& text);
    void rebuildAddressItems();
    Label* addressLabel() const;
    bool isEditingAddress() const;
    void noteAddressText(const String& text) const;

    // The inline view under the event, which then gets it (made relative to the view); null when
    // there is none.
    Component* inlineViewUnder(const MouseEvent& event) const;

    /** A child window's typed keys go to the session (sendKeyboardKey), and its minimising and
        restoring to the view host. */
    void wireWindowReports(BaseWindow& window);

    Component* const m_owner;
    AppServices* const m_services;
    std::unique_ptr<DragComboBox> m_addressBar;
    StringArray m_addressHistory;
    std::unique_ptr<ToolbarViewport> m_toolbarViewport;
    Rectangle<int> m_toolbarVisibleArea;
    std::unique_ptr<Component> m_toolbarHolder;
    OwnedArray<TBButton> m_toolbarButtons;
    OwnedArray<NavButton> m_navButtons;
    bool m_dragging = false;
    double m_progress = 0.0;
    std::unique_ptr<ProgressBar> m_progressBar;
    std::atomic<bool> m_progressShown { false };
    SessionActions* m_controller = nullptr;
    // A press may land on a component that goes before the release (the address bar's editor).
    Component::SafePointer<Component> m_mouseDownComponent;
    std::unique_ptr<PageBrowser> m_browser;
    BrowserComponent* m_browserComponent = nullptr; // m_browser, when it is the engine's view
    std::unique_ptr<Component> m_drawView;
    std::unique_ptr<Component> m_syncView;
    std::unique_ptr<BaseWindow> m_drawWindow;
    std::unique_ptr<BaseWindow> m_syncWindow;
    OwnedArray<Component> m_childWindows;
    std::unique_ptr<MouseTracker> m_mouseTracker;
    ViewHost* m_viewHost = nullptr;
    OwnedArray<NavDelay> m_navDelays;

    mutable CriticalSection m_addressLock;
    mutable String m_addressText;

    JUCE_DECLARE_NON_COPYABLE(MainComponent)
};
} // namespace tavesk
