// What the screen sync asks of this client: the engines' raw texts and the frame to code go straight
// to the connection and the capture; the other hooks it reaches are with their sides: the shared
// source in SessionShare.cpp (what it asks of this client is below), remote input in
// BrowserControllerRemoteInput.cpp and the receiving view in BrowserControllerReceive.cpp.
#include "session/BrowserController.h"

#include "markup/StickyNote.h"

namespace tavesk
{
class BrowserController::SyncLink : public SyncHost
{
public:
    explicit SyncLink(BrowserController& owner) : m_owner(owner) {}

    void sendMessage(const String& type, JsonObject& payload, const String& channel) override
    {
        m_owner.sendMessage(type, payload, channel);
    }
    // The engines' block texts go straight into the connection's queue.
    void sendText(const String& type, std::string&& payload, const String& channel) override
    {
        if (auto connection = m_owner.m_wsclient.findConnection(channel.toStdString());
            connection && connection->isOpen())
            connection->enqueue(type.toStdString(), std::move(payload));
    }
    SyncIdentity getSyncIdentity() override { return { m_owner.getCurrentSession(), m_owner.m_connection.socketId }; }

    // The newest picture the ticks captured, into the image the share was started with; the
    // capture tells which blocks that changed.
    bool captureFrame(std::vector<uint8>& touched) override
    {
        if (auto* capture = m_owner.m_share->getCapture())
            capture->copyMagnifierImage(&touched);
        return true;
    }
    bool captureNextFrame() override { return m_owner.m_share->postMessage(); }

    void startReceiving(int syncType, Rectangle<int> imageArea, Rectangle<int> viewport) override
    {
        m_owner.startReceiving(syncType, imageArea, viewport);
    }
    void stopReceiving() override { m_owner.stopReceiving(); }
    void resizeClient(Rectangle<int> imageArea, Rectangle<int> viewport) override
    {
        m_owner.resizeClient(imageArea, viewport);
    }
    void copyRegion(Rectangle<int> blockArea, const Image::BitmapData& pixels) override
    {
        m_owner.copyRegion(blockArea, pixels);
    }
    bool repaintDirty() override { return m_owner.repaintDirty(); }

    String readClipboardText() override { return SystemClipboard::getTextFromClipboard(); }

private:
    BrowserController& m_owner;
};

class BrowserController::ShareLink : public SessionShare::Host
{
public:
    explicit ShareLink(BrowserController& owner) : m_owner(owner) {}

    int getSyncType() const override { return m_owner.m_sync.syncType; }
    void setSyncType(int syncType) override { m_owner.m_sync.syncType = syncType; }
    void sendEvent(const String& type, JsonObject& payload) override { m_owner.sendMessage(type, payload, channel); }
    void setStatusBits(int set, int clear) override { m_owner.setStatusBits(set, clear); }
    Array<void*> getPrivateWindows() const override
    {
        Array<void*> windows;
        const auto& notes = m_owner.m_notes->getNotes();
        for (int i = 0; i < notes.size(); ++i)
            if (auto* note = notes.getNote(i); note != nullptr && note->isPrivate())
                if (auto* peer = note->getPeer())
                    windows.addIfNotAlreadyThere(peer->getNativeHandle());
        return windows;
    }
    void startRemoteInput(void* mainWindow) override { m_owner.startRemoteInput(mainWindow); }
    void injectThroughScreenCast(platform::ScreenCast* cast) override { m_owner.injectThroughScreenCast(cast); }

private:
    BrowserController& m_owner;
};

std::unique_ptr<SessionShare::Host> BrowserController::makeShareLink()
{
    return std::make_unique<ShareLink>(*this);
}

std::unique_ptr<SyncHost> BrowserController::makeSyncLink()
{
    return std::make_unique<SyncLink>(*this);
}
} // namespace tavesk
