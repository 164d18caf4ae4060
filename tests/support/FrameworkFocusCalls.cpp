/*
 * Records the windows for which the framework calls XSetInputFocus: while a FrameworkFocusCalls
 * object lives, the framework's function table holds a wrapper that notes the window and passes
 * the call on. The list and the saved pointer are file-wide, so only one object may live at a
 * time.
 */
#include "support/X11Desktop.h"

// The framework's table of X functions, which its own focus calls go through.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk::test
{
namespace
{
using SetInputFocus = juce::X11Symbols::XSetInputFocus;

// Null while no recorder is installed, which the constructor asserts.
SetInputFocus previous = nullptr;
std::vector<X11Desktop::WindowId> made;

void recordingSetInputFocus(::Display* display, ::Window window, int revert, ::Time time)
{
    made.push_back(window);
    previous(display, window, revert, time);
}
} // namespace

FrameworkFocusCalls::FrameworkFocusCalls()
{
    jassert(previous == nullptr);
    made.clear();
    previous = juce::X11Symbols::getInstance()->xSetInputFocus;
    juce::X11Symbols::getInstance()->xSetInputFocus = recordingSetInputFocus;
}

FrameworkFocusCalls::~FrameworkFocusCalls()
{
    juce::X11Symbols::getInstance()->xSetInputFocus = previous;
    previous = nullptr;
}

std::vector<X11Desktop::WindowId> FrameworkFocusCalls::windows() const
{
    return made;
}
} // namespace tavesk::test
