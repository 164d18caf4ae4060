#pragma once

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** Input made on this machine as if the local user had made it (XTest), at root-window pixels.
    Each call returns once the X server has the events. Message thread only; without an X display
    or the XTest extension nothing is injected and every call answers false, 0 or (0, 0). */
class InputInjector
{
public:
    virtual ~InputInjector() = default;

    /** Shift, control and alt, as the framework's modifier flags name them. */
    enum Modifier
    {
        shift = 1,
        control = 2,
        alt = 4
    };

    virtual bool moveTo(Point<int> rootPosition) = 0;
    /** X's button numbers: 1 left, 2 middle, 3 right, 4 and 5 the wheel, 8 and 9 back and forward. */
    virtual bool button(int xButton, bool down) = 0;
    /** Presses shift, control and alt (those given, in that order), then the key, releases the key
        and then the modifiers in the same order; a key that this keyboard types only with shift
        gets shift as well. The number of events injected: 0 when the keyboard has no such key. */
    virtual int keyChord(uint32 keysym, int modifiers) = 0;
    virtual Point<int> pointerPosition() = 0;
    virtual void setPointerPosition(Point<int> rootPosition) = 0;

    /** The program's injector on its own X connection. */
    static InputInjector& x11();
};

/** The X keysym of one of the framework's key codes as it reads them on this system (KeyPress);
    letters in lower case, since shift is a modifier of its own. 0 for a code without one. */
uint32 keysymForKeyCode(int keyCode);
} // namespace tavesk::platform
