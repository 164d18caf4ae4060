// The toolbar and navigation buttons of the main component: how they are made, what their clicks
// do, how the controller's state turns them on and off, and how a toolbar button fades at the
// scrolled ends of the toolbar.
#include "ui/MainComponent.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/HelpCursor.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/DialogLaunch.h"
#include "ui/MenuTables.h"

namespace tavesk
{
namespace
{
// Builds the toolbar and navigation buttons from row tables overridden by configuration, then
// turns their clicks into controller or browser calls. A button's position in its table is its
// identity: buttonClicked finds that index by pointer and acts on it, and updateToolbarButtons
// addresses toolbar buttons by fixed index. A click passes help mode, the modifier test and, for
// some buttons, the input lock before it does anything. Painting takes another path: the viewport
// records its visible area, and each toolbar button draws itself off screen and is faded against
// that area.
struct NavButtonRow
{
    const char* name;
    const char* id;
    const char* tooltip;
    const char* svg;
};

// Single-path drawings in a 512 x 512 box, each path's bounds square so that no part is cut when
// the picture fills its square.
constexpr NavButtonRow navRows[] = {
    { "Back", "BACK", "Go to the previous page",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><path d="M64 256 L256 64 L300 108 )"
      R"(L184 224 L448 224 L448 288 L184 288 L300 404 L256 448 Z"/></svg>)" },
    { "Forward", "FORWARD", "Go to the next page",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><path d="M448 256 L256 64 L212 108 )"
      R"(L328 224 L64 224 L64 288 L328 288 L212 404 L256 448 Z"/></svg>)" },
    { "Home", "HOME", "Go to the home page",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><path fill-rule="evenodd" )"
      R"(d="M256 16 L16 256 L80 256 L80 496 L208 496 L208 352 L304 352 L304 496 L432 496 L432 256 L496 256 Z )"
      R"(M216 176 A40 40 0 1 0 296 176 A40 40 0 1 0 216 176 Z"/></svg>)" },
    { "Go", "GO", "Navigate to the page in the URL bar",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><path d="M64 192 L256 192 L256 64 )"
      R"(L448 256 L256 448 L256 320 L64 320 Z"/></svg>)" },
    { "Settings", "SETTINGS", "Change settings",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><path d="M64 64 H448 V128 H64 Z )"
      R"(M64 224 H448 V288 H64 Z M64 384 H448 V448 H64 Z"/></svg>)" },
    { "Menu", "MENU", "Toolbar menu",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><path d="M64 128 L128 64 L256 320 )"
      R"(L384 64 L448 128 L256 448 Z"/></svg>)" },
};

// Item index of a configured array when it is a non-empty text, else the fallback.
String configuredOr(const Configuration& configuration, const char* key, int index, const char* fallback)
{
    const auto item = configuration.getArrayItem(key, index);
    return item.isNotEmpty() ? item : String(fallback);
}

// No flags at all counts as a plain click, and a left click counts whatever keys are held with it.
// Shift with the left button passes because the left bit is set, while Shift alone or the right
// button alone fails.
bool actsOnClick(int modifiers)
{
    return modifiers == 0 || (modifiers & ModifierKeys::leftButtonModifier) != 0;
}

// The status bits shown in the title bar; nothing without services.
void setStatusBit(AppServices* services, int bit, bool on)
{
    if (services == nullptr)
        return;
    const int flags = services->getStatusFlags();
    // Only the given bit changes and the others are kept: flags 0x102 with bit 0x2 turned off give
    // 0x100. When the result equals the old flags, the services are not called.
    const int wanted = on ? (flags | bit) : (flags & ~bit);
    if (wanted != flags)
        services->setStatusFlags(wanted);
}
} // namespace

void MainComponent::makeToolbarButtons()
{
    const auto configuration = currentConfiguration();
    for (int i = 0; i < toolbarButtonCount; ++i)
    {
        // The order of adding fixes each button's index. That index is what toolbarButtonClicked
        // receives, and what updateToolbarButtons uses for buttons 0, 1, 8 and the last, so a new
        // row in the middle shifts their meaning.
        auto* button = m_toolbarButtons.add(
            new TBButton(*this, configuredOr(*configuration, "tbbuttons", i, toolbarRows[i].label)));
        button->setComponentID(toolbarRows[i].id);
        button->addListener(this);
        button->setTooltip(configuredOr(*configuration, "tbbtips", i, toolbarRows[i].tooltip));
        m_toolbarHolder->addAndMakeVisible(button);
    }
}

void MainComponent::makeNavButtons()
{
    const auto configuration = currentConfiguration();
    // Drawn once at twice the button size; the buttons scale them down.
    const int size = (int) (2.0f * getSquareScaling() * mainWindowScale(m_services));
    // With a size of 100 the inset is 20, which leaves a 60 x 60 picture in the middle. The menu
    // button takes the inset twice, 40 on each side, and so gets 20 x 20.
    const int inset = size / 5;
    const Rectangle<int> area(0, 0, size, size);

    for (int i = 0; i < navButtonCount; ++i)
    {
        const auto& row = navRows[i];
        auto* button = m_navButtons.add(new NavButton(row.svg, std::strlen(row.svg)));
        button->setName(row.name);
        // Not drawn; it names the button to the help about it.
        button->setButtonText(row.name);
        button->setComponentID(row.id);

        // The chevron is drawn smaller than the other pictures.
        const int p = i == menuButton ? 2 * inset : inset;
        const Rectangle<float> placement((float) p, (float) p, (float) (size - 2 * p), (float) (size - 2 * p));
        const auto picture = [&](const char* backgroundKey, const char* glyphKey)
        {
            // The lambda takes the background key first, but createImage takes the glyph colour
            // first, so the two are swapped here on purpose.
            return button->createImage(area, placement, configuration->getColour(glyphKey),
                                       configuration->getColour(backgroundKey));
        };
        const auto active = picture("NAVBUTTONACTIVE", "NAVBUTTONTEXTACTIVE");
        const auto hover = picture("NAVBUTTONHOVER", "NAVBUTTONTEXTHOVER");
        const auto normal = picture("NAVBUTTONNORMAL", "NAVBUTTONTEXTNORMAL");
        // The leading false keeps the button's own size, and the two trues let the oversized
        // pictures shrink with it in proportion. The closing 0.0f is the alpha threshold for hits:
        // at zero the transparent parts of a picture are clickable too.
        button->setImages(false, true, true, normal, 1.0f, {}, hover, 1.0f, {}, active, 1.0f, {}, 0.0f);

        button->addListener(this);
        button->setTooltip(configuredOr(*configuration, "navbtips", i, row.tooltip));
        m_toolbarHolder->addAndMakeVisible(button);
    }
}

TextButton* MainComponent::getToolbarButton(int index) const
{
    return m_toolbarButtons[index];
}

Button* MainComponent::getNavButton(int index) const
{
    return m_navButtons[index];
}

//==============================================================================
MainComponent::TBButton::TBButton(MainComponent& owner, const String& label) : TextButton(label), m_owner(owner) {}

// The button calls this before it tells its listeners of the click, so buttonClicked can read the
// modifiers of the very click it is handling.
void MainComponent::TBButton::clicked(const ModifierKeys& modifiers)
{
    m_lastModifiers = modifiers.getRawFlags();
}

void MainComponent::TBButton::paintButton(Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // The button is painted into a clear picture first, because the fade lowers the alpha of
    // finished pixels. Done on g directly, it would have no separate button pixels to work on. The
    // inner scope ends the drawing context before those pixels are changed.
    Image picture(Image::ARGB, getWidth(), getHeight(), true);
    {
        Graphics pictureGraphics(picture);
        // A disabled button is painted neither hovered nor pressed.
        const bool live = isEnabled();
        TextButton::paintButton(pictureGraphics, live && isMouseOverButton, live && isButtonDown);
    }
    m_owner.fadeToolbarEdges(getBoundsInParent(), picture);
    g.drawImageAt(picture, 0, 0);
}

void MainComponent::fadeToolbarEdges(Rectangle<int> buttonBounds, Image& picture) const
{
    const auto size = getSquareScaling() * mainWindowScale(m_services);
    fadeEdges(picture, buttonBounds, m_toolbarVisibleArea, m_toolbarHolder->getWidth(), (int) (2.0f * size),
              (int) size);
}

void MainComponent::fadeEdges(Image& picture, Rectangle<int> b, Rectangle<int> visible, int holderWidth, int fadeWidth,
                              int fadeHeight)
{
    if (fadeWidth <= 0 || !picture.isValid())
        return;
    const int rows = jmin(fadeHeight, b.getHeight(), picture.getHeight());
    const int vx = visible.getX(), vr = visible.getRight();

    // Columns are in the holder's coordinates; the picture's column is x - b.getX().
    const auto fade = [&](int from, int to, auto factor)
    {
        // The range is cut to the columns this button covers, so a button outside the fade runs no
        // loop and no pixel outside the picture is addressed. A button from 90 to 140 under a fade
        // from 100 to 140 changes its picture columns 10 to 49.
        from = jmax(from, b.getX());
        to = jmin(to, b.getRight(), b.getX() + picture.getWidth());
        for (int x = from; x < to; ++x)
            for (int y = 0; y < rows; ++y)
                picture.multiplyAlphaAt(x - b.getX(), y, factor(x));
    };

    // An offset of 0 or 1 counts as being at the start, so no fade shows there. The right side
    // allows the same one pixel: a holder 600 wide fades at a visible right edge of 598 but not at
    // 599.
    if (vx > 1)
        fade(vx, vx + fadeWidth, [&](int x) { return (float) (x - vx) / (float) fadeWidth; });
    if (holderWidth - 1 > vr)
        fade(vr - fadeWidth, vr, [&](int x) { return 1.0f - (float) (x - (vr - fadeWidth)) / (float) fadeWidth; });
}

void MainComponent::ToolbarViewport::visibleAreaChanged(const Rectangle<int>& area)
{
    // Nothing is drawn here. fadeToolbarEdges reads the stored area when a button is next painted.
    m_owner.m_toolbarVisibleArea = area;
}

//==============================================================================
void MainComponent::buttonClicked(Button* button)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Whatever an input method is composing is committed before the click acts.
    if (auto* peer = getPeer())
        peer->closeInputMethodContext();

    const auto indexIn = [button](const auto& buttons)
    {
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i] == button)
                return i;
        return -1;
    };
    const int nav = indexIn(m_navButtons);
    // The toolbar is searched only when the navigation search failed, so at most one of the two
    // indexes is valid, and the later tests on nav and toolbar cannot both hold.
    const int toolbar = nav < 0 ? indexIn(m_toolbarButtons) : -1;
    if (nav < 0 && toolbar < 0)
        return;

    // In help-cursor mode a click asks for the help about the button instead of pressing it.
    if (framework::isHelpCursorActive())
    {
        // The mode ends before help is asked for, even without a controller, so the next click is
        // an ordinary one.
        framework::cancelHelpCursorMode();
        if (m_controller != nullptr)
        {
            m_controller->setLastActionText(button->getButtonText());
            m_controller->menuCommand(menu::HELP);
        }
        return;
    }

    // Right and middle clicks, and keyboard modifiers without a mouse button, do nothing.
    const int modifiers =
        nav >= 0 ? m_navButtons[nav]->getLastModifiers() : m_toolbarButtons[toolbar]->getLastModifiers();
    // From here on the controller is known to exist; the calls below and showNotice use it
    // unchecked.
    if (!actsOnClick(modifiers) || m_controller == nullptr)
        return;

    // Toolbar buttons, and Settings and Menu after them, return before the lock is tested. Only
    // Back, Forward, Home and Go are held back by it.
    if (toolbar >= 0)
    {
        m_controller->toolbarButtonClicked(toolbar);
        return;
    }
    if (nav == settingsButton || nav == menuButton)
    {
        m_controller->toolbarButtonClicked(nav == settingsButton ? settingsButtonAction : menuButtonAction);
        return;
    }

    if (m_controller->isInputLocked())
    {
        showNotice(lockNotice);
        return;
    }
    switch (nav)
    {
        case backButton:
            if (m_browserComponent != nullptr)
                m_browserComponent->goBack();
            break;
        case forwardButton:
            if (m_browserComponent != nullptr)
                m_browserComponent->goForward();
            break;
        case homeButton:
            m_controller->goHome();
            break;
        case goButton:
            m_controller->goToUrl(completeGoAddress(getAddressText()));
            break;
        default:
            break;
    }
}

void MainComponent::showNotice(const String& text)
{
    // Needs a controller. Both navigate and buttonClicked test for one before they call this.
    auto& bubble = m_controller->getNoticeBubble();
    bubble.setAllowedPlacement(BubbleComponent::above);
    bubble.setArrowSize(5.0f);
    AttributedString notice(text);
    notice.setJustification(Justification::left);
    notice.setWordWrap(AttributedString::byWord);
    notice.setLineSpacing(0.0f);
    // Pointed at the page view; the content itself stands in while the page view is not on screen.
    Component* target = m_browserComponent;
    if (target == nullptr || !target->isShowing())
        target = this;
    bubble.showAt(target, notice, noticeMs, true, false);
}

void MainComponent::buttonStateChanged(Button* button)
{
    if (button->getState() != Button::buttonDown)
        return;
    if (button != m_navButtons[backButton] && button != m_navButtons[forwardButton])
        return;
    m_navDelays.add(new NavDelay(*this, *button))->startTimer(navHoldMs);
}

void MainComponent::NavDelay::timerCallback()
{
    // Removing the object from the list destroys it, so no member may be touched after this call.
    // The delay ends when its button is gone or navButtonHeld answers false.
    if (m_button == nullptr || !m_owner.navButtonHeld(*m_button))
        m_owner.m_navDelays.removeObject(this);
}

bool MainComponent::navButtonHeld(Button& button)
{
    if (button.isDown() && isDebugLogging())
        debugLog(&button == m_navButtons[backButton] ? "Go back" : "Go forward");
    return false;
}

//==============================================================================
void MainComponent::updateToolbarButtons(bool inSession, int firstIndex)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto cookies = m_controller != nullptr ? m_controller->getCookies() : String();
    const bool cookiesSet = m_controller != nullptr && m_controller->areSessionCookiesSet();
    const bool managed =
        m_controller != nullptr && (m_controller->isInputLocked() || m_controller->isPresenterManaged());

    m_toolbarButtons[0]->setEnabled(true);
    m_toolbarButtons[1]->setEnabled(cookies.isNotEmpty());
    // Buttons below firstIndex are skipped by this loop, so a value of 2 keeps the settings just
    // given to buttons 0 and 1, while 0 overwrites both. The last button is enabled after the loop
    // so that inSession cannot turn it off.
    for (int i = jmax(0, firstIndex); i < toolbarButtonCount; ++i)
        m_toolbarButtons[i]->setEnabled(inSession);
    m_toolbarButtons[toolbarButtonCount - 1]->setEnabled(true);

    const auto configuration = currentConfiguration();
    auto* signOn = m_toolbarButtons[0];
    // The toggle state of button 0 is read here, not set: it picks between the label of the
    // sign-out row and the button's own. Whoever changes that state must do so before calling
    // this.
    signOn->setButtonText(signOn->getToggleState()
                              ? configuredOr(*configuration, "tbbuttons", signOutRow, toolbarRows[signOutRow].label)
                              : configuredOr(*configuration, "tbbuttons", 0, toolbarRows[0].label));

    // Both conditions are needed: cookie text alone enables button 1, but it shows as toggled only
    // when the session cookies are set as well. The status bit follows the toggle.
    const bool signedIn = cookiesSet && cookies.isNotEmpty();
    m_toolbarButtons[1]->setToggleState(signedIn, dontSendNotification);
    setStatusBit(m_services, 0x2, signedIn);
    m_toolbarButtons[8]->setToggleState(managed, dontSendNotification);
    setStatusBit(m_services, 0x100, managed);

    repaint();
}
} // namespace tavesk
