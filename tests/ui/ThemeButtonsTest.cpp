/*
 * Calls the theme's button drawing directly on buttons that are in no window, paints into
 * transparent images and reads pixels back. The fixture first gives the theme a distinct colour
 * for each button state, so a sample shows which state won. Backgrounds are sampled at a fixed
 * point and texts at their most opaque pixel, and both are compared with a small tolerance. The
 * later tests put a configuration record into the shared services before drawing, because the
 * brand and the corner radius are read from there.
 */
#include "framework/ButtonColours.h"
#include "support/FakePeer.h"
#include "ui/ThemeFixture.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::ThemeFixture;

namespace
{
// One colour per id, so a sampled pixel names the state that chose it.
const std::pair<int, uint32> stateColours[] = {
    { TextButton::buttonColourId, 0xff100000 },
    { TextButton::buttonOnColourId, 0xff200000 },
    { framework::TextButtonColours::buttonOverColourId, 0xff300000 },
    { framework::TextButtonColours::buttonDisabledColourId, 0xff400000 },
    { framework::TextButtonColours::buttonStandbyColourId, 0xff500000 },
    { TextButton::textColourOffId, 0xff001000 },
    { TextButton::textColourOnId, 0xff002000 },
    { framework::TextButtonColours::textColourOverId, 0xff003000 },
    { framework::TextButtonColours::textColourDisabledId, 0xff004000 },
    { framework::TextButtonColours::textColourStandbyId, 0xff005000 },
};

// One combination of flags with the colours it must lead to. Both colours are written as alpha,
// red, green, blue, so 0x7f300000 is the over colour at half strength.
struct ButtonState
{
    const char* name;
    bool enabled, down, over, on, standby;
    uint32 background, text;
};

// Translucent colours come back from an image within a step or two of what was painted.
void expectNear(Colour actual, uint32 expected)
{
    const Colour wanted(expected);
    EXPECT_NEAR(actual.getAlpha(), wanted.getAlpha(), 2) << actual.toString() << " for " << wanted.toString();
    EXPECT_NEAR(actual.getRed(), wanted.getRed(), 2) << actual.toString() << " for " << wanted.toString();
    EXPECT_NEAR(actual.getGreen(), wanted.getGreen(), 2) << actual.toString() << " for " << wanted.toString();
    EXPECT_NEAR(actual.getBlue(), wanted.getBlue(), 2) << actual.toString() << " for " << wanted.toString();
}

// The most opaque pixel of an image painted on a transparent ground: a glyph's inside.
Colour strongestPixel(const Image& image)
{
    // A default Colour has an alpha of 0, so the first painted pixel replaces it, and an image
    // with nothing painted gives back transparent black. Glyph edges are blended and have a lower
    // alpha than the inside, so they do not win.
    Colour best;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt(x, y);
    return best;
}
} // namespace

class ThemeButtons : public ThemeFixture
{
protected:
    ThemeButtons()
    {
        // The colours are set on the theme and not on the buttons. A button finds them there as
        // long as it has no colour of its own for that id.
        for (const auto& [id, argb] : stateColours)
            theme.setColour(id, Colour(argb));
    }
};

TEST_F(ThemeButtons, TextButtonsPaintTheColoursOfTheirState)
{
    // A pressed button has no colour of its own: it takes the over colour with less alpha, also
    // when the pointer is not over it or it is switched on. The background drops to half, 0x7f or
    // 127 of 255, the text to 0.8, 0xcc or 204.
    const ButtonState states[] = {
        // Disabled wins over everything, then down, over, on and standby.
        { "disabled, on, standby", false, false, true, true, true, 0xff400000, 0xff004000 },
        { "down and over", true, true, true, false, false, 0x7f300000, 0xcc003000 },
        { "down and on", true, true, false, true, false, 0x7f300000, 0xcc003000 },
        { "over", true, false, true, false, false, 0xff300000, 0xff003000 },
        { "on and standby", true, false, false, true, true, 0xff200000, 0xff002000 },
        { "standby", true, false, false, false, true, 0xff500000, 0xff005000 },
        { "normal", true, false, false, false, false, 0xff100000, 0xff001000 },
    };

    for (const auto& state : states)
    {
        SCOPED_TRACE(state.name);
        TextButton button("WWW");
        button.setBounds(0, 0, 120, 40);
        button.setEnabled(state.enabled);
        // No notification is sent: the flag is wanted for the drawing, without any click or state
        // listeners being run.
        button.setToggleState(state.on, dontSendNotification);
        if (state.standby)
            framework::setStandby(button, true);

        // Background and text get an image each, so the text's strongest pixel cannot come from
        // the background behind it.
        Image background(Image::ARGB, 120, 40, true);
        {
            Graphics g(background);
            theme.drawButtonBackground(g, button, button.findColour(TextButton::buttonColourId), state.over,
                                       state.down);
        }
        expectNear(background.getPixelAt(60, 20), state.background);

        Image text(Image::ARGB, 120, 40, true);
        {
            Graphics g(text);
            theme.drawButtonText(g, button, state.over, state.down);
        }
        // Large letters such as W make it likely that a stroke covers a pixel completely, which
        // the text's exact alpha needs.
        expectNear(strongestPixel(text), state.text);
    }
}

TEST_F(ThemeButtons, PictureButtonsFallBackToTheTextButtonColoursLeftUnset)
{
    DrawableButton button("picture", DrawableButton::ImageOnButtonBackground);
    button.setBounds(0, 0, 20, 20);
    // Passes white as the background colour, and none of the results below is white: the theme
    // looks the colour up by the button's state and does not use the argument.
    const auto centreOf = [&](bool over, bool down)
    {
        Image image(Image::ARGB, 20, 20, true);
        Graphics g(image);
        theme.drawButtonBackground(g, button, Colours::white, over, down);
        return image.getPixelAt(10, 10);
    };

    // The added over colour is set by nobody: the text button's stands in.
    expectNear(centreOf(true, false), 0xff300000);
    // Over and pressed together keep 0.8 of the alpha, 204 or 0xcc.
    expectNear(centreOf(true, true), 0xcc300000);

    button.setColour(framework::DrawableButtonColours::backgroundOverColourId, Colour(0xff000060));
    expectNear(centreOf(true, false), 0xff000060);
    expectNear(centreOf(false, true), 0x7f000060);

    // The framework's normal picture-button background is transparent black: the text button's.
    button.setColour(DrawableButton::backgroundColourId, Colours::transparentBlack);
    // Transparent black counts as not set, although the id does have a value. The text button's
    // normal background is painted instead of nothing.
    expectNear(centreOf(false, false), 0xff100000);
}

TEST_F(ThemeButtons, ButtonTextIsHalfTheHeightAndTheBrandWordIsLeftAligned)
{
    services.setRecord(R"({"brand":"Tavesk Live"})");
    // Walks column by column from the left, so the first hit is the text's left edge. An alpha of
    // more than 128 skips the faint rims of the glyphs; -1 means that no pixel was strong enough.
    const auto leftmostInk = [this](const String& text)
    {
        TextButton button(text);
        button.setBounds(0, 0, 400, 40);
        Image image(Image::ARGB, 400, 40, true);
        Graphics g(image);
        theme.drawButtonText(g, button, false, false);
        for (int x = 0; x < 400; ++x)
            for (int y = 0; y < 40; ++y)
                if (image.getPixelAt(x, y).getAlpha() > 128)
                    return x;
        return -1;
    };
    // The button is 400 wide and these texts are short, so a centred one starts well past 100 and
    // a left-aligned one before 20. "Tavesk" is the first word of the configured brand and is the
    // one moved to the left.
    EXPECT_LT(leftmostInk("Tavesk"), 20);
    EXPECT_GT(leftmostInk("Tavesk Live"), 100) << "the whole brand has a blank: centred";
    EXPECT_GT(leftmostInk("Other"), 100);

    TextButton button("x");
    button.setSize(80, 50);
    // The button is 50 high and the font still comes out at 14.
    EXPECT_FLOAT_EQ(theme.getFontForTextButton(button).getHeight(), 14.0f) << "the size rule, not the button";
}

TEST_F(ThemeButtons, ButtonCornerRoundsTheBackground)
{
    for (const auto& [record, cornerIsOpen] :
         { std::pair { "{}", false }, std::pair { R"({"buttoncorner":6})", true } })
    {
        SCOPED_TRACE(record);
        services.setRecord(record);
        TextButton button("x");
        button.setBounds(0, 0, 40, 20);
        Image image(Image::ARGB, 40, 20, true);
        Graphics g(image);
        theme.drawButtonBackground(g, button, Colours::white, false, false);
        // The normal background is opaque, so the alpha of the outermost pixel shows the shape:
        // filled when the corner is square, left mostly transparent when a radius of 6 cuts it
        // away.
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha() < 128, cornerIsOpen);
    }
}
