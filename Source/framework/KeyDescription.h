#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** A key press as the program names it to other members: the modifier words "ctrl ", "shift "
    and "alt " in that order, then the key: a name for the named keys ("spacebar", "return",
    "escape", "backspace", "left", "right", "up", "down", "pageup", "pagedown", "home", "end",
    "delete", "insert", "tab", "play", "stop", "fastforward", "rewind", "f1" to "f35"), "numpad "
    and the key for the number pad, else the key's character (letters in lower case). These are
    the spellings of the key-chord table. Empty for a press without a key. Any thread. */
String keyDescription(const KeyPress& key);
} // namespace tavesk::framework
