/*
 * Picks a button's background by state: tests run in a fixed order, and the first that holds names
 * a colour id, looked up on the button and then on its look-and-feel. A missing colour comes back
 * as transparent black, which the drawable variant takes as the signal to try the text button's
 * id. Standby is kept as a property on the component itself.
 */
#include "framework/ButtonColours.h"

namespace tavesk::framework
{
Colour findColourOrTransparent(const Component& component, int colourId)
{
    if (component.isColourSpecified(colourId) || component.getLookAndFeel().isColourSpecified(colourId))
        return component.findColour(colourId);
    return Colours::transparentBlack;
}

namespace
{
// Transparent black is what the lookup answers for an id that nobody set.
bool isUnset(Colour colour)
{
    // All four channels must be zero: 0x00FFFFFF, though just as invisible, counts as set and
    // stops the fallback.
    return colour.getARGB() == 0;
}

Colour eitherOf(const Button& button, int colourId, int fallbackId)
{
    const auto colour = findColourOrTransparent(button, colourId);
    return isUnset(colour) ? findColourOrTransparent(button, fallbackId) : colour;
}
} // namespace

bool isStandby(const Component& component)
{
    return (bool) component.getProperties().getWithDefault(standbyProperty, false);
}

void setStandby(Component& component, bool standby)
{
    component.getProperties().set(standbyProperty, standby);
    // Setting the property does not redraw by itself, and the background depends on it.
    component.repaint();
}

Colour textButtonBackground(const Button& button, bool isMouseOver, bool isButtonDown)
{
    if (!button.isEnabled())
        return findColourOrTransparent(button, TextButtonColours::buttonDisabledColourId);
    if (isButtonDown)
        return findColourOrTransparent(button, TextButtonColours::buttonOverColourId).withAlpha((uint8) 0x7F);
    if (isMouseOver)
        return findColourOrTransparent(button, TextButtonColours::buttonOverColourId);
    if (button.getToggleState())
        return findColourOrTransparent(button, TextButton::buttonOnColourId);
    if (isStandby(button))
        return findColourOrTransparent(button, TextButtonColours::buttonStandbyColourId);
    return findColourOrTransparent(button, TextButton::buttonColourId);
}

Colour drawableButtonBackground(const Button& button, bool isMouseOver, bool isButtonDown)
{
    if (isButtonDown)
    {
        const auto over = findColourOrTransparent(button, DrawableButtonColours::backgroundOverColourId);
        // The test comes before withAlpha, since transparent black at alpha 0x7F is 0x7F000000 and
        // would pass for a set colour. eitherOf does not fit here because the two sources get
        // different alphas.
        return isUnset(over)
                   ? findColourOrTransparent(button, TextButtonColours::buttonOverColourId).withAlpha((uint8) 0xCC)
                   : over.withAlpha((uint8) 0x7F);
    }
    if (isMouseOver)
        return eitherOf(button, DrawableButtonColours::backgroundOverColourId, TextButtonColours::buttonOverColourId);
    if (button.getToggleState())
        return eitherOf(button, DrawableButton::backgroundOnColourId, TextButton::buttonOnColourId);
    return eitherOf(button, DrawableButton::backgroundColourId, TextButton::buttonColourId);
}
} // namespace tavesk::framework
