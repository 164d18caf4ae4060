// The theme's scroll bars, popup menus, combo boxes, tooltips and level meters.
#include "ui/CustomLookAndFeel.h"

#include "core/AppServices.h"
#include "core/ThreadCheck.h"
#include "platform/WindowManager.h"
#include "ui/MainComponent.h"
#include "ui/ThemeRules.h"

namespace tavesk
{
namespace
{
// The alpha runs from 0 to 1 and replaces the colour's own. The cast cuts the fraction off, so
// 0.15 gives 38.25 and then 38; a value outside that range would not fit the byte.
Colour alphaByte(Colour colour, float alpha)
{
    return colour.withAlpha((uint8) (alpha * 255.0f));
}

// The keyboard grab of the open menu windows: the oldest one shown holds it, and the framework
// hands the keys it gets to the topmost menu, a submenu's included. It ends with the last one.
// The framework tells of a window's showing before it maps it, and X grabs only for a mapped
// window: the grab follows the windows after each change.
class MenuKeyboardGrab : private ComponentListener, private AsyncUpdater
{
public:
    static MenuKeyboardGrab& instance()
    {
        static MenuKeyboardGrab grab;
        return grab;
    }

    // Registers a menu window until it is deleted. Nothing is grabbed here: the request is only
    // posted, so the window has time to be shown before the update looks at it.
    void add(Component& window)
    {
        TAVESK_ASSERT_MESSAGE_THREAD();
        window.addComponentListener(this);
        m_windows.addIfNotAlreadyThere(&window);
        triggerAsyncUpdate();
    }

private:
    // Hiding counts as well as showing: when the holder is hidden, the next update passes the grab
    // on to another menu or releases it.
    void componentVisibilityChanged(Component&) override { triggerAsyncUpdate(); }
    // The pointer leaves the list before the window is gone, so the update that follows cannot
    // reach a deleted component.
    void componentBeingDeleted(Component& window) override
    {
        window.removeComponentListener(this);
        m_windows.removeFirstMatchingValue(&window);
        triggerAsyncUpdate();
    }

    // Works out the holder afresh from the list, so several changes that arrive before it runs
    // need only one pass.
    void handleAsyncUpdate() override
    {
        void* holder = nullptr;
        for (auto* window : m_windows)
            if (auto* peer = window->getPeer(); peer != nullptr && window->isShowing())
            {
                holder = peer->getNativeHandle();
                break;
            }
        // Opening a submenu while the first menu is still showing ends here, because the holder
        // stays the same and no second grab is made.
        if (holder == m_holder)
            return;
        // A refused grab leaves the holder null, so the next change to the windows tries again.
        // When another window takes over, it grabs without a release in between.
        if (holder != nullptr)
            m_holder = platform::grabKeyboard(holder) ? holder : nullptr;
        else
        {
            platform::releaseKeyboard();
            m_holder = nullptr;
        }
    }

    // Kept in the order the windows were added, which is what makes the first one showing the
    // oldest. The windows are not owned.
    Array<Component*> m_windows;
    // The native handle of the window whose grab succeeded, or null while none holds it.
    void* m_holder = nullptr;
};
} // namespace

// Callers have nothing to undo afterwards, since the registration ends with the window's deletion.
void CustomLookAndFeel::preparePopupMenuWindow(Component& newWindow)
{
    // A menu inside another component has no window of its own and gets the keys of its window.
    if (newWindow.isOnDesktop())
        MenuKeyboardGrab::instance().add(newWindow);
}

void CustomLookAndFeel::drawScrollbar(Graphics& g, ScrollBar& scrollbar, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                      bool isMouseDown)
{
    // Hovering and dragging look the same: both raise the opacity of track, thumb and outline.
    const bool hot = isMouseOver || isMouseDown;
    g.fillAll(scrollbar.findColour(ScrollBar::backgroundColourId));

    const auto thumbColour = scrollbar.findColour(ScrollBar::thumbColourId);
    g.setColour(alphaByte(thumbColour, hot ? 0.4f : 0.15f));
    // With nothing to scroll, only the background is painted, without track or thumb.
    if (thumbSize <= 0)
        return;

    Rectangle<int> thumb;
    if (isScrollbarVertical)
    {
        // The track is a strip along the middle, about three tenths of the width. A bar 25 wide
        // gives 23 * 0.35 = 8.05 and 23 * 0.3 = 6.9, so it starts 8 pixels in and is 7 wide.
        g.fillRect(x + theme::roundEven((width - 2) * 0.35), y, theme::roundEven((width - 2) * 0.3), height);
        thumb = { x + 1, thumbStartPosition, width - 4, thumbSize };
    }
    else
    {
        g.fillRect(x, y + theme::roundEven((height - 2) * 0.35), width, theme::roundEven((height - 2) * 0.3));
        thumb = { thumbStartPosition, y + 1, thumbSize, height - 4 };
    }

    g.setColour(alphaByte(thumbColour, hot ? 0.95f : 0.7f));
    g.fillRect(thumb);
    g.setColour(alphaByte(Colours::black, hot ? 0.4f : 0.25f));
    g.drawRect(thumb, 1);
}

void CustomLookAndFeel::drawPopupMenuBackground(Graphics& g, int width, int height)
{
    g.fillAll(findColour(PopupMenu::backgroundColourId));
    // The border colour is looked up in the configuration at each paint, while the fill comes from
    // the colour table.
    g.setColour(currentConfiguration()->getColour("POPUPBACKGROUND"));
    g.drawRect(0, 0, width, height, 1);
}

void CustomLookAndFeel::drawPopupMenuItem(Graphics& g, const Rectangle<int>& area, bool isSeparator, bool isActive,
                                          bool isHighlighted, bool isTicked, bool hasSubMenu, const String& text,
                                          const String& shortcutKeyText, const Drawable* icon, const Colour* textColour)
{
    Graphics::ScopedSaveState state(g);
    // From here on coordinates start at the item's own corner; the saved state puts the origin
    // back on every return.
    g.setOrigin(area.getPosition());
    const int width = area.getWidth(), height = area.getHeight();
    const auto halfH = (float) height * 0.5f;

    if (isSeparator)
    {
        // One pixel row each, dark then light.
        const auto row = [&](float y) { g.fillRect(Rectangle<float>(5.5f, y, (float) width - 11.0f, 1.0f)); };
        g.setColour(Colour(0x33000000));
        // Whole pixel positions keep both rows sharp: a height of 11 gives 5.5 and 6.5, drawn at 5
        // and 6.
        row((float) (int) halfH);
        g.setColour(Colour(0x66ffffff));
        row((float) (int) (halfH + 1.0f));
        return;
    }

    auto colour = textColour != nullptr ? *textColour : findColour(PopupMenu::textColourId);
    if (isHighlighted)
    {
        g.setColour(findColour(PopupMenu::highlightedBackgroundColourId));
        g.fillRect(1, 1, width - 2, height - 2);
        // The highlight colour wins even over a text colour given for this item, so the text stays
        // readable on the highlighted background.
        colour = findColour(PopupMenu::highlightedTextColourId);
    }
    // Text, tick, shortcut and arrow are all painted in this colour, so the lower opacity of an
    // inactive item reaches each of them.
    g.setColour(colour);
    if (!isActive)
        g.setOpacity(0.3f);

    auto font = getPopupMenuFont();
    // A low row shrinks the font to fit: 26 pixels allow a height of 20. getIdealPopupMenuItemSize
    // uses the same 1.3, so measuring and drawing agree.
    if (font.getHeight() > (float) height / 1.3f)
        font.setHeight(theme::clampFontHeight((float) height / 1.3f));
    g.setFont(font);
    // Icon and tick share this column, and an icon takes the place of the tick. A row 24 high
    // reserves 30 pixels, whether or not either is present.
    const int leftBorder = height * 5 / 4;

    if (icon != nullptr)
        icon->drawWithin(g, Rectangle<int>(2, 1, leftBorder - 4, height - 2).toFloat(),
                         RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, 1.0f);
    else if (isTicked)
    {
        const auto tick = getTickShape(1.0f);
        // The tick is as tall as the font's ascent at most, keeps its proportions and is centred
        // on the row.
        const auto a = font.getAscent();
        g.fillPath(tick, tick.getTransformToScaleToFit(2.0f, halfH - a * 0.5f, (float) (leftBorder - 4), a, true));
    }

    g.drawText(text, leftBorder, 0, width - leftBorder - 4, height, Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setFont(font.withHeight(font.getHeight() * 0.75f).withHorizontalScale(0.95f));
        g.drawText(shortcutKeyText, leftBorder, 0, width - leftBorder - 8, height, Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) width - (float) height * 0.6f;
        Path arrow;
        arrow.addTriangle(x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
        g.fillPath(arrow);
    }
}

void CustomLookAndFeel::getIdealPopupMenuItemSize(const String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    auto font = getPopupMenuFont();
    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.3f)
        font.setHeight(theme::clampFontHeight((float) standardMenuItemHeight / 1.3f));
    // Without a standard height the font decides: 20 gives a row of 26. Twice the row height is
    // then added to the text width, leaving room for the left column and the submenu arrow.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : theme::roundEven(font.getHeight() * 1.3);
    idealWidth = theme::roundEven(font.getStringWidthFloat(text)) + 2 * idealHeight;

    // An item wider than the main window is cut to half that window: 900 in a window of 800
    // becomes 400, and drawing shortens the text with an ellipsis. Without a main window there is
    // no limit.
    auto* running = services();
    if (auto* window = running != nullptr ? running->getMainWindow() : nullptr)
        if (window->getWidth() < idealWidth)
            idealWidth = window->getWidth() / 2;
}

void CustomLookAndFeel::drawComboBox(Graphics& g, int, int, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                                     int buttonH, ComboBox& box)
{
    const auto background = box.findColour(ComboBox::backgroundColourId);
    const auto button = box.findColour(ComboBox::buttonColourId);
    g.fillAll(background);
    // Pressing swaps the two colours between the button's area and its arrows.
    g.setColour(isButtonDown ? button : background);
    g.fillRect(buttonX, buttonY, buttonW, buttonH);
    if (!box.isEnabled())
        return;

    // The arrows are fractions of the button's area. At a height of 20 the upper one spans 3 to 9
    // and the lower one 11 to 17, leaving a gap of 2.
    const auto bx = (float) buttonX, by = (float) buttonY, bw = (float) buttonW, bh = (float) buttonH;
    Path arrows;
    arrows.addTriangle(bx + bw * 0.5f, by + bh * (0.45f - 0.3f), bx + bw * 0.8f, by + bh * 0.45f, bx + bw * 0.2f,
                       by + bh * 0.45f);
    arrows.addTriangle(bx + bw * 0.5f, by + bh * 0.85f, bx + bw * 0.8f, by + bh * 0.55f, bx + bw * 0.2f,
                       by + bh * 0.55f);
    g.setColour(isButtonDown ? background : button);
    g.fillPath(arrows);
}

Label* CustomLookAndFeel::createComboBoxTextBox(ComboBox&)
{
    // The combo box that asks for the label takes ownership of it.
    return new MainComponent::URLlabel();
}

void CustomLookAndFeel::getTooltipSize(const String& tipText, int& width, int& height) const
{
    const auto font = getTooltipFont();
    // The fraction is dropped, so a font height of 17 gives 25. The same amount added to the width
    // leaves about half of it free on each side of the text.
    height = (int) (font.getHeight() * 1.5f);
    width = height + theme::roundEven(font.getStringWidthFloat(tipText));
}

Rectangle<int> CustomLookAndFeel::getTooltipBounds(const String& tipText, Point<int> screenPos,
                                                   Rectangle<int> parentArea)
{
    // In a parent from 0 to 1000, a tip 100 wide starts at 124 for a pointer at 100, and at 788
    // for one at 900. The result is then moved, and if need be shrunk, into the parent.
    int w = 0, h = 0;
    getTooltipSize(tipText, w, h);
    // Placed as the framework places its tips: beside the pointer, away from the nearer edges.
    return Rectangle<int>(screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                          screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin(parentArea);
}

void CustomLookAndFeel::drawTooltip(Graphics& g, const String& text, int width, int height)
{
    g.fillAll(findColour(TooltipWindow::backgroundColourId));
    g.setColour(findColour(TooltipWindow::outlineColourId));
    g.drawRect(0, 0, width, height, 1);
    g.setFont(getTooltipFont());
    g.setColour(Colours::black);
    // Text that does not fit may wrap to two lines and be squeezed to 70 percent of its width.
    g.drawFittedText(text, 0, 0, width, height, Justification::centred, 2, 0.7f);
}

void CustomLookAndFeel::drawLevelMeter(Graphics& g, int width, int height, float level)
{
    g.setColour(Colours::white.withAlpha((uint8) 0xB2));
    g.fillRect(0, 0, width, height);
    g.setColour(Colours::black.withAlpha((uint8) 0x33));
    g.drawRect(Rectangle<float>(1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f), 1.0f);

    // A level of 0.6 gives 5.4 and lights 5 blocks; 1.0 lights all nine. Levels below 0 light
    // none, and those above 1 look like 1.
    const int lit = theme::roundEven(9.0 * (double) level);
    // Three pixels stay free at either end. A width of 96 gives steps of 10, each holding a block
    // 8 wide with 1 pixel on both sides.
    const auto blockWidth = (float) (width - 6) / 9.0f;
    for (int i = 0; i < 9; ++i)
    {
        // The first eight blocks light up green and the ninth red, so red shows only near full
        // level. Unlit blocks stay pale green.
        if (i < lit && i < 8)
            g.setColour(Colour(0xff008000).withAlpha((uint8) 0xCC));
        else if (i < lit)
            g.setColour(Colour(0xffff0000));
        else
            g.setColour(Colour(0xff90ee90).withAlpha((uint8) 0x99));
        g.fillRect(Rectangle<float>(3.0f + (float) i * blockWidth + blockWidth * 0.1f, 3.0f, blockWidth * 0.8f,
                                    (float) height - 6.0f));
    }
}
} // namespace tavesk
