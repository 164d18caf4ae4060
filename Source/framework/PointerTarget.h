#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <vector>

namespace tavesk::framework
{
/** The component a tooltip belongs to: the one the main mouse source tracks under the pointer,
    unless another of the program's windows lies over it there, in which case that window's
    component at the pointer. While a mouse button is down the tracked component stands, and a
    window of another program under the pointer changes nothing. windowsUnderPointer is the X
    server's answer (root's child first, see platform::windowsUnderPointer); the overload without
    it asks the server. Message thread only. */
Component* componentForTooltip(Component* tracked, const std::vector<void*>& windowsUnderPointer,
                               Point<float> screenPosition, bool anyButtonDown);
Component* componentForTooltip(Component* tracked);

/** The framework's tooltip window, with its tip taken from componentForTooltip. */
class PointerTooltipWindow : public TooltipWindow
{
public:
    using TooltipWindow::TooltipWindow;

    String getTipFor(Component& component) override;
};
} // namespace tavesk::framework
