#include "framework/HelpCursor.h"

#include "core/ThreadCheck.h"
#include "platform/WindowManager.h"

#include <memory>
#include <vector>

namespace tavesk::framework
{
namespace
{
std::vector<void*> programWindows()
{
    std::vector<void*> windows;
    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = ComponentPeer::getPeer(i))
            windows.push_back(peer->getNativeHandle());
    return windows;
}

/** The mode's state: a global mouse listener while it is on, the timeout after a release, and
    an asynchronous put-back of the help cursor after the framework showed a cursor of its own. */
class HelpCursorMode : public DeletedAtShutdown, private MouseListener, private Timer, private AsyncUpdater
{
public:
    // Made on first use; the framework deletes it at shutdown, before the desktop it listens to.
    static HelpCursorMode& get()
    {
        if (instance == nullptr)
            instance = new HelpCursorMode();
        return *instance;
    }

    ~HelpCursorMode() override
    {
        stopListening();
        instance = nullptr;
    }

    void start()
    {
        stopTimer();
        if (!active)
        {
            active = true;
            // Listening begins after the events being handled now: the click that asked for the
            // mode is still on its way to the desktop's listeners.
            MessageManager::callAsync(
                []
                {
                    if (auto* mode = instance; mode != nullptr && mode->active && !mode->listening)
                    {
                        Desktop::getInstance().addGlobalMouseListener(mode);
                        mode->listening = true;
                    }
                });
        }
        // The framework shows the plain cursor where it showed another; the help cursor follows.
        Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
        platform::showHelpCursorOn(programWindows());
    }

    void cancel()
    {
        stopTimer();
        cancelPendingUpdate();
        if (!active)
            return;
        active = false;
        stopListening();
        platform::clearCursorOn(programWindows());
        Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    }

    bool isActive() const noexcept { return active; }

    void frameworkShowedCursor() { triggerAsyncUpdate(); }

private:
    void stopListening()
    {
        if (listening)
            Desktop::getInstance().removeGlobalMouseListener(this);
        listening = false;
    }

    void mouseUp(const MouseEvent&) override
    {
        // Each release sets the timeout anew: the mode ends after the last of them.
        if (active)
            startTimer(helpCursorTimeoutMs);
    }

    void mouseEnter(const MouseEvent&) override { triggerAsyncUpdate(); }

    void timerCallback() override
    {
        stopTimer();
        cancel();
    }

    void handleAsyncUpdate() override
    {
        if (active)
            platform::showHelpCursorOn(programWindows());
    }

    static inline HelpCursorMode* instance = nullptr;
    bool active = false;
    bool listening = false;
};

HelpCursorMode& mode()
{
    return HelpCursorMode::get();
}
} // namespace

void startHelpCursorMode()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    mode().start();
}

void cancelHelpCursorMode()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    mode().cancel();
}

bool isHelpCursorActive() noexcept
{
    return mode().isActive();
}

MouseCursor helpModeCursor()
{
    mode().frameworkShowedCursor();
    return MouseCursor::NormalCursor;
}
} // namespace tavesk::framework
