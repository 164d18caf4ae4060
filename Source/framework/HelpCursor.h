#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** Help-cursor mode: the pointer shows the help cursor (on X11 the cursor font's question arrow)
    over every window of the program, whatever the components under it ask for, until a mouse
    button is released in one of them; helpCursorTimeoutMs after the last such release the
    components' own cursors return. The program's code may end it at once (cancelHelpCursorMode).

    The framework shows each component's cursor when the pointer meets it; while the mode is on the
    theme answers every component with the plain cursor (helpModeCursorFor), so the framework has
    nothing to change, and the help cursor is put back on the program's windows after anything the
    framework showed. Message thread only. */
constexpr int helpCursorTimeoutMs = 100;

/** Turns the mode on (staying on when it is on already). The release that ends the mode is one
    after this call: the release of the click that asked for it does not count. */
void startHelpCursorMode();
/** Turns the mode off at once, with the components' own cursors back. */
void cancelHelpCursorMode();
bool isHelpCursorActive() noexcept;

/** What a look-and-feel gives the framework for a component while the mode is on: the plain
    cursor, with the help cursor put back on the windows right after the framework showed it. */
MouseCursor helpModeCursor();
} // namespace tavesk::framework
