#pragma once

#include "framework/ColourIds.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** The name of the component property that puts a button in standby (a paused feature): a bool,
    false when absent. */
constexpr const char* standbyProperty = "standby";

/** The component's colour for the id, else its look-and-feel's, else transparent black: the
    framework answers opaque black (and asserts) for an id that no table holds, which the added ids
    must not be taken for. */
Colour findColourOrTransparent(const Component& component, int colourId);

bool isStandby(const Component& component);
void setStandby(Component& component, bool standby);

/** The background a text button paints in its state, first match: disabled, pressed (the over
    colour at alpha 0x7F), pointer over, toggled on, standby, normal. Colours are the button's own,
    else its look-and-feel's. */
Colour textButtonBackground(const Button& button, bool isMouseOver, bool isButtonDown);

/** The background of a drawable button in the image-on-button-background style: the drawable
    button's own over, on and normal colours, each falling back to the text button's colour of the
    same state where it is left transparent black (a colour nobody set). */
Colour drawableButtonBackground(const Button& button, bool isMouseOver, bool isButtonDown);
} // namespace tavesk::framework
