#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>
#include <optional>
#include <set>

namespace tavesk
{
class AppServices;
class TitleBarStatusIcons;

namespace framework
{
class TypefaceScan;
}

/** The program's look-and-feel: every window, dialog, menu and control is drawn with it. It is the
    framework's old-school look with the program's fonts, sizes, title bars, alert boxes, menus,
    scroll bars and small controls.

    Everything configurable is read from the current configuration when something is drawn or
    measured, so a vendor record that arrives later shows at the next repaint; the colour table is
    the one the application fills from the configuration. Font sizes follow "SQUARESCALING" and
    the scale of the window or display drawn on. The one thing kept between paints is the title
    bar's status icons, rendered once per size and tint (see TitleBarStatusIcons).

    Typefaces are named by the configuration, which is written for other systems: a family that is
    not installed here would be drawn as nothing at all by the framework, so every font that names
    one is drawn in an installed family instead (fallbackTypefaceName), and the first use of each
    missing name writes one log line. Fonts are looked up on whatever thread draws them; the
    configured default and the record of names already reported are locked. Everything else runs
    on the message thread.

    Without an application (tools and tests) the built-in configuration is read, there is no main
    window and the connection level and status bits are 0. */
class CustomLookAndFeel : public LookAndFeel_V1
{
public:
    /** The family drawn in place of a missing one (fonts-dejavu-core). */
    static constexpr const char* fallbackTypefaceName = "DejaVu Sans";
    /** The framework's default font height, which the theme's font sizes multiply. */
    static constexpr float defaultFontHeight = 14.0f;

    explicit CustomLookAndFeel(AppServices* application);
    ~CustomLookAndFeel() override;

    AppServices* getApplication() const noexcept { return app; }
    /** The application it was made with; null in tools and tests without. */
    AppServices* services() const noexcept;

    /** Starts reading the installed typefaces on a thread of its own (see framework::TypefaceScan),
        so that start-up goes on meanwhile; every typeface question here waits for the list. Until
        waitForTypefaces() returns, typefaces may be named, measured or drawn only while this is
        the framework's default look-and-feel, which every font is looked up on. */
    void readTypefacesAhead();
    /** Returns once the installed typefaces are read (at once when no reading was started). */
    void waitForTypefaces();

    /** The default sans-serif typeface by name, as configured; it is drawn in the installed family
        of installedTypefaceName, which is found when the first typeface is asked for. A new name
        empties the framework's typeface cache first, so that text drawn afterwards uses it; the
        same name again changes nothing. */
    void setDefaultTypefaceName(const String& name);

    /** The name as it was configured, whether installed or not. */
    const String& getDefaultTypefaceName() const noexcept { return typefaceName; }

    /** The installed family that text in the named typeface is drawn in: the family of that name
        (its case as installed), else the fallback, else an empty name when that is missing too
        (the framework's own choice of sans-serif). Empty names and the framework's generic names
        stand as they are. */
    String installedTypefaceName(const String& name);

    Typeface::Ptr getTypefaceForFont(const Font& font) override;

    //==============================================================================
    // The rules behind the sizes.

    /** A theme font: the typeface named by the configuration key (empty: the default sans-serif),
        plain, at the height clamped to 0.1 .. 10000. */
    static Font themeFont(const char* typefaceKey, float height);
    /** "SQUARESCALING" as a decimal number; text that is no number counts as 0. */
    static float squareScalingSetting();
    /** The scale of the display that holds the point (else the nearest); 1.0 without displays. */
    static float displayScaleAt(Point<int> screenPoint);
    /** The scale of the window that holds the component; 1.0 when it is on none. */
    static float windowScaleOf(const Component* component);
    /** The main window's scale (1.0 without one), and the unit of title bars: the square unit
        times it. */
    float mainWindowScale() const;
    float titleBarUnit() const;

    //==============================================================================
    // Buttons, toggles, frames, shadows and the caret.

    void drawButtonBackground(Graphics&, Button&, const Colour& backgroundColour, bool isMouseOverButton,
                              bool isButtonDown) override;
    Font getTextButtonFont(TextButton&, int buttonHeight) override;
    /** "BUTTONFONT" at 14 x SQUARESCALING x the button's window scale. */
    virtual Font getFontForTextButton(TextButton& button);
    void drawButtonText(Graphics&, TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton(Graphics&, ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawImageButton(Graphics&, Image*, int imageX, int imageY, int imageW, int imageH, const Colour& overlayColour,
                         float imageOpacity, ImageButton&) override;
    CaretComponent* createCaretComponent(Component* keyFocusOwner) override;
    /** The component's own cursor, or in help-cursor mode the cursor that keeps the help cursor
        shown (framework/HelpCursor.h). */
    MouseCursor getMouseCursorFor(Component& component) override;
    void drawResizableFrame(Graphics&, int w, int h, const BorderSize<int>&) override;
    std::unique_ptr<DropShadower> createDropShadowerForComponent(Component&) override;

    /** The text colour of a text button in its state: disabled, down (the over colour at alpha
        0xCC), over, on, standby, normal; always from the theme's own table. */
    Colour buttonTextColour(const Button& button, bool isMouseOverButton, bool isButtonDown) const;

    //==============================================================================
    // Fonts of labels, combo boxes, menus, tooltips and alerts.

    Font getLabelFont(Label&) override;
    Font getComboBoxFont(ComboBox&) override;
    Font getPopupMenuFont() override;
    Font getAlertWindowMessageFont() override;
    Font getAlertWindowFont() override;
    Font getTooltipFont() const;

    /** 25 pixels times the scale of the display that shows the viewed component (the main
        display's without one). */
    int getDefaultScrollbarWidth() override;
    int getDefaultScrollbarWidth(const Component* viewedComponent);

    //==============================================================================
    // Title bars and alert boxes.

    /** The title-bar height of the program's windows: the title-bar unit, truncated. */
    int getDefaultTitleBarHeight();
    int getAlertWindowButtonHeight() override;
    /** Outline shapes for minimise (1), maximise (2), close (4) and help (8); null for others. */
    Button* createDocumentWindowButton(int buttonType) override;
    void positionDocumentWindowButtons(DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                       Button* minimiseButton, Button* maximiseButton, Button* closeButton,
                                       bool positionTitleBarButtonsOnLeft) override;
    /** The same, with the help button placed after the others. */
    void positionDocumentWindowButtons(DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                       Button* minimiseButton, Button* maximiseButton, Button* closeButton,
                                       Button* helpButton, bool positionTitleBarButtonsOnLeft);
    void drawDocumentWindowTitleBar(DocumentWindow&, Graphics&, int w, int h, int titleSpaceX, int titleSpaceW,
                                    const Image* icon, bool drawTitleTextOnLeft) override;
    void drawAlertBox(Graphics&, AlertWindow&, const Rectangle<int>& textArea, TextLayout&) override;

    /** The framework's message boxes, with their title kept for window lists. */
    AlertWindow* createAlertWindow(const String& title, const String& message, const String& button1,
                                   const String& button2, const String& button3, MessageBoxIconType iconType,
                                   int numButtons, Component* associatedComponent) override;

    /** The status icons of the main window's title bar. */
    TitleBarStatusIcons& getStatusIcons() noexcept { return *statusIcons; }

    //==============================================================================
    // Scroll bars, menus, combo boxes, tooltips and level meters.

    void drawScrollbar(Graphics&, ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawPopupMenuBackground(Graphics&, int width, int height) override;
    void drawPopupMenuItem(Graphics&, const Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                           bool isTicked, bool hasSubMenu, const String& text, const String& shortcutKeyText,
                           const Drawable* icon, const Colour* textColour) override;
    void getIdealPopupMenuItemSize(const String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                   int& idealHeight) override;
    /** A menu window takes the keyboard while it is shown, as a desktop's menus do: the keys reach
        the menu wherever the keyboard focus is (another program's window, a page's embedded
        window). */
    void preparePopupMenuWindow(Component& newWindow) override;
    void drawComboBox(Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, ComboBox&) override;
    Label* createComboBoxTextBox(ComboBox&) override;
    /** The tooltip's size: font height x 1.5 high, its text's width plus that height wide. */
    void getTooltipSize(const String& tipText, int& width, int& height) const;
    Rectangle<int> getTooltipBounds(const String& tipText, Point<int> screenPos, Rectangle<int> parentArea) override;
    void drawTooltip(Graphics&, const String& text, int width, int height) override;
    void drawLevelMeter(Graphics&, int width, int height, float level) override;

private:
    // The installed family of the configured default; found at the first typeface asked for.
    String defaultFamily();

    AppServices* const app;
    String typefaceName;
    std::optional<String> installedDefault;
    CriticalSection typefaceLock;
    std::unique_ptr<framework::TypefaceScan> typefaceScan;
    std::unique_ptr<TitleBarStatusIcons> statusIcons;

    CriticalSection reportedLock;
    std::set<String> reportedMissing;

    JUCE_DECLARE_NON_COPYABLE(CustomLookAndFeel)
};
} // namespace tavesk
