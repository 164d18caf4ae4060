/*
 * Supplies the program's fonts, button drawing, scales, shadows and alert boxes to the framework.
 * Font getters scale a base height and usually pass it to themeFont, which clamps it and picks the
 * configured family. When a typeface is needed, getTypefaceForFont maps that family to an
 * installed one through installedTypefaceName, which falls back and logs when it is missing. The
 * scan, the default name and its resolved family share typefaceLock, while the set of reported
 * names has a lock of its own. The services pointer may be null, and the main window's scale and
 * the alert font then use fixed values.
 */
#include "ui/CustomLookAndFeel.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "framework/ButtonColours.h"
#include "framework/DisplayScale.h"
#include "framework/HelpCursor.h"
#include "framework/Monitors.h"
#include "framework/TypefaceScan.h"
#include "framework/ScaledAlertWindow.h"
#include "framework/WindowTitle.h"
#include "ui/NoticeFit.h"
#include "ui/TitleBarStatusIcons.h"
#include "ui/ThemeRules.h"

namespace tavesk
{
namespace
{
// Generic names are placeholders that the framework resolves itself, so they must not be looked up
// among the installed families or reported as missing. An empty name counts as generic too.
bool isGenericName(const String& name)
{
    return name.isEmpty() || name == Font::getDefaultSansSerifFontName() || name == Font::getDefaultSerifFontName()
           || name == Font::getDefaultMonospacedFontName();
}

// The installed spelling of the family, or empty when none is installed under that name.
String installedFamily(const String& name)
{
    const auto families = Font::findAllTypefaceNames();
    // The search ignores case, so "some sans" finds "Some Sans"; returning the list's entry gives
    // callers the exact installed spelling.
    const auto index = families.indexOf(name, true);
    return index >= 0 ? families[index] : String();
}

bool hasFocusInside(const Component& component)
{
    return component.hasKeyboardFocus(true);
}

// The part of the brand before its first blank (all of it without one).
String brandWord()
{
    const auto brand = configured("BRAND");
    const auto blank = brand.indexOfChar(' ');
    return blank < 0 ? brand : brand.substring(0, blank);
}
} // namespace

CustomLookAndFeel::CustomLookAndFeel(AppServices* application)
    : app(application), statusIcons(std::make_unique<TitleBarStatusIcons>())
{
}

// Defined here because the unique_ptr members need the complete types of the scan and the status
// icons to delete them.
CustomLookAndFeel::~CustomLookAndFeel() = default;

AppServices* CustomLookAndFeel::services() const noexcept
{
    return app;
}

void CustomLookAndFeel::readTypefacesAhead()
{
    const ScopedLock lock(typefaceLock);
    // A second call while a scan is held keeps the running one; after waitForTypefaces has dropped
    // it, a new call starts another.
    if (typefaceScan == nullptr)
        typefaceScan = std::make_unique<framework::TypefaceScan>();
}

void CustomLookAndFeel::waitForTypefaces()
{
    // The lock is held until the scan is destroyed, so a second thread arriving here cannot go on
    // to the font list before that. With no scan this does nothing, which is why each lookup can
    // call it.
    const ScopedLock lock(typefaceLock);
    typefaceScan.reset();
}

void CustomLookAndFeel::setDefaultTypefaceName(const String& name)
{
    if (name == typefaceName)
        return;
    // Typefaces already cached for the default font would otherwise go on being drawn in the old
    // family.
    Typeface::clearTypefaceCache();
    const ScopedLock lock(typefaceLock);
    typefaceName = name;
    // Dropping the resolved family makes the next defaultFamily call look the new name up; setting
    // the name alone would leave the old result in use.
    installedDefault.reset();
}

String CustomLookAndFeel::defaultFamily()
{
    // The lookup below takes typefaceLock again through waitForTypefaces, which works because
    // CriticalSection is re-entrant. It may also take reportedLock while this one is held, so code
    // holding reportedLock must not ask for typefaceLock.
    const ScopedLock lock(typefaceLock);
    // An empty result is kept as well, so a default that is missing along with its fallback is not
    // searched for on every draw.
    if (!installedDefault)
        installedDefault = installedTypefaceName(typefaceName);
    return *installedDefault;
}

// Returns a generic name unchanged, else the installed spelling, else the installed fallback
// family. The result is empty when the fallback is missing too, or when the given name is empty,
// so callers must handle that.
String CustomLookAndFeel::installedTypefaceName(const String& name)
{
    if (isGenericName(name))
        return name;

    waitForTypefaces();

    if (const auto installed = installedFamily(name); installed.isNotEmpty())
        return installed;

    const auto fallback = installedFamily(fallbackTypefaceName);
    {
        const ScopedLock lock(reportedLock);
        // insert reports true only for a name not yet in the set, so a missing typeface is logged
        // once however often its text is drawn.
        if (reportedMissing.insert(name).second)
            writeLogLine("CustomLookAndFeel: the typeface \"" + name + "\" is not installed; its text is drawn in "
                         + (fallback.isNotEmpty() ? "\"" + fallback + "\"" : String("the system's sans-serif")));
    }
    return fallback;
}

Typeface::Ptr CustomLookAndFeel::getTypefaceForFont(const Font& font)
{
    waitForTypefaces();
    const auto named = font.getTypefaceName();
    // The framework's default sans-serif is the configured default, as the framework would draw
    // a default sans-serif name of its own.
    if (named == Font::getDefaultSansSerifFontName())
        if (const auto family = defaultFamily(); family.isNotEmpty())
        {
            Font drawn(font);
            drawn.setTypefaceName(family);
            // The family is already resolved here, so the typeface is created directly. When
            // defaultFamily is empty, control falls through to the generic case below and the base
            // class chooses.
            return Typeface::createSystemTypefaceFor(drawn);
        }
    if (isGenericName(named))
        return LookAndFeel_V1::getTypefaceForFont(font);

    const auto installed = installedTypefaceName(named);
    // This comparison is exact: a name that differs from the installed one only in case goes on to
    // the copy below, which carries the installed spelling.
    if (installed == named)
        return LookAndFeel_V1::getTypefaceForFont(font);

    Font drawn(font);
    // An empty result means that neither the name nor the fallback is installed. The generic
    // sans-serif name then goes to the base class, not back through the default family above.
    drawn.setTypefaceName(installed.isNotEmpty() ? installed : Font::getDefaultSansSerifFontName());
    return LookAndFeel_V1::getTypefaceForFont(drawn);
}

//==============================================================================
Font CustomLookAndFeel::themeFont(const char* typefaceKey, float height)
{
    const auto name = configured(typefaceKey);
    const auto clamped = theme::clampFontHeight(height);
    // A font built without a name carries the framework's default sans-serif name, so
    // getTypefaceForFont later draws it in the configured default family.
    return name.isEmpty() ? Font(clamped, Font::plain) : Font(name, clamped, Font::plain);
}

float CustomLookAndFeel::squareScalingSetting()
{
    return getSquareScalingFactor();
}

float CustomLookAndFeel::displayScaleAt(Point<int> screenPoint)
{
    return framework::getDisplayScaleAt(screenPoint);
}

float CustomLookAndFeel::windowScaleOf(const Component* component)
{
    return getWindowScale(component != nullptr ? component->getPeer() : nullptr);
}

// The scale of the main window, or 1 while there are no services or no window yet, so fonts can be
// asked for before the window exists.
float CustomLookAndFeel::mainWindowScale() const
{
    auto* running = services();
    auto* window = running != nullptr ? running->getMainWindow() : nullptr;
    return window != nullptr ? windowScaleOf(window) : 1.0f;
}

float CustomLookAndFeel::titleBarUnit() const
{
    return getSquareScaling() * mainWindowScale();
}

//==============================================================================
Colour CustomLookAndFeel::buttonTextColour(const Button& button, bool isMouseOverButton, bool isButtonDown) const
{
    using namespace framework;
    // Asking a look-and-feel for a colour that was never set asserts and gives black; the check
    // makes such text transparent instead.
    const auto fromTheme = [this](int id)
    { return isColourSpecified(id) ? findColour(id) : Colours::transparentBlack; };

    // The first state that applies wins: disabled, pressed, hovered, switched on, standby, then
    // normal. A hovered button that is also switched on therefore shows the hover colour, and a
    // disabled one ignores the pointer.
    if (!button.isEnabled())
        return fromTheme(TextButtonColours::textColourDisabledId);
    // Pressed text reuses the hover colour at alpha 0xCC, which is 204 of 255 or 80 percent.
    if (isButtonDown)
        return fromTheme(TextButtonColours::textColourOverId).withAlpha((uint8) 0xCC);
    if (isMouseOverButton)
        return fromTheme(TextButtonColours::textColourOverId);
    if (button.getToggleState())
        return fromTheme(TextButton::textColourOnId);
    if (isStandby(button))
        return fromTheme(TextButtonColours::textColourStandbyId);
    return fromTheme(TextButton::textColourOffId);
}

void CustomLookAndFeel::drawButtonBackground(Graphics& g, Button& button, const Colour& backgroundColour,
                                             bool isMouseOverButton, bool isButtonDown)
{
    // The framework's buttons hand over their normal or on colour; the program's buttons have
    // colours for more states, chosen here for every text button and picture-on-background button.
    auto colour = backgroundColour;
    // The type decides, since both helpers take a plain Button. A drawable button of another
    // style, or any other kind of button, keeps the colour that was passed in.
    if (dynamic_cast<TextButton*>(&button) != nullptr)
        colour = framework::textButtonBackground(button, isMouseOverButton, isButtonDown);
    else if (auto* drawable = dynamic_cast<DrawableButton*>(&button);
             drawable != nullptr && drawable->getStyle() == DrawableButton::ImageOnButtonBackground)
        colour = framework::drawableButtonBackground(button, isMouseOverButton, isButtonDown);

    // Text that is empty or not a number reads as 0, which gives square corners.
    const auto corner = configured("BUTTONCORNER").getFloatValue();
    const auto area = Rectangle<float>(0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());
    g.setColour(colour);
    g.fillRoundedRectangle(area, corner);

    // Drawn after the fill, which would otherwise cover the inner half of the outline.
    if (hasFocusInside(button))
    {
        g.setColour(Colours::black);
        g.drawRoundedRectangle(area, corner, 1.0f);
    }
}

Font CustomLookAndFeel::getFontForTextButton(TextButton& button)
{
    return themeFont("BUTTONFONT", defaultFontHeight * squareScalingSetting() * windowScaleOf(&button));
}

Font CustomLookAndFeel::getTextButtonFont(TextButton& button, int)
{
    return getFontForTextButton(button);
}

void CustomLookAndFeel::drawButtonText(Graphics& g, TextButton& button, bool isMouseOverButton, bool isButtonDown)
{
    const int width = button.getWidth(), height = button.getHeight();
    // Only the family comes from the theme font here; the height becomes half the button's, so a
    // button 40 high gets text of 20 before clamping.
    const auto font = getFontForTextButton(button).withHeight(theme::clampFontHeight((float) height * 0.5f));
    g.setFont(font);
    g.setColour(buttonTextColour(button, isMouseOverButton, isButtonDown));

    const int yIndent = jmin(4, theme::roundEven(height * 0.3));
    const int cornerSize = jmin(height, width) / 2;
    const int fontHeight = theme::roundEven(font.getHeight() * 0.6);
    // For a button of 200 by 40 with a font of 20, cornerSize is 20 and fontHeight 12, so a free
    // side is indented by min(12, 2 + 20 / 2) = 12. A side joined to another button gets 2 + 20 /
    // 4 = 7, as it has no rounded end to clear.
    const int leftIndent = jmin(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = jmin(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    // A button whose text equals the brand's first word is set to the left; other texts are
    // centred. The comparison is exact, including case.
    const auto justification =
        button.getButtonText() == brandWord() ? Justification::centredLeft : Justification::centred;

    g.drawFittedText(button.getButtonText(), leftIndent, yIndent, width - leftIndent - rightIndent,
                     height - 2 * yIndent, justification, 2, 0.7f);
}

void CustomLookAndFeel::drawToggleButton(Graphics& g, ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    const auto s = windowScaleOf(&button);
    const int width = button.getWidth(), height = button.getHeight();

    if (hasFocusInside(button))
    {
        g.setColour(button.findColour(TextEditor::focusedOutlineColourId));
        g.drawRect(0, 0, width, height, 1);
    }

    // At scale 1 a button 24 high gets a box of min(20, 20) = 20, placed 2 from the top. The text
    // then starts at x 25 with a font of min(14.4, 15) = 14.4.
    const int d = theme::truncated((float) jmin(height - 4, 20) * s);
    drawTickBox(g, button, 4.0f, (float) (height - d) * 0.5f, (float) d, (float) d, button.getToggleState(),
                button.isEnabled(), isMouseOverButton, isButtonDown);

    g.setColour(button.findColour(ToggleButton::textColourId));
    const auto font = g.getCurrentFont().withHeight(theme::clampFontHeight(jmin((float) height * s * 0.6f, 15.0f * s)));
    g.setFont(font);
    // This must follow setColour, which would replace the opacity. The tick box was told the
    // enabled state separately.
    if (!button.isEnabled())
        g.setOpacity(0.5f);

    g.drawFittedText(button.getButtonText(), d + 5, (int) (((float) height - font.getHeight()) * 0.5f), width - d - 7,
                     (int) ((float) height * s), Justification::topLeft, 10, 0.7f);
}

void CustomLookAndFeel::drawImageButton(Graphics& g, Image* image, int imageX, int imageY, int imageW, int imageH,
                                        const Colour& overlayColour, float imageOpacity, ImageButton& button)
{
    LookAndFeel_V1::drawImageButton(g, image, imageX, imageY, imageW, imageH, overlayColour, imageOpacity, button);

    // The outline comes after the base class has drawn, so that the picture does not cover it.
    if (hasFocusInside(button))
    {
        g.setColour(Colours::black);
        g.drawRect(Rectangle<float>((float) imageX, (float) imageY, (float) (imageW - 2 * imageX),
                                    (float) (imageH - 2 * imageY)),
                   1.0f);
    }
}

MouseCursor CustomLookAndFeel::getMouseCursorFor(Component& component)
{
    // Help mode is tested first so that its cursor replaces whatever the base class would choose
    // for the component.
    if (framework::isHelpCursorActive())
        return framework::helpModeCursor();
    return LookAndFeel_V1::getMouseCursorFor(component);
}

CaretComponent* CustomLookAndFeel::createCaretComponent(Component* keyFocusOwner)
{
    // Ownership passes to the caller, as the framework expects from this factory method.
    auto* caret = new CaretComponent(keyFocusOwner);
    caret->setName("CaretComponent");
    return caret;
}

void CustomLookAndFeel::drawResizableFrame(Graphics& g, int w, int h, const BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    // Nearly invisible, but not transparent: the frame still takes the pointer for resizing.
    Graphics::ScopedSaveState state(g);
    // Only the border strip stays paintable: with a border of 5 in a window of 200 by 100, the
    // inner 190 by 90 is left untouched.
    g.excludeClipRegion(
        { border.getLeft(), border.getTop(), w - border.getLeftAndRight(), h - border.getTopAndBottom() });
    g.fillAll(Colour(0x01000000));
}

std::unique_ptr<DropShadower> CustomLookAndFeel::createDropShadowerForComponent(Component& component)
{
    // The choice rests on the component's name alone, so renaming one of these windows silently
    // gives it the large shadow below, with radius 70 instead of 4.
    const auto name = component.getName();
    // The framework's tooltip and menu windows (named "menu" in this framework) and the address box
    // get a small shadow.
    if (name == "tooltip" || name == "menu" || name == "juce_menu" || name == "addressTextBox")
        return std::make_unique<DropShadower>(DropShadow(Colour(0x90000000), 4, {}));
    return std::make_unique<DropShadower>(DropShadow(Colour(0x99000000), 70, { 10, 20 }));
}

//==============================================================================
Font CustomLookAndFeel::getLabelFont(Label& label)
{
    // A label without a parent is its own top-level component, so this is never null and needs no
    // check.
    const auto* top = label.getTopLevelComponent();
    const auto scale = displayScaleAt(top->getScreenBounds().getCentre());
    return themeFont("LABELFONT", defaultFontHeight * squareScalingSetting() * scale);
}

Font CustomLookAndFeel::getComboBoxFont(ComboBox& box)
{
    // A box that is not yet in a window has no peer to take a scale from, so the main window's
    // scale stands in.
    const auto scale = box.getPeer() != nullptr ? windowScaleOf(&box) : mainWindowScale();
    return themeFont("COMBOFONT", defaultFontHeight * squareScalingSetting() * scale);
}

Font CustomLookAndFeel::getPopupMenuFont()
{
    // No component is passed in, so the display under the pointer decides the scale; the tooltip
    // font does the same.
    const auto scale = displayScaleAt(Desktop::getMousePosition());
    return themeFont("MENUFONT", defaultFontHeight * squareScalingSetting() * scale);
}

Font CustomLookAndFeel::getTooltipFont() const
{
    const auto scale = displayScaleAt(Desktop::getMousePosition());
    return themeFont("LABELFONT", defaultFontHeight * squareScalingSetting() * scale);
}

Font CustomLookAndFeel::getAlertWindowMessageFont()
{
    auto* running = services();
    // These values describe the window when there are no services. With services the saved place
    // is used, and the real size once the window exists.
    int x = 0, y = 0, width = 1024, height = 768;
    if (running != nullptr)
    {
        x = running->getIntSetting("x", 0);
        y = running->getIntSetting("y", 0);
        if (auto* window = running->getMainWindow())
        {
            width = window->getWidth();
            height = window->getHeight();
        }
    }
    // Around the main window's saved place, in 64 bits: the settings file may hold any number.
    const auto centre = Point<int>((int) jlimit<int64>(INT_MIN, INT_MAX, (int64) x + width / 2),
                                   (int) jlimit<int64>(INT_MIN, INT_MAX, (int64) y + height / 2));
    // This height stays in use when no display is found for the centre point.
    auto textHeight = messageFontHeightAtScaleOne;
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(centre))
        textHeight = getTextHeight(*display);

    // themeFont reads the configuration, so without one a plain font is returned early, and the
    // square scaling setting is not applied to it.
    if (running == nullptr || running->configuration() == nullptr)
        return Font(theme::clampFontHeight(textHeight), Font::plain);
    return themeFont("ALERTFONT", squareScalingSetting() * textHeight);
}

Font CustomLookAndFeel::getAlertWindowFont()
{
    return getAlertWindowMessageFont();
}

int CustomLookAndFeel::getDefaultScrollbarWidth()
{
    return getDefaultScrollbarWidth(nullptr);
}

int CustomLookAndFeel::getDefaultScrollbarWidth(const Component* viewedComponent)
{
    auto scale = 1.0f;
    // A component with empty bounds has no meaningful place on screen, so it is treated like a
    // missing one and the main display decides.
    if (viewedComponent != nullptr && !viewedComponent->getScreenBounds().isEmpty())
        scale = displayScaleAt(viewedComponent->getScreenBounds().getCentre());
    else if (auto* main = getMainDisplay(Desktop::getInstance().getDisplays().displays))
        scale = framework::getDisplayScale(*main);
    // The fraction is cut off: at scale 1.5 the width is 37, not 38. With no display at all it is
    // 25.
    return (int) (25.0f * scale);
}

AlertWindow* CustomLookAndFeel::createAlertWindow(const String& title, const String& message, const String& button1,
                                                  const String& button2, const String& button3,
                                                  MessageBoxIconType iconType, int numButtons,
                                                  Component* associatedComponent)
{
    // A title or message from outside may be of any length: the box shows what fits the screen it
    // opens on (the framework lays an alert out on its own display until it is placed).
    const auto& displays = Desktop::getInstance().getDisplays();
    const auto* display = associatedComponent != nullptr
                              ? displays.getDisplayForPoint(associatedComponent->getScreenBounds().getCentre())
                              : nullptr;
    // Reached without an associated component, or when no display was found for it. If there is no
    // primary display either, an area of 1024 by 768 at scale 1 is assumed.
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : Rectangle<int>(1024, 768);
    // The box draws its text at the scale of the display it opens on.
    const auto scale = display != nullptr ? framework::getDisplayScale(*display) : 1.0f;
    const auto titleFont = getAlertWindowTitleFont(), messageFont = getAlertWindowMessageFont();
    // The texts are measured with enlarged fonts because the box draws them at that scale;
    // measuring at scale 1 would let through more text than fits.
    const auto texts = fitBoxTexts(title, message, titleFont.withHeight(titleFont.getHeight() * scale),
                                   messageFont.withHeight(messageFont.getHeight() * scale), area);

    // The framework's box and buttons, laid out at the scale of the window.
    auto* alert = new framework::ScaledAlertWindow(texts.title, texts.message, iconType, associatedComponent);
    // A single button returns 0 and answers both Escape and Return, so either key dismisses the
    // box.
    if (numButtons == 1)
        alert->addButton(button1, 0, KeyPress(KeyPress::escapeKey), KeyPress(KeyPress::returnKey));
    else
    {
        const KeyPress shortcut1((int) CharacterFunctions::toLowerCase(button1[0]), 0, 0);
        KeyPress shortcut2((int) CharacterFunctions::toLowerCase(button2[0]), 0, 0);
        // Both shortcuts are lower-case first letters. For "Save" and "Skip" both would be s, so
        // the second button loses its letter and the key stays with the first.
        if (shortcut1 == shortcut2)
            shortcut2 = KeyPress();

        if (numButtons == 2)
        {
            // With two buttons the first returns 1 on Return and the second 0 on Escape, so 0
            // means the last button here as well as with three.
            alert->addButton(button1, 1, KeyPress(KeyPress::returnKey), shortcut1);
            alert->addButton(button2, 0, KeyPress(KeyPress::escapeKey), shortcut2);
        }
        else if (numButtons == 3)
        {
            // With three buttons the results are 1, 2 and 0. None answers Return, and the third
            // has only Escape, without a letter shortcut.
            alert->addButton(button1, 1, shortcut1);
            alert->addButton(button2, 2, shortcut2);
            alert->addButton(button3, 0, KeyPress(KeyPress::escapeKey));
        }
    }
    framework::keepWindowTitleForWindowManager(*alert);
    // The caller takes ownership of the box.
    return alert;
}
} // namespace tavesk
