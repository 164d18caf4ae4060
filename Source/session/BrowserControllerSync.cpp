// The screen sync's side of the controller: the sync tick and the hooks the two engines call.
// The shared source, the capture and the receiving view are not built yet: the hooks below do
// nothing, so a sync cannot be started from the program and nothing reaches them.
#include "session/BrowserController.h"

#include "core/ThreadCheck.h"

namespace juce
{
class BrowserController::SyncTickHost : public SyncTick::Host
{
public:
    explicit SyncTickHost(BrowserController& owner) : m_owner(owner) {}

    String readClipboardText() override { return SystemClipboard::getTextFromClipboard(); }
    bool captureNextFrame() override { return true; }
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

void BrowserController::captureFrame() {}

void BrowserController::injectKey(const String&) {}

void BrowserController::startReceiving(int, Rectangle<int>, Rectangle<int>) {}

void BrowserController::stopReceiving() {}

void BrowserController::resizeClient(Rectangle<int>, Rectangle<int>) {}

void BrowserController::copyRegion(Rectangle<int>, const Image::BitmapData&) {}

bool BrowserController::repaintDirty()
{
    return false;
}

void BrowserController::setReceivePaused(bool) {}

Rectangle<int> BrowserController::getDirtyRect()
{
    return {};
}
} // namespace juce
