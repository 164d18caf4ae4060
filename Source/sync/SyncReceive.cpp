/*
 * Turns a stream of block texts into updates of the host's picture. An announcement sets a flag
 * and wakes the sync thread, which asks for the grid's blocks with the versions held. Each answer
 * is matched to a grid entry on the message thread, queued as a decoding job, and ends in deliver,
 * which alone calls copyRegion. The grid has its own lock, while the generation and the suspended
 * flag, tested under the copy lock, decide whether a finished job may still copy. Starting must
 * come before resizing or receiving, which do nothing until then.
 */
#include "sync/SyncReceive.h"

#include "sync/Sync.h"

#include "core/DiagnosticLog.h"
#include "platform/SystemInfo.h"

#include <webp/decode.h>

namespace tavesk
{
namespace
{
// The largest WebP picture a block's text may carry, as the decode buffer bounds it.
constexpr unsigned maxWebPBytes = 262144;
} // namespace

void SyncReceive::decode(uint32_t generation, Rectangle<int> area, const std::string& data)
{
    try
    {
        // Four base64 characters give three bytes, and the extra 3 covers an incomplete last
        // group: 10 characters make room for 2 * 3 + 3 = 9 bytes.
        std::vector<char> webp(std::min<size_t>(maxWebPBytes, data.size() / 4 * 3 + 3));
        const auto n = base64Decode(webp.data(), (unsigned) webp.size(), data.data(), data.size());
        if (n == 0)
            return;
        const auto* bytes = reinterpret_cast<const uint8_t*>(webp.data());
        int width = 0, height = 0;
        // A picture of another size than its block would be read or written past its end.
        if (!WebPGetInfo(bytes, n, &width, &height) || width != area.getWidth() || height != area.getHeight())
            return;
        // Not cleared first, since a successful decode fills every pixel and a failed one never
        // reaches deliver.
        Image tile(Image::ARGB, width, height, false, SoftwareImageType());
        const Image::BitmapData pixels(tile, Image::BitmapData::writeOnly);
        if (WebPDecodeBGRAInto(bytes, n, pixels.data, pixels.size, pixels.lineStride) == nullptr)
            return;
        deliver(generation, area, pixels);
    }
    catch (const std::bad_alloc&)
    {
        writeLogLine("SyncReceive: Not enough memory to decode a Sync block");
    }
}

SyncReceive::SyncReceive(Sync& sync, SyncHost& host) : m_sync(sync), m_host(host) {}

SyncReceive::~SyncReceive()
{
    // The owner has stopped the jobs that would reach its host by now.
    stopDecoding();
}

void SyncReceive::stopDecoding()
{
    m_suspended = true;
    {
        // Taking the write side waits for copies already under way; the new generation keeps older
        // jobs out even if suspension is lifted later.
        const ScopedWriteLock lock(m_copyLock);
        ++m_generation;
    }
    m_sync.stopThread(Sync::stopWaitMs);
    if (m_decoders != nullptr)
        m_decoders->removeAll(true, Sync::stopWaitMs);
}

int SyncReceive::getBlockCount() const
{
    const ScopedLock lock(m_gridLock);
    return (int) m_viewBlocks.size();
}

int SyncReceive::maxPendingDecodes() const
{
    // With 10 blocks the floor of 64 applies; with 135 blocks the limit is 540, four full rounds
    // of answers.
    return std::max(64, 4 * getBlockCount());
}

void SyncReceive::buildGrid(const SyncParameters& parameters)
{
    // Built outside the lock and moved in whole, so the request walk sees either the old grid or
    // the new one. Version 0 lets the first block with a positive version in.
    std::vector<ViewBlock> grid;
    for (const auto& area : syncBlockGrid(parameters.width, parameters.height))
        grid.push_back({ area, 0 });
    const ScopedLock lock(m_gridLock);
    m_viewBlocks = std::move(grid);
}

void SyncReceive::markViewing()
{
    // Runs after the host has its new picture, because clearing the suspended flag lets deliver
    // copy again. An announcement still waiting is dropped here.
    m_imageWidth = m_params.width;
    m_imageHeight = m_params.height;
    m_receiving = true;
    m_suspended = false;
    m_threadAwake = false;
    m_frameAnnounced = false;
}

bool SyncReceive::startSync(const SyncParameters& parameters)
{
    if (!isAcceptableSyncGeometry(parameters))
    {
        debugLog("SyncReceive::startSync: geometry refused " + String(parameters.width) + "x"
                 + String(parameters.height));
        return false;
    }
    if (m_decoders == nullptr)
        m_decoders = std::make_unique<WorkerCrew>(platform::usableCpuCount(), Thread::Priority::normal);
    m_sessionId = m_host.getSyncIdentity().session.toStdString();
    m_params = parameters;
    buildGrid(parameters);
    {
        const ScopedWriteLock lock(m_copyLock);
        ++m_generation;
        m_host.startReceiving(parameters.flags, { 0, 0, parameters.width, parameters.height },
                              { parameters.offsetx, parameters.offsety, parameters.viewportw, parameters.viewporth });
    }
    // Must come before the thread starts: Sync::run picks its loop by receiveStarted() and would
    // return at once if it were still false.
    markViewing();
    m_sync.startThread();
    m_sync.startTimer(Sync::tickIntervalMs);
    return true;
}

bool SyncReceive::resizeSync(const SyncParameters& parameters)
{
    if (!m_receiving)
        return false;
    if (!isAcceptableSyncGeometry(parameters))
    {
        debugLog("SyncReceive::resizeSync: geometry refused " + String(parameters.width) + "x"
                 + String(parameters.height));
        return false;
    }
    // The platform given at the start outlives a resize; whatever the new parameters carry for it
    // is discarded.
    const auto platform = m_params.platform;
    m_params = parameters;
    m_params.platform = platform;
    buildGrid(parameters);
    {
        // Jobs made for the old picture must not write into the new one.
        const ScopedWriteLock lock(m_copyLock);
        ++m_generation;
        m_host.resizeClient({ 0, 0, parameters.width, parameters.height },
                            { parameters.offsetx, parameters.offsety, parameters.viewportw, parameters.viewporth });
    }
    markViewing();
    m_sync.startTimer(Sync::tickIntervalMs);
    return true;
}

void SyncReceive::StopSync()
{
    // A nested call, for instance from within the host's stopReceiving, returns here instead of
    // stopping twice.
    if (m_stopping.exchange(true))
        return;
    if (m_receiving)
    {
        m_suspended = true;
        m_sync.stopTimer("SyncReceive::StopSync");
        // The loop may clear m_receiving as it exits, which does not matter here because the test
        // above has already been passed.
        m_sync.stopThread(Sync::stopWaitMs);
        // A job that outlives this call finds a newer generation in deliver and copies nothing.
        m_decoders->removeAll(false, 0);
        {
            const ScopedWriteLock lock(m_copyLock);
            ++m_generation;
            m_host.stopReceiving();
        }
        {
            const ScopedLock lock(m_gridLock);
            m_viewBlocks.clear();
        }
        m_receiving = false;
        m_threadAwake = false;
        m_frameAnnounced = false;
        JsonObject none;
        m_host.sendMessage("SyncStopped", none, Sync::channel);
    }
    m_stopping = false;
}

void SyncReceive::runLoop()
{
    for (;;)
    {
        if (m_sync.threadShouldExit())
        {
            m_receiving = false;
            return;
        }
        m_threadAwake = false;
        // Ends on a notify or after 500 ms, so an announcement put back below is retried even if
        // nothing wakes the thread.
        m_sync.wait(Sync::stopWaitMs);
        m_threadAwake = true;
        if (m_sync.threadShouldExit())
        {
            debugLog("SyncReceive::runLoop: thread exiting after waking from sleep");
            return;
        }
        // The flag is cleared before the request, so a frame announced during the sending stays
        // set for another round. While suspended, the flag is not touched and the announcement
        // waits.
        if (!m_suspended && m_frameAnnounced.exchange(false) && !requestBlocks())
            m_frameAnnounced = true;
    }
}

bool SyncReceive::requestBlocks()
{
    if (getPendingDecodes() > 0)
        return false;
    // Texts are gathered under the lock and sent after it is released, so receiveBlockText does
    // not wait for the sends.
    std::vector<std::string> texts;
    {
        const ScopedLock lock(m_gridLock);
        texts.reserve(m_viewBlocks.size());
        for (const auto& block : m_viewBlocks)
            texts.push_back(getBlockText(m_sessionId, block.area.getX(), block.area.getY(), block.timestamp));
    }
    for (auto& text : texts)
        m_host.sendText("GetBlock", std::move(text), Sync::channel);
    return true;
}

void SyncReceive::nextFrame()
{
    // Set before the wake-up, so the woken thread finds it.
    m_frameAnnounced = true;
    m_sync.notify();
}

void SyncReceive::receiveBlock(const String& payload)
{
    receiveBlockText(std::string_view(payload.toRawUTF8(), payload.getNumBytesAsUTF8()));
}

void SyncReceive::receiveBlockText(std::string_view payload)
{
    if (!m_receiving || m_decoders == nullptr)
        return;
    const auto block = parseBlockReady(payload);
    if (!block)
        return;
    if (getPendingDecodes() >= maxPendingDecodes())
    {
        debugLog("SyncReceive::receiveBlock: decode queue full, block dropped");
        return;
    }
    Rectangle<int> area;
    {
        const ScopedLock lock(m_gridLock);
        const auto found =
            std::find_if(m_viewBlocks.begin(), m_viewBlocks.end(),
                         [&](const ViewBlock& b) { return b.area.getX() == block->x && b.area.getY() == block->y; });
        // The position must be the exact corner of a grid block. With version 7 held, 7 and 5 are
        // dropped and 8 goes on.
        if (found == m_viewBlocks.end() || found->timestamp >= block->version)
            return;
        // Recorded when queued rather than when copied, so a repeat arriving during the decoding
        // is dropped.
        found->timestamp = block->version;
        area = found->area;
    }
    // The text is copied because the payload is only a view, and the generation is read now so the
    // job stays tied to the current picture.
    m_decoders->add([this, generation = m_generation.load(), area, data = std::string(block->data)]
                    { decode(generation, area, data); });
}

void SyncReceive::deliver(uint32_t generation, Rectangle<int> area, const Image::BitmapData& pixels)
{
    // Shared by the copies, which go on side by side; whatever replaces the picture has it alone.
    const ScopedReadLock lock(m_copyLock);
    // Tested with the lock held through the copy, so the picture cannot be replaced in between. A
    // job made at generation 3 is dropped once a resize has made it 4.
    if (generation != m_generation || m_suspended)
        return;
    m_host.copyRegion(area, pixels);
}
} // namespace tavesk
