// The screen sync's tick. The engines' hooks into this client are with their sides: the shared
// source in BrowserControllerShare.cpp, remote input in BrowserControllerRemoteInput.cpp and the
// receiving view in BrowserControllerReceive.cpp.
#include "session/BrowserController.h"

#include "core/ThreadCheck.h"

namespace juce
{
class BrowserController::SyncTickHost : public SyncTick::Host
{
public:
    explicit SyncTickHost(BrowserController& owner) : m_owner(owner) {}

    String readClipboardText() override { return SystemClipboard::getTextFromClipboard(); }
    bool captureNextFrame() override { return m_owner.postMessage(); }
    bool repaintReceived() override { return m_owner.repaintDirty(); }

private:
    BrowserController& m_owner;
};

void BrowserController::timerCallback()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    SyncTickHost host(*this);
    SyncTick::run(*this, *this, m_sync.tick, m_members.pendingMove, host);
}

} // namespace juce
