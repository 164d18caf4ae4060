#include "framework/WindowStyle.h"

#include "core/ThreadCheck.h"
#include "platform/WindowManager.h"

namespace tavesk::framework
{
int frameworkStyleFlagsFor(int styleFlags)
{
    auto flags = styleFlags & ~addedStyleFlags;
    if ((styleFlags & layeredWindowStyle) != 0)
        flags |= ComponentPeer::windowIsSemiTransparent;
    if ((styleFlags & pointerToolWindowStyle) != 0)
        flags &= ~(ComponentPeer::windowHasTitleBar | ComponentPeer::windowIsResizable
                   | ComponentPeer::windowHasMinimiseButton | ComponentPeer::windowHasMaximiseButton
                   | ComponentPeer::windowHasCloseButton | ComponentPeer::windowAppearsOnTaskbar);
    return flags;
}

void addToDesktopWithStyle(Component& component, int styleFlags, void* nativeWindowToAttachTo)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // The framework asks for the above state from the component's always-on-top flag when it
    // makes the window.
    if ((styleFlags & topmostWindowStyle) != 0)
        component.setAlwaysOnTop(true);

    // Hidden while the window gets its properties: a window manager reads them when it maps it.
    const bool wasVisible = component.isVisible();
    component.setVisible(false);
    component.addToDesktop(frameworkStyleFlagsFor(styleFlags), nativeWindowToAttachTo);
    if ((styleFlags & pointerToolWindowStyle) != 0)
        if (auto* peer = component.getPeer())
            platform::markAsToolWindow(peer->getNativeHandle());
    component.setVisible(wasVisible);
}

void keepAbove(Component& window, bool above)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (auto* peer = window.getPeer())
        platform::setKeptAbove(peer->getNativeHandle(), above);
}

void bringToFrontWithFocus(Component& window)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    window.toFront(true);
    if (auto* peer = window.getPeer())
        platform::activateWindow(peer->getNativeHandle());
}
} // namespace tavesk::framework
