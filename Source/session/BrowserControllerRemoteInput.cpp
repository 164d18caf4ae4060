// The other members' mouse and keys on this client's share: the controller's side of the remote
// input, which the "Mouse" and "Keyboard" events reach while this client shares.
#include "session/BrowserController.h"

#include "core/ThreadCheck.h"
#include "framework/Monitors.h"
#include "markup/CursorHandler.h"
#include "markup/CursorImageComponent.h"
#include "markup/DrawController.h"
#include "platform/HookLibrary.h"
#include "platform/PortalScreenCast.h"
#include "platform/WindowSystem.h"
#include "sync/RemoteInput.h"

#include <unistd.h>

namespace tavesk
{
namespace
{
// The caption row and sizing border of a window that draws its own, at scale 1: what a caption
// and a border of this desktop's usual size take.
constexpr float captionHeightAtScaleOne = 23.0f;
constexpr float sizingBorderAtScaleOne = 4.0f;
} // namespace

class BrowserController::RemoteControl : private RemoteInput::Host
{
public:
    explicit RemoteControl(BrowserController& owner)
        : m_owner(owner), m_injector(platform::InputInjector::x11()), m_input(*this, m_injector)
    {
    }

    RemoteInput& input() noexcept { return m_input; }
    /** A share through the desktop's screen cast injects through its remote control. */
    void useScreenCast(platform::ScreenCast* cast) { m_injector.setCast(cast); }

private:
    bool isRemoteInputAccepted() override
    {
        // A paused share's rectangle shows no longer what the members see: its window is
        // minimised or gone, and other windows lie there now.
        return m_owner.isSending() && !m_owner.m_share->isSendPaused() && !m_owner.m_drawController->isDrawing();
    }
    bool isInjectionAllowed() override { return m_owner.m_share->isInjectionAllowed(); }
    bool isSharedWindowAt(Point<int> screenPosition) override
    {
        return m_owner.m_sync.syncType == SYNC_DESKTOP
               || m_owner.m_share->isWindowOfShare(platform::windowAt(screenPosition));
    }
    bool hasSharedFocus() override
    {
        return m_owner.m_sync.syncType == SYNC_DESKTOP || m_owner.m_share->isWindowOfShare(platform::focusWindow());
    }
    Rectangle<int> getCaptureRect() override { return m_owner.m_share->getCaptureRect(); }

    // The scale of the monitor under the share, the one its picture was made smaller by (the
    // framework's own display scale stays 1.0).
    float getCaptureScale() override
    {
        return framework::getDisplayScaleAt(m_owner.m_share->getCaptureRect().getCentre());
    }

    bool isApplicationShare() override { return m_owner.m_sync.syncType == 0; }

    // A window the window manager frames has its caption and borders around the shared area, not
    // in it; one that draws its own has them inside, within the shadow it may keep.
    RemoteInput::Frame getSharedFrame() override
    {
        if (!isApplicationShare())
            return {};
        const auto decorations = platform::windowDecorations(m_owner.m_share->getSharedWindow());
        if (!decorations.ownTitleBar)
            return {};
        const float s = getCaptureScale();
        const int border = (int) (s * sizingBorderAtScaleOne), caption = (int) (s * captionHeightAtScaleOne);
        RemoteInput::Frame frame;
        frame.leftBorder = decorations.left + border;
        frame.rightBorder = decorations.right + border;
        frame.captionHeight = decorations.top + border + caption;
        frame.buttonWidth = caption;
        frame.windowMenu = frame.closeBox = decorations.canClose;
        frame.maximiseBox = decorations.canMaximise;
        frame.minimiseBox = decorations.canMinimise;
        return frame;
    }

    void hideRemotePointer(int pointerIndex) override
    {
        auto& cursors = *m_owner.m_cursors;
        cursors.setCursorState(pointerIndex, cursors.getCursorState(pointerIndex) & ~CursorImageComponent::enabled);
    }

    void showRemotePointer(int pointerIndex) override
    {
        // A managed presenter keeps the members' pointers hidden.
        auto& cursors = *m_owner.m_cursors;
        const int state = cursors.getCursorState(pointerIndex);
        cursors.setCursorState(pointerIndex, m_owner.m_members.presenterManaged
                                                 ? state & ~CursorImageComponent::enabled
                                                 : state | CursorImageComponent::enabled);
    }

    void setHookFlags(int flags) override { platform::HookLibrary::instance().setFlags(flags); }

    BrowserController& m_owner;
    platform::ScreenCastInjector m_injector;
    RemoteInput m_input;
};

void BrowserController::RemoteControlDeleter::operator()(RemoteControl* control) const
{
    delete control;
}

BrowserController::RemoteControl& BrowserController::remoteControl()
{
    if (m_remoteControl == nullptr)
        m_remoteControl.reset(new RemoteControl(*this));
    return *m_remoteControl;
}

void BrowserController::injectThroughScreenCast(platform::ScreenCast* cast)
{
    remoteControl().useScreenCast(cast);
}

bool BrowserController::isRemoteClickActive() const
{
    return m_remoteControl != nullptr && m_remoteControl->input().isClickActive();
}

bool BrowserController::injectMouse(int message, int wParam, int lParam, int pointerIndex)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    return remoteControl().input().injectMouse(message, wParam, lParam, pointerIndex);
}

bool BrowserController::injectKey(const String& keyDescription)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    return remoteControl().input().injectKey(keyDescription);
}

void BrowserController::startRemoteInput(void* window)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_remoteControl != nullptr)
        m_remoteControl->input().stop();
    auto& hooks = platform::HookLibrary::instance();
    hooks.setFlags(0);
    hooks.setMouseHook(window, (int) getpid());
}

void BrowserController::stopRemoteInput()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_remoteControl != nullptr)
        m_remoteControl->input().stop();
    platform::HookLibrary::instance().removeMouseHook();
}
} // namespace tavesk
