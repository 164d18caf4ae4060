/*
 * Picks the component whose tip is shown when windows of the program overlap. The tooltip window
 * passes in the tracked component, the one-argument overload collects the pointer's state, and the
 * longer one decides from it, keeping the tracked component wherever no better answer is found.
 */
#include "framework/PointerTarget.h"

#include "platform/WindowManager.h"

#include <algorithm>

namespace tavesk::framework
{
Component* componentForTooltip(Component* tracked, const std::vector<void*>& windowsUnderPointer,
                               Point<float> screenPosition, bool anyButtonDown)
{
    if (anyButtonDown || windowsUnderPointer.empty())
        return tracked;

    // The deepest of our windows on the way down is the one the pointer is in (a window manager's
    // frame is not ours).
    ComponentPeer* peer = nullptr;
    // Searched from the back, where the innermost window stands; handles that belong to no peer
    // are passed over.
    for (auto it = windowsUnderPointer.rbegin(); it != windowsUnderPointer.rend() && peer == nullptr; ++it)
        for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
            if (auto* candidate = ComponentPeer::getPeer(i); candidate->getNativeHandle() == *it)
            {
                peer = candidate;
                break;
            }
    if (peer == nullptr)
        return tracked;

    auto& top = peer->getComponent();
    auto* under = top.getComponentAt(top.getLocalPoint(nullptr, screenPosition).roundToInt());
    if (under == nullptr)
        return tracked;
    if (tracked == nullptr)
        return under;
    // Within one window the tracked component stands, even if the lookup found another one there.
    return tracked->getPeer() == peer ? tracked : under;
}

Component* componentForTooltip(Component* tracked)
{
    const auto mods = ModifierKeys::getCurrentModifiersRealtime();
    const bool anyButtonDown = mods.isAnyMouseButtonDown();
    const auto position = Desktop::getInstance().getMainMouseSource().getScreenPosition();
    // The server is not asked while a button is down, as the answer would go unused.
    return componentForTooltip(tracked, anyButtonDown ? std::vector<void*>() : platform::windowsUnderPointer(),
                               position, anyButtonDown);
}

String PointerTooltipWindow::getTipFor(Component& component)
{
    auto* target = componentForTooltip(&component);
    return TooltipWindow::getTipFor(target != nullptr ? *target : component);
}
} // namespace tavesk::framework
