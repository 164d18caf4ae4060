// The theme's half that draws windows: title bars with the connection level and status icons,
// title-bar buttons and their placement, and alert boxes.
#include "ui/CustomLookAndFeel.h"

#include "core/AppServices.h"
#include "framework/ColourIds.h"
#include "framework/DisplayScale.h"
#include "ui/BaseWindow.h"
#include "ui/ThemeRules.h"
#include "ui/TitleBarStatusIcons.h"

namespace tavesk
{
namespace
{
constexpr uint32 connectionBarColour = 0xff90ee90;

// One straight line from (x1, y1) to (x2, y2), in the unit square that the button shapes are drawn
// in.
struct Stroke
{
    float x1, y1, x2, y2;
};

// Each stroke becomes a thin closed quad 0.15 wide, not a bare line, because a shape button fills
// its path and a line without area would not show. The thickness is in unit-square terms too, so
// it grows with the button.
Path strokesPath(std::initializer_list<Stroke> strokes)
{
    Path lines;
    for (const auto& s : strokes)
        lines.addLineSegment({ s.x1, s.y1, s.x2, s.y2 }, 0.15f);
    return lines;
}

// The outline shape of a title-bar button in the unit square; empty for an unknown type.
Path titleBarButtonShape(int buttonType)
{
    switch (buttonType)
    {
        case DocumentWindow::closeButton:
            return strokesPath({ { 0, 0, 1, 1 }, { 1, 0, 0, 1 } });
        case DocumentWindow::minimiseButton:
            return strokesPath({ { 0, 0.5f, 1, 0.5f } });
        case DocumentWindow::maximiseButton:
            return strokesPath({ { 0.5f, 0, 0.5f, 1 }, { 0, 0.5f, 1, 0.5f } });
        // The framework numbers its own title-bar buttons 1, 2 and 4, so 8 is free for this one.
        case 8: // help
        {
            auto shape = strokesPath({ { 0.2f, 0, 0.2f, 0.35f },
                                       { 0.2f, 0, 0.8f, 0 },
                                       { 0.8f, 0, 0.8f, 0.5f },
                                       { 0.5f, 0.5f, 0.8f, 0.5f },
                                       { 0.5f, 0.5f, 0.5f, 0.8f } });
            // The dot of the question mark reaches down to y 1.2, outside the unit square. That
            // does no harm, since the shape button fits the path's real bounds into its own.
            shape.addEllipse(0.4f, 1.0f, 0.2f, 0.2f);
            return shape;
        }
        default:
            return {};
    }
}

// The name "help" is what helpButtonOf() searches for, so the two must change together. The
// default case also answers for unknown types, but createDocumentWindowButton() has returned
// before it asks for their name.
const char* titleBarButtonName(int buttonType)
{
    switch (buttonType)
    {
        case DocumentWindow::closeButton:
            return "close";
        case DocumentWindow::minimiseButton:
            return "minimise";
        case DocumentWindow::maximiseButton:
            return "maximise";
        default:
            return "help";
    }
}

// The window's own help button: the framework's document window has none, so one the program
// added is a child button named "help".
Button* helpButtonOf(DocumentWindow& window)
{
    // Both the type and the name must match, so a label or panel called "help" is passed over. The
    // first match wins.
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<Button*>(child); button != nullptr && button->getName() == "help")
            return button;
    return nullptr;
}
} // namespace

int CustomLookAndFeel::getDefaultTitleBarHeight()
{
    return theme::pixelSize(titleBarUnit());
}

int CustomLookAndFeel::getAlertWindowButtonHeight()
{
    return theme::pixelSize(getSquareScaling());
}

// Returns a new button for the caller to own, or null for a type without a shape. A colour the
// theme does not specify becomes transparent, so that state of the button draws nothing instead of
// taking a framework default.
Button* CustomLookAndFeel::createDocumentWindowButton(int buttonType)
{
    auto shape = titleBarButtonShape(buttonType);
    if (shape.isEmpty())
        return nullptr;

    const auto colourOf = [this](int id) { return isColourSpecified(id) ? findColour(id) : Colours::transparentBlack; };
    auto* button = new ShapeButton(titleBarButtonName(buttonType), colourOf(DrawableButton::textColourId),
                                   colourOf(framework::DrawableButtonColours::textColourOverId),
                                   colourOf(DrawableButton::textColourOnId));
    // The flags ask for a resize to the shape now, kept proportions and no shadow. The size is
    // provisional, as positionDocumentWindowButtons() sets the final bounds.
    button->setShape(shape, true, true, false);
    return button;
}

// The framework calls this signature, which knows nothing of a help button. It looks one up among
// the window's children and passes it, possibly null, to the overload that does the placing.
void CustomLookAndFeel::positionDocumentWindowButtons(DocumentWindow& window, int titleBarX, int titleBarY,
                                                      int titleBarW, int titleBarH, Button* minimiseButton,
                                                      Button* maximiseButton, Button* closeButton,
                                                      bool positionTitleBarButtonsOnLeft)
{
    positionDocumentWindowButtons(window, titleBarX, titleBarY, titleBarW, titleBarH, minimiseButton, maximiseButton,
                                  closeButton, helpButtonOf(window), positionTitleBarButtonsOnLeft);
}

void CustomLookAndFeel::positionDocumentWindowButtons(DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                      int titleBarH, Button* minimiseButton, Button* maximiseButton,
                                                      Button* closeButton, Button* helpButton, bool onLeft)
{
    // Buttons are squares of about three quarters of the bar's height. For a bar 600 wide and 40
    // high at (0, 0), side is 30, y is 7 and the first button on the right starts at x 566.
    const int side = titleBarH - titleBarH / 4;
    const int y = titleBarY + titleBarH / 5 - 1;
    int x = onLeft ? titleBarX + 4 : titleBarX + titleBarW - side - 4;
    const int direction = onLeft ? 1 : -1;

    // Puts a button at x and steps x away from the window's edge. A null button takes no room, so
    // the next one closes the gap. Enabling matters beyond clicks: drawDocumentWindowTitleBar()
    // dims the title when none of the framework's three buttons is enabled.
    const auto place = [&](Button* button, int advance)
    {
        if (button == nullptr)
            return;
        button->setBounds(x, y, side, side);
        button->setEnabled(true);
        x += direction * advance;
    };

    place(closeButton, side + side / 5);
    // Close is outermost on either side, and the other two swap so that minimise stands left of
    // maximise in both layouts. With the 600 by 40 bar the x positions are 566 for close, 530 for
    // maximise, 498 for minimise and 466 for help.
    place(onLeft ? minimiseButton : maximiseButton, side + 2);
    place(onLeft ? maximiseButton : minimiseButton, side + 2);
    place(helpButton, 0);
}

// Paints from back to front: background, connection bars and status icons for the main window,
// then the window icon and the title. The framework's suggested title space is ignored; the span
// is worked out here from the buttons, the icons and the bar's height.
void CustomLookAndFeel::drawDocumentWindowTitleBar(DocumentWindow& window, Graphics& g, int w, int h, int, int,
                                                   const Image* icon, bool)
{
    auto* running = services();
    auto* mainWindow = running != nullptr ? running->getMainWindow() : nullptr;
    // The main window is recognised by its name, so a window with the same name gets the bars and
    // icons as well. A true result also implies that running is not null, which the code below
    // relies on.
    const bool isMain = mainWindow != nullptr && window.getName() == mainWindow->getName();
    const auto s = titleBarUnit();
    const auto sMinus4 = theme::truncated(s - 4.0f);

    // Background.
    const int titleBarColourId = framework::DocumentWindowColours::titleBarColourId;
    // A colour set on the window wins, then one from the look and feel, which the window's
    // findColour() falls back to. The configuration supplies it when neither has one.
    const auto background = window.isColourSpecified(titleBarColourId) || isColourSpecified(titleBarColourId)
                                ? window.findColour(titleBarColourId)
                                : currentConfiguration()->getColour("TITLEBARBACKGROUND");
    g.fillAll(background);

    // Integer steps derived from the bar's height. For h = 40, unit is 8, barWidth 5, step 6 and
    // top 5.
    const int unit = h / 5;
    const int barWidth = h / 5 - h / 12;
    const int step = h / 6;
    const int top = h / 8;
    const auto titleText = currentConfiguration()->getColour("TITLEBARTEXT");
    int count = 0;

    if (isMain)
    {
        const int level = running->getConnectionLevel();
        g.setColour(Colour(connectionBarColour));
        for (int i = 1; i <= 5; ++i)
        {
            // Bars grow by one step and share a bottom edge at top + 5 * step. With h = 40, bar 1
            // covers y 29 to 35 and bar 5 covers y 5 to 35.
            const auto bar = Rectangle<int>(i * unit, top + (5 - i) * step, barWidth, i * step).toFloat();
            // Level 3 fills bars 1 to 3 and outlines 4 and 5. A level of 0 or less outlines all
            // five, and one above 5 fills them all.
            if (level >= i)
                g.fillRoundedRectangle(bar, 2.0f);
            else
                g.drawRoundedRectangle(bar.withHeight(bar.getHeight() - 1.0f), 1.0f, 1.0f);
        }

        // The count is needed again below to move the title past the icons; it stays 0 for other
        // windows.
        count = statusIcons->draw(g, running->getStatusFlags(), s, window.getTitleBarHeight(), unit, titleText);
    }

    const auto font = themeFont("DEFAULTFONT", (float) h * 0.6f);
    g.setFont(font);
    const int iconH = (int) font.getHeight();
    // Scales the icon to the font's height, keeps its proportions and adds a gap of 4. A 32 by 16
    // icon at height 24 takes 48 + 4 = 52 pixels. The height test also prevents a division by
    // zero.
    const int iconW = icon != nullptr && icon->getHeight() > 0 ? icon->getWidth() * iconH / icon->getHeight() + 4 : 0;

    int textStart = 4;
    if (auto* base = dynamic_cast<BaseWindow*>(&window))
        textStart = base->getTitleButtonsRight() + 4;

    int textWidth = 0;
    if (auto* help = helpButtonOf(window))
    {
        // Makes room for the status icons and the bars. With h = 40 the last bar ends at x 45,
        // inside the 6 * 8 = 48 reserved; two icons at sMinus4 = 20 add 40 more, so the title
        // moves by 88.
        textStart += theme::truncated((double) sMinus4 * count + 6.0 * unit);
        textWidth = help->getX() - textStart;
    }
    else
        textWidth = w - 2 * textStart - sMinus4;

    if (icon != nullptr)
    {
        g.setOpacity(window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, textStart, (h - iconH) / 2, iconW, iconH, RectanglePlacement::centred, false);
        // Start and width change by the same amount, so the title's right end stays where it was.
        textStart += iconW;
        textWidth -= iconW;
    }

    // Here the theme's colour comes before the window's own, the reverse of the background. A text
    // colour set on a single window therefore shows only while the theme specifies none.
    auto colour = isColourSpecified(DocumentWindow::textColourId) ? findColour(DocumentWindow::textColourId)
                  : window.isColourSpecified(DocumentWindow::textColourId)
                      ? window.findColour(DocumentWindow::textColourId)
                      : titleText;
    bool anyButtonEnabled = false;
    for (auto* button : { window.getCloseButton(), window.getMinimiseButton(), window.getMaximiseButton() })
        anyButtonEnabled = anyButtonEnabled || (button != nullptr && button->isEnabled());
    colour = colour.withAlpha(anyButtonEnabled ? 1.0f : 0.4f);

    if (isMain && window.getName().isNotEmpty())
    {
        Button* first = nullptr;
        for (auto* button :
             { window.getMaximiseButton(), window.getMinimiseButton(), window.getCloseButton(), helpButtonOf(window) })
            if (button != nullptr && first == nullptr)
                first = button;
        // Pulls the title's right end back to 4 pixels before the button. With a start of 100, a
        // width of 500 and a button at x 560, the width becomes 456. A hidden button sets no
        // limit.
        if (first != nullptr && first->isVisible() && textStart + textWidth > first->getX() - 4)
            textWidth = first->getX() - textStart - 4;
    }

    g.setColour(colour);
    g.drawText(window.getName(), textStart, 0, textWidth, h, Justification::centred, true);
}

void CustomLookAndFeel::drawAlertBox(Graphics& g, AlertWindow& alert, const Rectangle<int>&, TextLayout& layout)
{
    g.fillAll(alert.findColour(AlertWindow::backgroundColourId));

    auto* running = services();
    const int f =
        theme::pixelSize(2.0f * getWindowScaling(&alert, running != nullptr ? running->getMainWindow() : nullptr));
    int textBottom = 0;
    if (layout.getNumLines() > 0)
    {
        const auto& last = layout.getLine(layout.getNumLines() - 1);
        // The lowest point of the text is the last line's baseline plus its descent. It stays 0
        // for an empty layout, which has no line to ask.
        textBottom = theme::truncated(last.lineOrigin.y + last.descent);
    }

    // A null sign means an alert without an icon, and the text then gets the full width.
    const char* sign = nullptr;
    uint32 iconColour = 0;
    switch (alert.getAlertType())
    {
        case MessageBoxIconType::QuestionIcon:
            sign = "?";
            iconColour = 0xffb69900;
            break;
        case MessageBoxIconType::WarningIcon:
            sign = "!";
            iconColour = 0xffa05555;
            break;
        case MessageBoxIconType::InfoIcon:
            sign = "i";
            iconColour = 0xff555580;
            break;
        case MessageBoxIconType::NoIcon:
        default:
            break;
    }

    const int width = alert.getWidth();
    if (sign == nullptr)
    {
        g.setColour(alert.findColour(AlertWindow::textColourId));
        layout.draw(g, Rectangle<int>(5, 5, width - 15, textBottom).toFloat());
    }
    else
    {
        // The sign is a hole in the square: the glyph's outline inside the rectangle, even-odd.
        Path icon;
        const auto square = Rectangle<float>(5.0f, 5.0f, (float) f, (float) f);
        icon.addRoundedRectangle(square, 5.0f);
        GlyphArrangement glyphs;
        glyphs.addFittedText(Font(theme::clampFontHeight((float) f * 0.9f), Font::bold), sign, square.getX(),
                             square.getY(), square.getWidth(), square.getHeight(), Justification::centred, 1, 0.7f);
        glyphs.createPath(icon);
        // The winding rule applies when the path is filled, so it must be set before fillPath().
        icon.setUsingNonZeroWinding(false);
        g.setColour(Colour(iconColour));
        g.fillPath(icon);

        g.setColour(alert.findColour(AlertWindow::textColourId));
        const int textX = f + 10;
        const int textW = width - f - 20;
        int firstLineWidth = 0;
        if (layout.getNumLines() > 0)
        {
            const auto& first = layout.getLine(0);
            if (first.runs.size() > 0 && first.runs[0]->glyphs.size() > 0)
            {
                const auto extent = first.getLineBoundsX();
                firstLineWidth = theme::truncated(extent.getEnd() + first.runs[0]->glyphs.getReference(0).width);
            }
        }
        // The x that centres the first line in the whole box. With width 400, a first line of 100
        // and f = 40, q is 155 and textX is 50, so that line is drawn apart from the rest. A first
        // line of 320 gives 45, which would run into the icon, so the layout is drawn whole at
        // textX.
        const int q = width / 2 - firstLineWidth / 2 + 5;

        if (q > textX && layout.getNumLines() > 0)
        {
            const auto part = [&layout](int from, int to)
            {
                TextLayout copy; // width 0, top-left
                // The copied lines keep their original origins. Both parts can therefore be drawn
                // from y 5, and the second still leaves the first line's height free above it.
                for (int i = from; i < to; ++i)
                    copy.addLine(std::make_unique<TextLayout::Line>(layout.getLine(i)));
                return copy;
            };
            part(0, 1).draw(g, Rectangle<int>(q, 5, width - q - 15, textBottom).toFloat());
            part(1, layout.getNumLines()).draw(g, Rectangle<int>(textX, 5, textW, textBottom).toFloat());
        }
        else
            layout.draw(g, Rectangle<int>(textX, 5, textW, textBottom).toFloat());
    }

    g.setColour(alert.findColour(AlertWindow::outlineColourId));
    g.drawRect(0, 0, width, alert.getHeight(), 1);
}
} // namespace tavesk
