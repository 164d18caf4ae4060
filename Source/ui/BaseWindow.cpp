/*
 * Turns title-bar clicks, typed characters, resizes and monitor changes into commands posted to
 * the content component or calls to the owner's handlers. A static table drives the picture
 * buttons: makeTitleButtons builds one button per row, and buttonClicked tells them apart by the
 * row's name. Resizing, moving and a new display list all lead to followWindowScale, which
 * compares the stored scale with the monitor's and, on a change, sizes the content again from the
 * unscaled initial bounds and the zoom level. Bounds from outside pass through fitInto or
 * fitToDisplays before they are used.
 */
#include "ui/BaseWindow.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "framework/ColourIds.h"
#include "framework/DisplayScale.h"
#include "framework/Monitors.h"
#include "framework/ScaledAlertWindow.h"
#include "framework/WindowTitle.h"
#include "platform/WindowManager.h"
#include "ui/CustomLookAndFeel.h"

#include <cstring>

namespace tavesk
{
namespace
{
// The title-bar pictures: black drawings on a 1792 x 1792 canvas, recoloured when rendered.
#define TAVESK_TITLE_SVG(id, body)                                                                                     \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" id                                                               \
    "\" width=\"1792\" height=\"1792\" viewBox=\"0 0 1792 1792\">" body "</svg>"

// One row of the button table. The name becomes the component name that buttonClicked compares, so
// a renamed row needs the same change there.
struct TitleButtonKind
{
    const char* name;
    const char* svg;
    const char* tooltip;
    int commandId; // 0: the click posts nothing
};

// The order is fixed by the TitleButtons mask: a row's index is its bit number, so
// cameraTitleButton, 64 or 1 << 6, selects row 6, "eye". The header's getters use indices 5 to 7,
// and the zoom code uses 2 and 3, so a row inserted in the middle would shift them all.
const TitleButtonKind titleButtonKinds[BaseWindow::numTitleButtons] = {
    { "keyboard",
      TAVESK_TITLE_SVG("keyboard",
                       "<path fill=\"#000\" fill-rule=\"evenodd\" d=\"M96 448h1600v896H96z M224 576v640h1344V576z\"/>"
                       "<path fill=\"#000\" d=\"M320 672h160v160H320z M576 672h160v160H576z M832 672h160v160H832z "
                       "M1088 672h160v160h-160z M1344 672h128v160h-128z M448 1024h896v96H448z\"/>"),
      "Show the keyboard", 0 },
    { "rclick",
      TAVESK_TITLE_SVG("rclick",
                       "<path fill=\"#000\" fill-rule=\"evenodd\" d=\"M896 128c-300 0-480 200-480 480v576c0 280 180 "
                       "480 480 480s480-200 480-480V608c0-280-180-480-480-480z M544 704h704v480c0 200-120 352-352 "
                       "352s-352-152-352-352z\"/><path fill=\"#000\" d=\"M960 256c160 30 288 150 288 352v32H960z\"/>"),
      "Make a right click", 0 },
    { "zoomin",
      TAVESK_TITLE_SVG(
          "zoomin",
          "<path fill=\"#000\" fill-rule=\"evenodd\" d=\"M768 128a576 576 0 1 0 0 1152a576 576 0 1 0 "
          "0-1152z M768 288a416 416 0 1 1 0 832a416 416 0 1 1 0-832z\"/><path fill=\"#000\" "
          "d=\"M1152 1280l128-128l448 448l-128 128z M704 448h128v192h192v128H832v192H704V768H512V640h192z\"/>"),
      "Increase size", BaseWindow::zoomInCommandId },
    { "zoomout",
      TAVESK_TITLE_SVG("zoomout",
                       "<path fill=\"#000\" fill-rule=\"evenodd\" d=\"M768 128a576 576 0 1 0 0 1152a576 576 0 1 0 "
                       "0-1152z M768 288a416 416 0 1 1 0 832a416 416 0 1 1 0-832z\"/><path fill=\"#000\" "
                       "d=\"M1152 1280l128-128l448 448l-128 128z M512 640h512v128H512z\"/>"),
      "Decrease size", BaseWindow::zoomOutCommandId },
    { "zoomtl",
      TAVESK_TITLE_SVG("zoomtl",
                       "<path fill=\"#000\" d=\"M128 128h128v1536H128z M128 128h1536v128H128z M384 384h640l-224 "
                       "224l864 864l-128 128l-864-864l-224 224z\"/>"),
      "Scroll to top-left", BaseWindow::scrollTopLeftCommandId },
    { "mic",
      TAVESK_TITLE_SVG(
          "mic",
          "<path fill=\"#000\" d=\"M896 128c-140 0-256 116-256 256v512c0 140 116 256 256 256s256-116 "
          "256-256V384c0-140-116-256-256-256z M448 768h128v128c0 176 144 320 320 320s320-144 320-320V768h128v128c0 "
          "224-168 410-384 442v206h256v128H640v-128h192v-206c-216-32-384-218-384-442z\"/>"),
      "Microphone toggle", BaseWindow::microphoneCommandId },
    { "eye",
      TAVESK_TITLE_SVG(
          "video",
          "<path fill=\"#000\" d=\"M128 512h1024c70 0 128 58 128 128v512c0 70-58 128-128 128H128c-70 0-128-58-128-128V640c0-70 "
          "58-128 128-128z M1344 832l448-256v640l-448-256z\"/>"),
      "Camera toggle", BaseWindow::cameraCommandId },
    { "speaker",
      TAVESK_TITLE_SVG(
          "speaker",
          "<path fill=\"#000\" d=\"M128 640h256l384-384v1280l-384-384H128z\"/><path fill=\"none\" "
          "stroke=\"#000\" stroke-width=\"96\" d=\"M960 704c96 96 96 288 0 384 M1152 512c192 192 192 576 0 768 "
          "M1344 320c288 288 288 864 0 1152\"/>"),
      "Speaker toggle", BaseWindow::speakerCommandId },
};
#undef TAVESK_TITLE_SVG

String boundsText(Rectangle<int> bounds)
{
    return bounds.toString();
}

// The user area of the display holding the point, else of the one whose centre is nearest.
Rectangle<int> userAreaAt(Point<int> point)
{
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(point))
        return display->userArea;
    // An empty rectangle means there is no display; callers test for it before they fit anything
    // into the area.
    return {};
}

// Judges the union of the user areas of all displays, not one monitor: two portrait monitors of
// 1080 x 1920 side by side make 2160 x 1920 and count as landscape. A square union does not.
bool isLandscape()
{
    const auto all = Desktop::getInstance().getDisplays().getTotalBounds(true);
    return all.getWidth() > all.getHeight();
}
} // namespace

BaseWindow::BaseWindowTextEditor::BaseWindowTextEditor(BaseWindow& window)
    : SelectionTextEditor("BaseWindowTextEditor"), m_window(window)
{
}

// The help flag, 8, lies outside the framework's allButtons, 7, so it is masked off and remembered
// apart: 12 passes 4 to DocumentWindow and sets m_helpButtonRequired.
BaseWindow::BaseWindow(const String& title, Colour background, int requiredButtons, Rectangle<int> initialBounds,
                       int titleButtons, AppServices* services)
    : DocumentWindow(title, background, requiredButtons & allButtons),
      m_services(services),
      m_helpButtonRequired((requiredButtons & helpButton) != 0)
{
    // Set before lookAndFeelChanged, which calls resized and through it followWindowScale; that
    // sizes the content from these bounds when the scale differs from 1.0.
    m_initialBounds = initialBounds;
    m_landscape = isLandscape();

    // A virtual call made in the base class's constructor does not reach this override, so it is
    // called here. It has to come before makeTitleButtons, which takes its measures from the title
    // bar's height.
    lookAndFeelChanged();
    setDraggable(true);
    addToDesktop();

    makeTitleButtons(titleButtons);

    m_keyboardEditor = std::make_unique<BaseWindowTextEditor>(*this);
    m_keyboardEditor->setBounds(0, 0, 0, 0);
    m_keyboardEditor->addListener(this);
    m_keyboardEditor->setWantsKeyboardFocus(false);
    // The editor has no size, so nothing of it shows although it counts as visible. The qualified
    // call adds it beside the content component, where ResizableWindow's own overload warns
    // against direct children.
    Component::addAndMakeVisible(*m_keyboardEditor);

    // Recorded before the window is placed: otherwise the resized call from setBounds could take
    // the present scale for a change and size the window over its restored bounds.
    m_windowScale = getWindowScale();
    placeInitialBounds(initialBounds);
    // Window lists read the UTF-8 title, which the framework does not set.
    framework::keepWindowTitleForWindowManager(*this);
}

BaseWindow::~BaseWindow()
{
    if (m_savesBoundsOnClose)
        if (auto* app = m_services)
            app->storeWindowBounds(getName(), getBounds());

    // The children go while this object is still whole, because removing each one calls
    // childrenChanged here. ResizableWindow's destructor also asserts that no directly added child
    // is left.
    m_keyboardEditor.reset();
    hideProgressWindow();
    m_titleButtons.clear();
    m_helpButton.reset();
}

// Makes all eight buttons, shown or not, so that indices stay valid. With a title bar 32 high,
// side is 30, f is 6, gap is 3 and top is 1: the first shown button sits at x 3, the next at 36,
// then 69, and each drawing is 18 x 18 inside its button.
void BaseWindow::makeTitleButtons(int titleButtons)
{
    const int side = getTitleBarHeight() - 2;
    const int f = side / 5, gap = f / 2, top = f / 4;
    int position = 0;

    for (int i = 0; i < numTitleButtons; ++i)
    {
        const auto& kind = titleButtonKinds[i];
        auto* button = m_titleButtons.add(new ImageButtonSVG(kind.svg, std::strlen(kind.svg)));
        button->setName(kind.name);

        // A very low title bar can bring side to 0 or less; the picture keeps at least one pixel
        // each way.
        const Rectangle<int> area(0, 0, jmax(1, side), jmax(1, side));
        const auto drawing = Rectangle<int>(f, f, side - 2 * f, side - 2 * f).toFloat();
        // The application sets these colours from its configuration; a window made without them
        // draws black on nothing.
        const auto colour = [this](int id, Colour fallback)
        { return isColourSpecified(id) || getLookAndFeel().isColourSpecified(id) ? findColour(id) : fallback; };
        const auto picture = [&](int foregroundId, int backgroundId)
        {
            return button->createImage(area, drawing, colour(foregroundId, Colours::black),
                                       colour(backgroundId, Colours::transparentBlack));
        };
        // The three pictures share one drawing and differ only in their colours: normal, pointer
        // over, and on. They are rendered here once, with the colours that hold at this moment.
        button->setImages(
            false, true, true, picture(DrawableButton::textColourId, DrawableButton::backgroundColourId), 1.0f, {},
            picture(framework::DrawableButtonColours::textColourOverId,
                    framework::DrawableButtonColours::backgroundOverColourId),
            1.0f, {}, picture(DrawableButton::textColourOnId, DrawableButton::backgroundOnColourId), 1.0f, {}, 0.0f);
        button->addListener(this);
        button->setTooltip(kind.tooltip);
        button->setWantsKeyboardFocus(false);
        button->setBounds(gap + position, top, side, side);

        // A button outside the mask never becomes a child and does not advance position, so the
        // shown ones stand together without holes.
        if ((titleButtons & (1 << i)) != 0)
        {
            Component::addAndMakeVisible(button);
            position = gap + position + side;
        }
        else
            button->setVisible(false);
    }

    // Nothing enables these again: the windows that show them show them disabled.
    m_titleButtons[0]->setEnabled(false);
    m_titleButtons[1]->setEnabled(false);
}

// Saved bounds win over the initial ones when they have a positive size. Both are fitted to the
// display under the mouse pointer, even if they were saved on another: 800 x 600 at x 2000 in an
// area 1920 wide opens at x 1120.
void BaseWindow::placeInitialBounds(Rectangle<int> initialBounds)
{
    const auto area = userAreaAt(Desktop::getMousePosition());

    auto bounds = initialBounds;
    if (auto* app = m_services)
        if (const auto saved = app->getStoredWindowBounds(getName()); saved.getWidth() > 0 && saved.getHeight() > 0)
        {
            bounds = saved;
            m_restoredBounds = true;
        }

    setBounds(area.isEmpty() ? fitToDisplays(bounds) : fitInto(bounds, area));
}

// The size is settled first, then the position, since only a rectangle no larger than the area can
// be moved wholly inside it. In an area of 1920 x 1040, a wanted 3000 x 50 becomes 1920 x 100. The
// lower limit gives way to an area smaller than minimumSize, because jlimit needs its lower bound
// not to exceed its upper.
Rectangle<int> BaseWindow::fitInto(Rectangle<int> wanted, Rectangle<int> area)
{
    const auto fitted =
        wanted.withSize(jlimit(jmin(minimumSize, area.getWidth()), area.getWidth(), wanted.getWidth()),
                        jlimit(jmin(minimumSize, area.getHeight()), area.getHeight(), wanted.getHeight()));
    return fitted.constrainedWithin(area);
}

std::optional<Rectangle<int>> BaseWindow::boundsFromSetting(const String& text)
{
    // Missing or unreadable numbers are read as 0, so "10 20" has no width and is refused below,
    // while "10 20 50 50" is accepted and then enlarged to the minimum size.
    const auto bounds = Rectangle<int>::fromString(text);
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return std::nullopt;
    return fitToDisplays(bounds);
}

Rectangle<int> BaseWindow::fitToDisplays(Rectangle<int> wanted)
{
    const auto& displays = Desktop::getInstance().getDisplays();
    if (const auto* display = displays.getDisplayForRect(wanted))
        return fitInto(wanted, display->userArea);

    // The position stays as it was given, since there is no area to move it into.
    return wanted.withSize(jlimit(minimumSize, maximumSize, wanted.getWidth()),
                           jlimit(minimumSize, maximumSize, wanted.getHeight()));
}

void BaseWindow::setTitleBarButtonsRequired(int requiredButtons, bool positionTitleBarButtonsOnLeft)
{
    // Stored before the base call, which runs lookAndFeelChanged and so rebuildHelpButton; that
    // reads this flag to decide whether to make the button.
    m_helpButtonRequired = (requiredButtons & helpButton) != 0;
    DocumentWindow::setTitleBarButtonsRequired(requiredButtons & allButtons, positionTitleBarButtonsOnLeft);
}

// Drops the old button first, so every early return leaves the window without one and
// getHelpButton null. Only CustomLookAndFeel is asked for this button, and a native title bar has
// no room for one drawn here.
void BaseWindow::rebuildHelpButton()
{
    m_helpButton.reset();
    auto* theme = dynamic_cast<CustomLookAndFeel*>(&getLookAndFeel());
    if (!m_helpButtonRequired || isUsingNativeTitleBar() || theme == nullptr)
        return;

    m_helpButton.reset(theme->createDocumentWindowButton(helpButton));
    if (m_helpButton == nullptr)
        return;
    m_helpButton->setWantsKeyboardFocus(false);
    m_helpButton->setTooltip("Help");
    m_helpButton->onClick = [this] { helpButtonPressed(); };
    Component::addAndMakeVisible(*m_helpButton);
}

int BaseWindow::getDesktopWindowStyleFlags() const
{
    auto flags = DocumentWindow::getDesktopWindowStyleFlags() | ComponentPeer::windowAppearsOnTaskbar;
    if (isUsingNativeTitleBar())
    {
        if (getCloseButton() != nullptr)
            flags |= ComponentPeer::windowHasCloseButton;
        if (getMinimiseButton() != nullptr)
            flags |= ComponentPeer::windowHasMinimiseButton;
        return flags;
    }
    // A drawn title bar's buttons are nothing to the window manager: the framework takes the
    // decorations away and names no functions, so closing, minimising and moving stay allowed
    // and the close request arrives as WM_DELETE_WINDOW whatever the buttons. But a change of
    // these flags makes the framework destroy the X window and make another: the main window's
    // buttons change when the vendor record arrives, and a close request (or any window
    // manager's or taskbar's hold on the window) made in between went to a window that was gone.
    return flags
           & ~(ComponentPeer::windowHasCloseButton | ComponentPeer::windowHasMinimiseButton
               | ComponentPeer::windowHasMaximiseButton);
}

void BaseWindow::minimiseButtonPressed()
{
    // Comes before the base call, because that one iconifies the window and the focus offers in
    // question arrive while it does so.
    if (auto* peer = getPeer())
        platform::withholdFocusOffersWhileIconifying(peer->getNativeHandle());
    DocumentWindow::minimiseButtonPressed();
}

void BaseWindow::lookAndFeelChanged()
{
    // The height comes first so the layouts below use it. Under another look-and-feel the title
    // bar keeps the height it had.
    if (auto* theme = dynamic_cast<CustomLookAndFeel*>(&getLookAndFeel()))
        setTitleBarHeight(theme->getDefaultTitleBarHeight());
    DocumentWindow::lookAndFeelChanged();
    rebuildHelpButton();
    // Runs after rebuildHelpButton, so that the layout takes in the button just made.
    resized();
}

float BaseWindow::getWindowScale() const
{
    // Unqualified, the name would find this member, which takes no argument, and not the free
    // function.
    return ::tavesk::getWindowScale(getPeer());
}

float BaseWindow::getMagnify() const
{
    return (float) m_zoomLevel * 0.25f;
}

void BaseWindow::setMagnify(float factor)
{
    // Truncated to quarter steps: 1.3 gives level 5, which getMagnify reports as 1.25. Level 4 is
    // the unzoomed size, where neither branch applies and nothing is posted. However far the level
    // moves, one command goes out.
    m_zoomLevel = (int) (factor * 4.0f);
    if (m_zoomLevel < 4)
    {
        m_titleButtons[3]->setToggleState(true, dontSendNotification);
        postToContent(zoomOutCommandId);
    }
    else if (m_zoomLevel > 4)
    {
        m_titleButtons[2]->setToggleState(true, dontSendNotification);
        postToContent(zoomInCommandId);
    }
}

Rectangle<int> BaseWindow::getScaledBounds() const
{
    // The zoom level plays no part here, unlike in followWindowScale. At scale 1.25, 800 x 601
    // gives 1000 x 751.
    const auto scale = getWindowScale();
    return { (int) ((float) m_initialBounds.getX() * scale), (int) ((float) m_initialBounds.getY() * scale),
             (int) ((float) m_initialBounds.getWidth() * scale), (int) ((float) m_initialBounds.getHeight() * scale) };
}

int BaseWindow::getTitleButtonsRight() const
{
    int right = 0;
    // The parent test leaves out buttons that were made but never added to the title bar.
    for (auto* button : m_titleButtons)
        if (button->isVisible() && button->getParentComponent() == this)
            right = jmax(right, button->getRight());
    return right;
}

void BaseWindow::hideTitleBarButtons()
{
    for (auto* button : m_titleButtons)
        button->setVisible(false);
}

void BaseWindow::postToContent(int commandId)
{
    // The message is delivered later from the message loop, so a handler in this window finishes
    // first and the content sees the toggles and zoom level it left behind. Without a content
    // component the command is dropped.
    if (auto* content = getContentComponent())
        content->postCommandMessage(commandId);
}

void BaseWindow::buttonClicked(Button* button)
{
    const auto name = button->getName();
    auto* zoomIn = m_titleButtons[2];
    auto* zoomOut = m_titleButtons[3];

    if (name == "keyboard")
    {
        toFront(true);
        // The editor does not want keyboard focus, so its focus handlers are called directly, in
        // turn with each click.
        m_keyboardShown = !m_keyboardShown;
        if (m_keyboardShown)
            m_keyboardEditor->focusGained(Component::focusChangedDirectly);
        else
            m_keyboardEditor->focusLost(Component::focusChangedDirectly);
    }
    else if (name == "rclick")
    {
        button->setToggleState(!button->getToggleState(), dontSendNotification);
    }
    else if (name == "zoomin")
    {
        debugLog("enlarge");
        // The level stays between 1 and 8, and the button disables itself at its end of the range.
        // The toggles show the side of level 4: going from 2 to 3 leaves zoom out lit, 3 to 4
        // clears both, and 4 to 5 lights zoom in.
        m_zoomLevel = jmin(8, m_zoomLevel + 1);
        zoomIn->setEnabled(m_zoomLevel < 8);
        zoomOut->setEnabled(true);
        postToContent(zoomInCommandId);
        if (m_zoomLevel >= 4)
            zoomOut->setToggleState(false, dontSendNotification);
        zoomIn->setToggleState(m_zoomLevel > 4, dontSendNotification);
    }
    else if (name == "zoomout")
    {
        debugLog("reduce");
        // The mirror of zoom in. The floor of 1 also keeps getMagnify above zero, so
        // followWindowScale never multiplies the content's size by nothing.
        m_zoomLevel = jmax(1, m_zoomLevel - 1);
        zoomOut->setEnabled(m_zoomLevel > 1);
        zoomIn->setEnabled(true);
        postToContent(zoomOutCommandId);
        if (m_zoomLevel <= 4)
            zoomIn->setToggleState(false, dontSendNotification);
        zoomOut->setToggleState(m_zoomLevel < 4, dontSendNotification);
    }
    else
    {
        // Scroll, microphone, camera and speaker share this path. The toggle flips before the
        // command is posted, so the content reads the new state. A button whose name is in no row
        // does nothing.
        for (const auto& kind : titleButtonKinds)
            if (name == kind.name && kind.commandId != 0)
            {
                button->setToggleState(!button->getToggleState(), dontSendNotification);
                postToContent(kind.commandId);
            }
    }
}

void BaseWindow::textEditorTextChanged(TextEditor& editor)
{
    // The flag keeps the trim below from being taken for typing, should setText report a change;
    // changes in other editors are ignored too.
    if (m_trimmingKeyboardText || &editor != m_keyboardEditor.get())
        return;

    auto text = editor.getText();
    if (text.isEmpty())
        return;

    // The buffer stays bounded: the oldest half goes, the last character (all the session hears
    // of a change) stays.
    if (text.length() > keyboardBufferLimit)
    {
        const ScopedValueSetter<bool> trimming(m_trimmingKeyboardText, true);
        // At 257 characters the cut starts at 129 and leaves 128, so the next trim is many
        // characters away and not due at every key.
        text = text.substring(text.length() - keyboardBufferLimit / 2);
        editor.setText(text, false);
        // Later input has to land at the end, because only the last character is reported.
        editor.moveCaretToEnd();
    }

    const auto last = text.getLastCharacter();
    const auto character = String::charToString(last);
    // Only the plain letters A to Z get the prefix: "A" is reported as "shift A", "a" as "a", and
    // an accented capital as itself.
    const auto key = last >= 'A' && last <= 'Z' ? "shift " + character : character;

    if (onKeyboardKey)
        onKeyboardKey(key);
}

void BaseWindow::reportMinimisationToSession(bool isNowMinimised)
{
    if (onMinimisationChanged)
        onMinimisationChanged(isNowMinimised);
}

bool BaseWindow::keyPressed(const KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Plain F1 opens the help; with shift, control or alt held it does not. The result is false in
    // every case, so the key stays free for other handlers.
    if (key.getKeyCode() == KeyPress::F1Key && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
        if (m_services != nullptr)
            m_services->showHelp();
    return false;
}

void BaseWindow::resized()
{
    debugLog(getName() + "::BaseWindow::resized: " + boundsText(getBounds()));
    DocumentWindow::resized();
    followWindowScale();
    centreProgressWindow();
}

// Does nothing until the monitor's scale differs from the stored one. Without a peer the scale
// reads 1.0, which could pass for a change, so that case is left out as well.
void BaseWindow::followWindowScale()
{
    const auto scale = getWindowScale();
    if (scale == m_windowScale || getPeer() == nullptr)
        return;

    // Stored before anything below resizes the window: those calls lead through resized back to
    // this method, and the nested call has to find no change or it would repeat the work.
    m_windowScale = scale;
    debugLog("BaseWindow::resized::setContentComponentSize: " + boundsText(m_initialBounds));
    const auto magnify = getMagnify();
    // Always worked out from the unscaled bounds, so rounding does not build up over several
    // changes. With 800 x 600, scale 1.5 and level 5, the content becomes 1500 x 1125.
    setContentComponentSize((int) (magnify * (scale * (float) m_initialBounds.getWidth())),
                            (int) (magnify * (scale * (float) m_initialBounds.getHeight())));
    postToContent(windowResizedCommandId);

    const int side = getTitleBarHeight() - 2;
    const int f = side / 5;
    for (int i = 0; i < m_titleButtons.size(); ++i)
        m_titleButtons[i]->setBounds(f + i * side, f, side, side);

    // The display is the one under the window's centre. A window of 2400 x 1350 on a user area of
    // 1920 x 1040 is cut to that size with its top left corner kept, and the content then gets a
    // second command after the resize one.
    const auto area = userAreaAt(getScreenBounds().getCentre());
    if (!area.isEmpty() && (getWidth() > area.getWidth() || getHeight() > area.getHeight()))
    {
        setBounds(getX(), getY(), jmin(getWidth(), area.getWidth()), jmin(getHeight(), area.getHeight()));
        postToContent(fittedToDisplayCommandId);
    }
}

void BaseWindow::centreProgressWindow()
{
    if (m_progressWindow == nullptr)
        return;
    // Both are top-level windows, so the positions share screen coordinates: a window at x 100 and
    // 800 wide puts a progress window 300 wide at x 350.
    m_progressWindow->setTopLeftPosition(getX() + getWidth() / 2 - m_progressWindow->getWidth() / 2,
                                         getY() + getHeight() / 2 - m_progressWindow->getHeight() / 2);
}

void BaseWindow::moved()
{
    DocumentWindow::moved();
    // X11 tells no window of a new monitor scale: a move onto another monitor is where one shows.
    followWindowScale();
    centreProgressWindow();
}

void BaseWindow::parentSizeChanged()
{
    // The framework read its display list again: its scale goes back to 1.0, and the monitors
    // may have changed under the window.
    framework::refreshMonitors();
    DocumentWindow::parentSizeChanged();
    // Has to follow refreshMonitors, or the comparison would use the scale that the framework's
    // new display list was reset to.
    followWindowScale();
}

// Accepts only direct children of this window, so a resizer inside the content is not mistaken for
// the window's own. Null gives false.
bool BaseWindow::isResizer(const Component* component) const
{
    return component != nullptr && component->getParentComponent() == this
           && (dynamic_cast<const ResizableBorderComponent*>(component) != nullptr
               || dynamic_cast<const ResizableCornerComponent*>(component) != nullptr);
}

void BaseWindow::childrenChanged()
{
    DocumentWindow::childrenChanged();
    // A new resizer comes with each setResizable; its mouse events reach this window too.
    for (auto* child : getChildren())
        if (isResizer(child))
        {
            // Removed first, so the window stays registered once however often its children
            // change. The false asks for the resizer's own events and not those of its children.
            child->removeMouseListener(this);
            child->addMouseListener(this, false);
        }
}

void BaseWindow::mouseDown(const MouseEvent& event)
{
    // Resizer events stop here, in the drag and release handlers too: passed on, they would make
    // the base class move the window while its border is being dragged.
    if (isResizer(event.eventComponent))
    {
        debugLog("starting resize action");
        m_resizing = false;
        return;
    }
    DocumentWindow::mouseDown(event);
}

void BaseWindow::mouseDrag(const MouseEvent& event)
{
    if (isResizer(event.eventComponent))
    {
        m_resizing = true;
        return;
    }
    DocumentWindow::mouseDrag(event);
}

void BaseWindow::mouseUp(const MouseEvent& event)
{
    if (isResizer(event.eventComponent))
    {
        // One command is posted at the end of a drag, not at each step, and a click on the border
        // without a drag posts none.
        if (m_resizing)
            postToContent(windowResizedCommandId);
        m_resizing = false;
        return;
    }
    DocumentWindow::mouseUp(event);
}

void BaseWindow::orientationChanged()
{
    const bool landscape = isLandscape();
    if (landscape == m_landscape)
        return;

    debugLog("BaseWindow::orientationChanged()");
    // Turns the window with the screen by giving its longer side to the screen's longer side: 1200
    // x 800 becomes 800 x 1200 in portrait. A window already shaped like the new orientation keeps
    // its size.
    const int longer = jmax(getWidth(), getHeight()), shorter = jmin(getWidth(), getHeight());
    setSize(landscape ? longer : shorter, landscape ? shorter : longer);
    m_landscape = landscape;
}

void BaseWindow::keyboardWillShow()
{
    debugLog("BaseWindow::keyboardWillShow");
}

void BaseWindow::keyboardDidShow(const Rectangle<int>&)
{
    debugLog("BaseWindow::keyboardDidShow");
}

void BaseWindow::keyboardHidden()
{
    debugLog("BaseWindow::keyboardHidden");
}

void BaseWindow::showProgressWindow(const String& title)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    hideProgressWindow();

    // A value below 0 makes the framework's bar run without an end. The bar holds a reference to
    // this member and not a copy, so the member has to outlive the progress window.
    m_progressValue = -1.0;
    m_progressWindow =
        std::make_unique<framework::ScaledAlertWindow>(title, String(), MessageBoxIconType::NoIcon, this);
    framework::keepWindowTitleForWindowManager(*m_progressWindow);
    m_progressWindow->addProgressBarComponent(m_progressValue);

    // Kept for comparison only: by the time the callback runs, this progress window may have been
    // deleted or replaced, so the pointer is not followed there. The owner pointer turns null if
    // the whole window has gone.
    auto* shown = m_progressWindow.get();
    SafePointer<BaseWindow> owner(this);
    auto* callback = ModalCallbackFunction::create(
        [owner, shown](int)
        {
            if (owner != nullptr && owner->m_progressWindow.get() == shown)
                owner->m_progressWindow.reset();
        });

    // The window owns it (the bar reads m_progressValue), so the modal manager must not delete it.
    shown->centreAroundComponent(this, shown->getWidth(), shown->getHeight());
    shown->enterModalState(true, callback, false);
}

void BaseWindow::hideProgressWindow()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // The modal state ends before the window is deleted. The callback may come after the reset; it
    // then finds the held pointer null and deletes nothing.
    if (m_progressWindow != nullptr)
        m_progressWindow->exitModalState(0);
    m_progressWindow.reset();
}
} // namespace tavesk
