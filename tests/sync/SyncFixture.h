#pragma once

// A stand-in for the session controller as the sync's host: a sync of its own, with every sent
// event recorded, a received picture that decoded blocks are copied into, and the sharing side's
// frames stepped by hand unless the test lets the sync thread run them.

#include "sync/Sync.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

// The quality a recording coder last coded a block at on this thread: a block job codes, then
// sends from the same thread, so each sent block carries its own quality.
inline thread_local float lastCodedQuality = -1.0f;

struct SentEvent
{
    std::string type;
    std::string text;
    float quality = -1.0f;
};

class SyncStandIn : public SyncHost, public Sync
{
public:
    SyncStandIn() : Sync(static_cast<SyncHost&>(*this), "SyncStandIn") {}
    // The thread's body is this class's: it ends before this class goes.
    ~SyncStandIn() override { shutdown(); }

    // While set, a decoded block waits in copyRegion, so its job stays pending.
    std::atomic<bool> holdCopies { false };
    std::atomic<int> copiesEntered { 0 };
    // When set, every sent event also goes out as "type|text" (to a connection, say).
    std::function<void(const std::string& type, const std::string& text)> forward;
    // false: the share's frames run only when the test calls frame().
    bool threadRunsFrames = false;
    std::function<void()> onCapture;
    // When set, the capture tells the engine these blocks (grid entries) changed and no others;
    // else it cannot tell and every block is compared.
    std::optional<std::vector<int>> touched;

    // What the tick reads and how often it asked for a capture and a repaint.
    String clipboard;
    int captures = 0, repaints = 0;
    bool captureFails = false;

    void run() override
    {
        if (sender().isSending() && threadRunsFrames)
            sender().runLoop();
        else if (receiver().receiveStarted())
            receiver().runLoop();
    }
    // Tests run the tick themselves.
    void timerCallback() override {}

    void sendMessage(const String& type, JsonObject& payload, const String&) override
    {
        record(type, JsonValue::serialize(payload));
    }
    void sendText(const String& type, std::string&& payload, const String&) override { record(type, payload); }
    SyncIdentity getSyncIdentity() override { return { "sess1", "s1" }; }

    std::vector<SentEvent> sent(const std::string& type = {}) const
    {
        std::lock_guard lock(m_lock);
        std::vector<SentEvent> matching;
        for (const auto& event : m_sent)
            if (type.empty() || event.type == type)
                matching.push_back(event);
        return matching;
    }
    void clearSent()
    {
        std::lock_guard lock(m_lock);
        m_sent.clear();
    }

    // One frame of the sharing side on this thread.
    bool frame(int threshold = 5) { return sender().runFrame(pool, threshold); }

    Image picture() const
    {
        std::lock_guard lock(m_lock);
        return m_picture.createCopy();
    }
    int copies() const
    {
        std::lock_guard lock(m_lock);
        return m_copies;
    }
    int copiesOutside() const
    {
        std::lock_guard lock(m_lock);
        return m_copiesOutside;
    }
    int started() const { return m_started; }

    bool waitForDecodes(int timeoutMs = 5000) const
    {
        for (int waited = 0; receiver().getPendingDecodes() > 0; waited += 5)
        {
            if (waited > timeoutMs)
                return false;
            Thread::sleep(5);
        }
        return true;
    }

    WorkerCrew pool { 4, Thread::Priority::normal };

protected:
    bool captureFrame(std::vector<uint8>& marks) override
    {
        if (onCapture)
            onCapture();
        if (!touched)
            return false;
        for (const auto block : *touched)
            if (block >= 0 && (size_t) block < marks.size())
                marks[(size_t) block] = 1;
        return true;
    }
    bool captureNextFrame() override
    {
        ++captures;
        return captureFails;
    }
    String readClipboardText() override { return clipboard; }

    void startReceiving(int, Rectangle<int> area, Rectangle<int>) override
    {
        std::lock_guard lock(m_lock);
        ++m_started;
        m_picture = Image(Image::ARGB, area.getWidth(), area.getHeight(), true, SoftwareImageType());
    }
    void stopReceiving() override
    {
        std::lock_guard lock(m_lock);
        m_picture = Image();
    }
    void resizeClient(Rectangle<int> area, Rectangle<int>) override
    {
        std::lock_guard lock(m_lock);
        m_picture = Image(Image::ARGB, area.getWidth(), area.getHeight(), true, SoftwareImageType());
    }
    // Copies without clipping, after counting copies that would not fit: the engine must never
    // hand over a block outside the current picture.
    void copyRegion(Rectangle<int> area, const Image::BitmapData& pixels) override
    {
        ++copiesEntered;
        while (holdCopies)
            Thread::sleep(1);
        std::lock_guard lock(m_lock);
        ++m_copies;
        if (!m_picture.getBounds().contains(area) || pixels.width != area.getWidth()
            || pixels.height != area.getHeight())
        {
            ++m_copiesOutside;
            return;
        }
        Image::BitmapData into(m_picture, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               Image::BitmapData::writeOnly);
        for (int row = 0; row < area.getHeight(); ++row)
            memcpy(into.getLinePointer(row), pixels.getLinePointer(row), (size_t) area.getWidth() * 4);
    }
    bool repaintDirty() override
    {
        ++repaints;
        return true;
    }

private:
    void record(const String& type, std::string text)
    {
        if (forward)
            forward(type.toStdString(), text);
        std::lock_guard lock(m_lock);
        m_sent.push_back({ type.toStdString(), std::move(text), lastCodedQuality });
    }

    mutable std::mutex m_lock;
    std::vector<SentEvent> m_sent;
    Image m_picture;
    int m_copies = 0, m_copiesOutside = 0;
    std::atomic<int> m_started { 0 };
};

// A picture of smooth gradients and a few flat shapes, fully opaque: what a screen mostly holds,
// and what the lowest WebP quality keeps recognisable.
inline Image syntheticPicture(int width, int height, int seed = 0)
{
    Image image(Image::ARGB, width, height, false, SoftwareImageType());
    Image::BitmapData pixels(image, Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = pixels.getPixelPointer(x, y);
            p[0] = (uint8) ((x + seed) * 255 / std::max(1, width));
            p[1] = (uint8) (y * 255 / std::max(1, height));
            p[2] = (uint8) (((x / 40 + y / 40 + seed) % 2) ? 200 : 60);
            p[3] = 255;
        }
    return image;
}

inline void fill(Image& image, Rectangle<int> area, Colour colour)
{
    Graphics g(image);
    g.setColour(colour);
    g.fillRect(area);
}

// The WebP picture a "StoreBlock" or "BlockReady" text carries, decoded from its base64.
inline std::vector<char> webpOf(std::string_view base64)
{
    std::vector<char> bytes(base64.size() * 3 / 4 + 3);
    bytes.resize(base64Decode(bytes.data(), (unsigned) bytes.size(), base64.data(), base64.size()));
    return bytes;
}
} // namespace tavesk::test
