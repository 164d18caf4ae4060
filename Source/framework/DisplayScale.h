#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
/** Height in pixels of the message font at scale 1. X11 has no per-display metric for the system's
    message font, so a display's text height is defined here, in this one place, as this height
    times the display's scale; the desktop speaks through that scale (XSettings and Xft.dpi, read by
    the framework). 16 pixels is the usual default interface font of Linux desktops. */
constexpr float messageFontHeightAtScaleOne = 16.0f;

// The height of the message font on that display, at the monitor's scale (framework/Monitors.h).
float getTextHeight(const Displays::Display& display);

// The display record marked as main, or the first record when none is; null when there are none.
const Displays::Display* getMainDisplay(const Array<Displays::Display>& displays);

// The per-monitor scale of the window behind a peer: the scale of the monitor holding its centre
// (framework/Monitors.h), not the framework's platform scale, which stays 1.0; 1.0 without a peer.
float getWindowScale(const ComponentPeer* peer);

// The configuration's "SQUARESCALING" as a decimal number (its built-in value while no configuration
// exists), held to 0.1 ... 10: text that is no number counts as 0 and so as 0.1, a NaN as the
// built-in 1. A value outside is logged once. Held as well to the main display's largest factor
// (below). Message thread.
float getSquareScalingFactor();
constexpr double minimumSquareScaling = 0.1;
constexpr double maximumSquareScaling = 10.0;

// The largest factor with which the main window fits that display: its title bar and toolbar band
// (three squares at most) take no more than half of its height, which is 768 pixels at the
// display's scale or the display's work area when that is lower. Within 0.1 ... 10.
double getLargestSquareScaling(const Displays::Display& display);

// The size factor of fonts and controls: the configuration's "SQUARESCALING", held to the largest
// factor of the main display (or of the display given), times its text height times 1.85.
float getSquareScaling();
float getSquareScaling(const Displays::Display& mainDisplay);

// getSquareScaling() times the scale of the component's window, else of mainWindow's (the
// application's main window, or null) while it is on the desktop, else 1.0.
float getWindowScaling(const Component* component, const Component* mainWindow);
} // namespace tavesk
