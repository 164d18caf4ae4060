#include "sync/SyncSend.h"

#include "sync/Sync.h"

#include "core/AppServices.h"
#include "core/Configuration.h"
#include "core/DiagnosticLog.h"
#include "platform/SystemInfo.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tavesk
{
/** A view into one rectangle of an image, which outlives it; and the block's counter: 0 changed in
    this frame, n > 0 unchanged for n frames, -1 already sent at the high quality. */
struct SyncSend::CaptureBlock
{
    int x = 0, y = 0, w = 0, h = 0;
    uint8* data = nullptr;
    int lineStride = 0, pixelStride = 0;
    Image::PixelFormat format = Image::UnknownFormat;
    int unchangedRounds = 0;

    CaptureBlock(Image& image, Rectangle<int> area)
        : x(area.getX()), y(area.getY()), w(area.getWidth()), h(area.getHeight())
    {
        const Image::BitmapData pixels(image, x, y, w, h, Image::BitmapData::readWrite);
        data = pixels.data;
        lineStride = pixels.lineStride;
        pixelStride = pixels.pixelStride;
        format = pixels.pixelFormat;
    }

    void copyPixelsFrom(const CaptureBlock& other)
    {
        const auto rowBytes = (size_t) (w * pixelStride);
        for (int row = 0; row < h; ++row)
            std::memcpy(data + row * lineStride, other.data + row * other.lineStride, rowBytes);
        unchangedRounds = other.unchangedRounds;
    }
};

namespace
{
// The blocks one frame codes, which the frame loop and the crew's threads take one at a time until
// none is left; the last one coded wakes the frame loop. Shared with the crew, so a loop that
// leaves early leaves nothing dangling.
struct FrameWork
{
    // Entry index of both grids.
    struct Block
    {
        size_t index;
        bool changed;
    };

    explicit FrameWork(std::vector<Block> all) : blocks(std::move(all)), remaining((int) blocks.size()) {}

    // The next block to code; null once all are taken or the frame was cut short.
    const Block* take()
    {
        if (cancelled)
            return nullptr;
        const auto i = next++;
        return i < blocks.size() ? &blocks[i] : nullptr;
    }
    void finished()
    {
        if (--remaining == 0)
            done.signal();
    }

    const std::vector<Block> blocks;
    std::atomic<size_t> next { 0 };
    std::atomic<int> remaining;
    std::atomic<bool> cancelled { false };
    WaitableEvent done { true };
};

void logAllocationFailure(const char* text)
{
    // Reported once per failure in the log alone: a box from a crew thread, for every block of
    // every frame, would swamp the user.
    writeLogLine(String("SyncSend: ") + text);
}
} // namespace

class SyncSend::CompressBlock
{
public:
    // Codes the frame's blocks until none is left, on a crew thread.
    static void runAll(SyncSend& owner, FrameWork& work)
    {
        while (const auto* block = work.take())
        {
            codeOne(owner, *block);
            work.finished();
        }
    }

    // Codes and sends one block, on whichever thread took it: it alone reads that capture block
    // and writes its back block and counter.
    static void codeOne(SyncSend& owner, const FrameWork::Block& block)
    {
        try
        {
            if (codeBlock(owner, *owner.m_backBlocks[block.index], *owner.m_captureBlocks[block.index], block.changed)
                && block.index < owner.m_inStep.size())
                owner.m_inStep[block.index] = 1;
        }
        catch (const std::bad_alloc&)
        {
            logAllocationFailure("Not enough memory to create temporary Sync buffer");
        }
    }

private:
    // A changed block at the low quality, else one still for longer than the threshold at the
    // high; true when a changed block was copied into its back block.
    static bool codeBlock(SyncSend& owner, CaptureBlock& back, CaptureBlock& c, bool changed)
    {
        uint8_t* webp = nullptr;
        const auto size =
            owner.m_encoder(c.data, c.w, c.h, c.lineStride, changed ? owner.m_lowQuality : owner.m_highQuality, &webp);
        if (size == 0)
        {
            // Left as it was, so the next frame tries the block again.
            if (changed)
                c.unchangedRounds = 0;
            return false;
        }
        std::string text;
        try
        {
            // The key is the block's corner in the picture: the viewers' grid holds only those.
            text = storeBlockText(owner.m_sessionId, c.x, c.y, base64Encode(webp, size));
        }
        catch (...)
        {
            WebPFree(webp);
            throw;
        }
        WebPFree(webp);
        if (changed)
        {
            c.unchangedRounds = 0;
            back.copyPixelsFrom(c);
        }
        else
        {
            c.unchangedRounds = -1;
        }
        owner.m_host.sendText("StoreBlock", std::move(text), Sync::channel);
        return changed;
    }
};

void findChangedBlocks(const std::vector<BlockPixels>& blocks, std::vector<uint8>& changed,
                       const std::vector<uint8>* settled)
{
    changed.assign(blocks.size(), 0);
    // Entry i set: block i is not read, as if it were known changed, and counts as unchanged.
    std::vector<uint8> skip(blocks.size(), 0);
    if (settled != nullptr)
        std::copy_n(settled->begin(), std::min(settled->size(), skip.size()), skip.begin());
    const auto bytesOf = [&blocks](size_t i) { return (size_t) blocks[i].width * (size_t) blocks[i].pixelStride; };
    const auto followsOn = [&blocks, &bytesOf](size_t i)
    {
        const auto &before = blocks[i - 1], &block = blocks[i];
        return block.height == before.height && block.pixelStride == before.pixelStride
               && block.aLineStride == before.aLineStride && block.bLineStride == before.bLineStride
               && block.a == before.a + bytesOf(i - 1) && block.b == before.b + bytesOf(i - 1);
    };

    for (size_t first = 0; first < blocks.size();)
    {
        // The run [first, end) of blocks side by side.
        size_t end = first + 1;
        while (end < blocks.size() && followsOn(end))
            ++end;
        const auto& lead = blocks[first];
        // The blocks of the run still to be read.
        size_t unchanged =
            (size_t) std::count(skip.begin() + (std::ptrdiff_t) first, skip.begin() + (std::ptrdiff_t) end, 0);
        for (int line = 0; line < lead.height && unchanged > 0; ++line)
        {
            const auto* a = lead.a + (std::ptrdiff_t) line * lead.aLineStride;
            const auto* b = lead.b + (std::ptrdiff_t) line * lead.bLineStride;
            size_t offset = 0;
            for (size_t i = first; i < end;)
            {
                if (skip[i] != 0)
                {
                    offset += bytesOf(i++);
                    continue;
                }
                // The blocks not yet found changed from i on, in one compare while the line agrees.
                size_t next = i, runBytes = 0;
                for (; next < end && skip[next] == 0; ++next)
                    runBytes += bytesOf(next);
                if (std::memcmp(a + offset, b + offset, runBytes) != 0)
                {
                    for (size_t k = i, at = offset; k < next; at += bytesOf(k++))
                        if (std::memcmp(a + at, b + at, bytesOf(k)) != 0)
                        {
                            changed[k] = skip[k] = 1;
                            --unchanged;
                        }
                }
                offset += runBytes;
                i = next;
            }
        }
        first = end;
    }
}

size_t encodeBlockWebP(const uint8_t* pixels, int width, int height, int lineStride, float quality, uint8_t** out)
{
    if (out == nullptr || pixels == nullptr || width <= 0 || height <= 0)
        return 0;
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_TEXT, quality))
        return 0;
    config.lossless = 0;
    config.method = 0;
    config.alpha_compression = 0;
    config.alpha_filtering = 0;
    config.alpha_quality = 0;
    config.preprocessing = 0;
    config.near_lossless = 0;
    if (!WebPValidateConfig(&config))
        return 0;

    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return 0;
    picture.use_argb = 0;
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPPictureImportBGRA(&picture, pixels, lineStride) && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    if (!ok || writer.size == 0)
    {
        WebPMemoryWriterClear(&writer);
        return 0;
    }
    *out = writer.mem;
    return writer.size;
}

SyncSend::SyncSend(Sync& sync, SyncHost& host) : m_sync(sync), m_host(host), m_encoder(&encodeBlockWebP) {}

SyncSend::~SyncSend()
{
    m_sync.stopThread(Sync::stopWaitMs);
}

int SyncSend::readThreshold()
{
    return currentConfiguration()->getInt("HIGHRESTHRESHOLD");
}

JsonObject SyncSend::geometry(Rectangle<int> viewport) const
{
    JsonObject payload;
    payload["flags"] = m_syncFlags;
    payload["width"] = m_width;
    payload["height"] = m_height;
    payload["blockwidth"] = syncBlockSize;
    payload["blockheight"] = syncBlockSize;
    payload["offsetx"] = viewport.getX();
    payload["offsety"] = (double) viewport.getY();
    payload["viewportw"] = viewport.getWidth();
    payload["viewporth"] = viewport.getHeight();
    return payload;
}

void SyncSend::buildGrids()
{
    m_captureBlocks.clear();
    m_backBlocks.clear();
    m_blockPixels.clear();
    m_inStep.clear();
    // The coder reads four bytes a pixel: a picture of another format is not shared.
    if (m_captureImage.isNull() || m_backBuffer.isNull() || m_captureImage.getFormat() != Image::ARGB)
        return;
    const auto grid = syncBlockGrid(m_width, m_height);
    try
    {
        // Room for every block first: a block then goes into all three lists or into none.
        m_captureBlocks.reserve(grid.size());
        m_backBlocks.reserve(grid.size());
        m_blockPixels.reserve(grid.size());
    }
    catch (const std::bad_alloc&)
    {
        logAllocationFailure("Not enough memory to create Sync capture buffer");
        return;
    }
    for (const auto& area : grid)
    {
        try
        {
            auto capture = std::make_unique<CaptureBlock>(m_captureImage, area);
            auto back = std::make_unique<CaptureBlock>(m_backBuffer, area);
            m_blockPixels.push_back({ capture->data, capture->lineStride, back->data, back->lineStride, capture->w,
                                      capture->h, capture->pixelStride });
            m_captureBlocks.push_back(std::move(capture));
            m_backBlocks.push_back(std::move(back));
        }
        catch (const std::bad_alloc&)
        {
            // The lists skip the block, so entry i of each still covers the same block.
            logAllocationFailure("Not enough memory to create Sync capture buffer");
        }
    }
    // No block is in step with the back buffer before the first frame has compared it. With a
    // block missing from the lists, the capture's grid indices no longer match and stay unused.
    if (m_blockPixels.size() == grid.size())
        m_inStep.assign(grid.size(), 0);
}

void SyncSend::startSync(int flags, const Image& captureImage, Rectangle<int> viewport, float pageTop)
{
    m_syncFlags = flags;
    m_pageTop = pageTop;
    begin(captureImage, viewport, true);
}

void SyncSend::resizeSync(const Image& captureImage, Rectangle<int> viewport)
{
    begin(captureImage, viewport, false);
}

void SyncSend::begin(const Image& captureImage, Rectangle<int> viewport, bool starting)
{
    const auto identity = m_host.getSyncIdentity();
    m_sessionId = identity.session.toStdString();
    m_socketId = identity.socket;
    m_markupActive = false;
    m_captureImage = captureImage;
    m_width = captureImage.isNull() ? 0 : captureImage.getWidth();
    m_height = captureImage.isNull() ? 0 : captureImage.getHeight();
    try
    {
        m_backBuffer = captureImage.isNull() ? Image() : Image(Image::ARGB, m_width, m_height, true);
    }
    catch (const std::bad_alloc&)
    {
        logAllocationFailure("Not enough memory to create Sync buffer");
        m_backBuffer = Image();
    }
    // Transparent black everywhere but the last pixel, which contrasts with the capture's: the
    // first frame then sends every block of a picture, and at least the last block of any.
    if (starting && m_backBuffer.isValid())
        m_backBuffer.setPixelAt(m_width - 1, m_height - 1,
                                m_captureImage.getPixelAt(m_width - 1, m_height - 1).contrasting(1.0f));
    buildGrids();
    m_sending = true;
    m_sync.startThread();
    m_sync.startTimer(Sync::tickIntervalMs);

    auto payload = geometry(viewport);
    if (starting)
    {
        if (m_syncFlags == SYNC_DOCUMENT)
            payload["offsety"] = (double) m_pageTop;
        payload["platform"] = SystemStats::getOperatingSystemName().toStdString();
        payload["message"] = std::string();
    }
    m_host.sendMessage(starting ? "StartSync" : "Resize", payload, Sync::channel);
}

void SyncSend::closeServer(bool notify)
{
    m_sync.stopTimer("SyncSend::closeServer");
    m_sync.stopThread(Sync::stopWaitMs);
    if (notify)
    {
        JsonObject none;
        m_host.sendMessage("StopSync", none, Sync::channel);
    }
    m_sending = false;
    m_markupActive = false;
    m_width = m_height = 0;
    m_captureBlocks.clear();
    m_backBlocks.clear();
    m_blockPixels.clear();
    m_inStep.clear();
    m_captureImage = Image();
    m_backBuffer = Image();
}

void SyncSend::invalidateBackBuffer()
{
    if (m_backBuffer.isValid())
        m_backBuffer.clear(m_backBuffer.getBounds());
    m_backCleared = true;
}

bool SyncSend::runFrame(WorkerCrew& crew, int threshold)
{
    m_touched.assign(m_inStep.size(), 0);
    const bool told = m_host.captureFrame(m_touched);
    const auto count = std::min(m_captureBlocks.size(), m_backBlocks.size());
    if (count == 0)
        return true;
    // The last frame's coding is over: the blocks' counters are the sync thread's to read. A block
    // the capture left alone that was in step with the back buffer still is, unless the back
    // buffer was cleared since; only the others are compared.
    const bool backCleared = m_backCleared.exchange(false);
    m_settled.assign(m_blockPixels.size(), 0);
    if (told && !backCleared && m_touched.size() == m_inStep.size() && m_inStep.size() == m_blockPixels.size())
        for (size_t i = 0; i < m_settled.size(); ++i)
            m_settled[i] = m_inStep[i] != 0 && m_touched[i] == 0 ? 1 : 0;
    findChangedBlocks(m_blockPixels, m_changed, &m_settled);
    // A changed block is in step again once it is coded and copied back.
    for (size_t i = 0; i < m_inStep.size(); ++i)
        m_inStep[i] = m_changed[i] != 0 ? 0 : 1;
    // Only the blocks to code go to the crew: a still block's count of frames is kept here, so a
    // frame that codes little wakes few threads.
    std::vector<FrameWork::Block> blocks;
    blocks.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        auto& rounds = m_captureBlocks[i]->unchangedRounds;
        if (m_changed[i] != 0)
            blocks.push_back({ i, true });
        else if (rounds >= 0 && ++rounds > threshold)
            blocks.push_back({ i, false });
    }
    if (!blocks.empty())
    {
        auto work = std::make_shared<FrameWork>(std::move(blocks));
        // This thread codes too, from the first block on, so the frame does not wait for a crew
        // thread to wake before it starts; the crew takes the rest as they come.
        const auto helpers = std::min((int) work->blocks.size() - 1, crew.getNumThreads());
        for (int i = 0; i < helpers; ++i)
            crew.add([this, work] { CompressBlock::runAll(*this, *work); });
        const auto stop = [&]
        {
            work->cancelled = true;
            crew.removeAll(true, Sync::stopWaitMs / 2);
            return false;
        };
        while (const auto* block = work->take())
        {
            if (m_sync.threadShouldExit())
                return stop();
            CompressBlock::codeOne(*this, *block);
            work->finished();
        }
        // Waits on the blocks taken by the crew, not by polling, and looks at the stop request
        // between slices.
        while (!work->done.wait(20))
            if (m_sync.threadShouldExit())
                return stop();
    }
    JsonObject payload;
    payload["socket"] = m_socketId.toStdString();
    m_host.sendMessage("FrameComplete", payload, Sync::channel);
    return true;
}

void SyncSend::runLoop()
{
    // One coder per processor the process may run on: this thread codes along with the crew's.
    WorkerCrew crew(jmax(1, platform::usableCpuCount() - 1), Thread::Priority::low);
    const int threshold = readThreshold();
    for (;;)
    {
        if (m_sync.threadShouldExit())
        {
            debugLog("SyncSend::runLoop: thread exiting - received a stop signal");
            break;
        }
        m_threadAwake = false;
        m_sync.wait(Sync::stopWaitMs);
        m_threadAwake = true;
        if (m_sync.threadShouldExit())
        {
            debugLog("SyncSend::runLoop: thread exiting after waking from sleep");
            break;
        }
        if (!runFrame(crew, threshold))
            break;
    }
    crew.removeAll(true, Sync::stopWaitMs / 2);
}
} // namespace tavesk
