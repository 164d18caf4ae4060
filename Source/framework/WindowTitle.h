#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::framework
{
/** Keeps the window's title in the UTF-8 properties that window lists and taskbars read
    (platform::setWindowTitle), which JUCE leaves out: now, on every new peer and every rename, for
    as long as the window exists. Message thread; the watch ends with the window. */
void keepWindowTitleForWindowManager(Component& window);
} // namespace tavesk::framework
