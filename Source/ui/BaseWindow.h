#pragma once

#include "framework/ComponentHooks.h"
#include "framework/SelectionTextEditor.h"
#include "ui/ImageComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <functional>
#include <memory>
#include <optional>

namespace tavesk
{
/** The base of the program's top-level windows (main, camera, draw, sync and media windows): a
    document window drawn in the program's theme with a fourth title-bar button, "help", a row of
    up to eight picture buttons at the left of its title bar, a zoom level, bounds restored from
    the settings and saved when it closes, a resizable border and dragging by its body, a reaction
    to a change of its monitor's scale, a hidden editor that reports on-screen keyboard input as
    session keys, and a progress window it can show over itself.

    Commands go to the content component as the framework's command messages; the content reads
    the toggles of the title-bar buttons when it handles them. The window owns its buttons, its
    hidden editor and its progress window. Message thread only. */
class AppServices;

class BaseWindow : public DocumentWindow,
                   public Button::Listener,
                   public TextEditor::Listener,
                   public framework::ComponentHooks
{
public:
    // The title-bar button flag of the help button, beside the framework's 1, 2 and 4.
    static constexpr int helpButton = 8;

    // The picture buttons of the title bar, as bits of the constructor's titleButtons mask; the
    // bit number is the button's index.
    enum TitleButtons
    {
        keyboardTitleButton = 1,
        rightClickTitleButton = 2,
        zoomInTitleButton = 4,
        zoomOutTitleButton = 8,
        scrollTopLeftTitleButton = 16,
        microphoneTitleButton = 32,
        cameraTitleButton = 64,
        speakerTitleButton = 128
    };
    static constexpr int numTitleButtons = 8;

    // The commands the window posts to its content component.
    enum CommandIds
    {
        windowResizedCommandId = 0x10000,
        fittedToDisplayCommandId = 0x10001,
        zoomInCommandId = 0x10004,
        zoomOutCommandId = 0x10005,
        scrollTopLeftCommandId = 0x10006,
        microphoneCommandId = 0x10007,
        cameraCommandId = 0x10008,
        speakerCommandId = 0x10009
    };

    /** requiredButtons are the document window's button flags with helpButton; initialBounds the
        unscaled size and place, which saved bounds under the window's name replace while the
        setting "positions" is on; titleButtons the TitleButtons mask; services the application's
        services that keep the window's bounds and open the help on F1 (not owned; null: no
        saved bounds and no help). The window is on the desktop when this returns. */
    BaseWindow(const String& title, Colour background, int requiredButtons, Rectangle<int> initialBounds,
               int titleButtons, AppServices* services);
    /** Saves the bounds under the window's name, unless setSavesBoundsOnClose(false). */
    ~BaseWindow() override;

    /** The framework's title-bar buttons, and the help button when helpButton is among them. */
    void setTitleBarButtonsRequired(int requiredButtons, bool positionTitleBarButtonsOnLeft);
    Button* getHelpButton() const noexcept { return m_helpButton.get(); }
    /** Called when the help button is clicked; does nothing here. */
    virtual void helpButtonPressed() {}

    /** The window draws its own title bar; the window manager's close request (Alt+F4, a
        taskbar's close) reaches closeButtonPressed, and a change of title-bar buttons keeps the
        same X window. */
    int getDesktopWindowStyleFlags() const override;

    /** Minimises the window, with the window manager's focus offers of the click that asked for it
        left unanswered (see platform::withholdFocusOffersWhileIconifying). */
    void minimiseButtonPressed() override;

    /** The scale of the monitor the window is on (framework/Monitors.h); 1.0 while it has no peer. */
    virtual float getWindowScale() const;
    /** The zoom level in quarter steps: 0.25 to 2.0, 1.0 at first. */
    virtual float getMagnify() const;
    /** The zoom level from a factor, unclamped; one zoom command is posted when it is not 1. */
    virtual void setMagnify(float factor);
    /** The initial bounds times the window scale, each truncated. */
    Rectangle<int> getScaledBounds() const;
    /** The unscaled bounds the window was made with, which its scale and zoom size it from;
        a content that grows the window's own measure sets them again. */
    Rectangle<int> getInitialBounds() const noexcept { return m_initialBounds; }
    void setInitialBounds(Rectangle<int> bounds) noexcept { m_initialBounds = bounds; }
    /** Whether the window opened with the bounds saved under its name rather than its initial ones. */
    bool hasRestoredBounds() const noexcept { return m_restoredBounds; }

    /** Bounds from outside (the settings file, the server) made fit to show: no smaller than
        minimumSize, no larger than the user area of the display they overlap most (or the first
        display when they overlap none), and moved inside it. Without displays only the size is
        bounded, by maximumSize. */
    static Rectangle<int> fitToDisplays(Rectangle<int> wanted);
    /** The same fit into one area. */
    static Rectangle<int> fitInto(Rectangle<int> wanted, Rectangle<int> area);
    /** Bounds kept in a setting ("x y width height"), fitted to the displays; nothing when the text
        holds no rectangle of positive size (empty, damaged or 0 by 0), so the window keeps its own. */
    static std::optional<Rectangle<int>> boundsFromSetting(const String& text);
    static constexpr int minimumSize = 100;
    static constexpr int maximumSize = 16384;

    /** The title bar takes the theme's height and the help button is made again whenever the
        look-and-feel changes. */
    void lookAndFeelChanged() override;

    /** The right edge of the last visible picture button at the left of the title bar, 0 while
        none is shown; the title text starts after it. */
    int getTitleButtonsRight() const;
    const OwnedArray<ImageButtonSVG>& getTitleButtons() const noexcept { return m_titleButtons; }
    Button* getMicrophoneButton() const noexcept { return m_titleButtons[5]; }
    Button* getCameraButton() const noexcept { return m_titleButtons[6]; }
    Button* getSpeakerButton() const noexcept { return m_titleButtons[7]; }
    /** Hides the picture buttons of the title bar. */
    void hideTitleBarButtons();

    /** A modal alert with an endless progress bar, kept as this window's progress window and
        centred on it (a previous one is deleted); dismissing it deletes it. */
    void showProgressWindow(const String& title);
    void hideProgressWindow();
    AlertWindow* getProgressWindow() const noexcept { return m_progressWindow.get(); }

    /** Whether the window saves its bounds under its name when it closes (on at first). The main
        window turns it off: the application saves or clears its bounds at shutdown. */
    void setSavesBoundsOnClose(bool saves) noexcept { m_savesBoundsOnClose = saves; }

    void buttonClicked(Button* button) override;
    void textEditorTextChanged(TextEditor& editor) override;
    bool keyPressed(const KeyPress& key) override;
    void resized() override;
    void moved() override;
    void parentSizeChanged() override;
    void childrenChanged() override;
    void mouseDown(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void orientationChanged() override;
    void keyboardWillShow() override;
    void keyboardDidShow(const Rectangle<int>& keyboardArea) override;
    void keyboardHidden() override;

    /** The services the window was made with; null when it has none. */
    AppServices* getServices() const noexcept { return m_services; }

    /** The owner's handlers: a key typed into the hidden editor, as the session names it ("a",
        "shift A"), and the window minimised (true) or restored (false) where the window reports
        it. Unset handlers mean nothing happens. */
    std::function<void(const String& key)> onKeyboardKey;
    std::function<void(bool isNowMinimised)> onMinimisationChanged;

    /** The hidden editor keeps at most this many characters: beyond it the oldest half goes (the
        session hears only the last character, which stays). */
    static constexpr int keyboardBufferLimit = 256;

    /** The hidden editor that takes on-screen keyboard input: it handles no key press itself. */
    class BaseWindowTextEditor : public framework::SelectionTextEditor
    {
    public:
        explicit BaseWindowTextEditor(BaseWindow& window);
        bool keyPressed(const KeyPress&) override { return false; }

    private:
        BaseWindow& m_window;
    };
    BaseWindowTextEditor& getKeyboardEditor() noexcept { return *m_keyboardEditor; }

protected:
    /** Tells the owner (onMinimisationChanged) that this window was minimised or restored: the
        camera, draw and sync windows do, so that a viewer's clipboard stays unshared while one of
        them lies minimised. */
    void reportMinimisationToSession(bool isNowMinimised);

private:
    void makeTitleButtons(int titleButtons);
    void placeInitialBounds(Rectangle<int> initialBounds);
    void followWindowScale();
    void centreProgressWindow();
    void postToContent(int commandId);
    bool isResizer(const Component* component) const;
    void rebuildHelpButton();

    AppServices* const m_services;
    OwnedArray<ImageButtonSVG> m_titleButtons;
    std::unique_ptr<Button> m_helpButton;
    bool m_landscape = false;
    float m_windowScale = 1.0f;
    int m_zoomLevel = 4;
    Rectangle<int> m_initialBounds;
    bool m_restoredBounds = false;
    bool m_resizing = false;
    bool m_keyboardShown = false;
    bool m_helpButtonRequired = false;
    bool m_savesBoundsOnClose = true;
    bool m_trimmingKeyboardText = false;
    std::unique_ptr<AlertWindow> m_progressWindow;
    double m_progressValue = -1.0;
    std::unique_ptr<BaseWindowTextEditor> m_keyboardEditor;

    JUCE_DECLARE_NON_COPYABLE(BaseWindow)
};
} // namespace tavesk
