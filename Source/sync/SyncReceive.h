#pragma once

#include "sync/SyncHost.h"
#include "sync/SyncWire.h"
#include "sync/WorkerCrew.h"

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavesk
{
class Sync;

/** The viewing side of a screen sync. It keeps a grid of 128-pixel blocks over the shared picture,
    each with the version it holds. When the server announces a frame ("NextFrame") the sync
    thread asks for every block with "GetBlock"; each newer "BlockReady" is decoded on a crew of
    one thread per processor and handed to the host's copyRegion.

    Threads: start, resize, stop, receiveBlock and nextFrame on the message thread; the request
    loop on the sync thread; the decoding and copyRegion on the crew. The grid is behind one
    lock that the request walk and every change take. Each job carries the generation of the
    picture it was made for: a job from before a resize or a stop, or one that ends while viewing
    is suspended, copies nothing, and the copies run side by side under the read side of a lock
    whose write side stop and resize take while they replace the picture. Every size and
    position from the wire is checked first: a geometry outside isAcceptableSyncGeometry is
    ignored, and a decoded picture of another size than its block is dropped. The sync thread and timer are those of the sync that holds the
    engine. */
class SyncReceive
{
public:
    SyncReceive(Sync& sync, SyncHost& host);
    ~SyncReceive();

    /** Starts viewing; false (and nothing changes) when the geometry is not acceptable. */
    bool startSync(const SyncParameters& parameters);
    /** A new geometry while viewing; false (and nothing changes) when not viewing or not
        acceptable. */
    bool resizeSync(const SyncParameters& parameters);
    /** Ends viewing and tells the server "SyncStopped"; does nothing when not viewing. */
    void StopSync();

    /** The sync thread's body while viewing. */
    void runLoop();
    /** Sends "GetBlock" for every block, unless decoding jobs are still pending: the frame then
        stays announced and is asked for once they are done (false). Sync thread. */
    bool requestBlocks();
    /** A "BlockReady" text: a version newer than the held one is decoded; anything else is dropped. */
    void receiveBlock(const String& payload);
    /** The same for the text as it came off the connection. */
    void receiveBlockText(std::string_view payload);
    /** "NextFrame" while viewing: the sync thread is woken to ask for the blocks at once rather
        than on the next tick, which then paints what has come in meanwhile. */
    void nextFrame();

    int getBlockCount() const;
    bool receiveStarted() const noexcept { return m_receiving; }
    void setSuspended(bool suspended) noexcept { m_suspended = suspended; }
    bool isSuspended() const noexcept { return m_suspended; }
    String getPlatform() const { return m_params.platform; }
    const SyncParameters& getParameters() const noexcept { return m_params; }
    bool getReceiveFlushed() const noexcept { return m_flushed; }
    void setReceiveFlushed(bool flushed) noexcept { m_flushed = flushed; }
    bool isThreadAwake() const noexcept { return m_threadAwake; }
    bool isFrameAnnounced() const noexcept { return m_frameAnnounced; }
    /** Blocks waiting for or in decoding. */
    int getPendingDecodes() const { return m_decoders != nullptr ? m_decoders->getNumPending() : 0; }

    /** Most decoding jobs waiting at once; a "BlockReady" beyond is dropped unseen (its version is
        not kept), so an unasked flood cannot grow the queue without bound. */
    int maxPendingDecodes() const;

    /** Ends the sync thread and every decoding job without a word to the server, so that nothing
        reaches the host's view any more: for an owner that is being destroyed. */
    void stopDecoding();

private:
    // Decodes one block's text and hands its pixels to deliver; on a crew thread.
    void decode(uint32_t generation, Rectangle<int> area, const std::string& data);

    struct ViewBlock
    {
        Rectangle<int> area;
        int64_t timestamp = 0;
    };

    void buildGrid(const SyncParameters& parameters);
    void markViewing();
    // Called by a job with its decoded pixels; copies them unless the picture moved on meanwhile.
    void deliver(uint32_t generation, Rectangle<int> area, const Image::BitmapData& pixels);

    Sync& m_sync;
    SyncHost& m_host;
    SyncParameters m_params;
    int m_imageWidth = 0, m_imageHeight = 0;
    std::atomic<bool> m_receiving { false }, m_suspended { false }, m_stopping { false }, m_flushed { false },
        m_threadAwake { false }, m_frameAnnounced { false };
    mutable CriticalSection m_gridLock;
    std::vector<ViewBlock> m_viewBlocks;
    // Read by every copy, written by whatever replaces the picture under it.
    ReadWriteLock m_copyLock;
    std::atomic<uint32_t> m_generation { 0 };
    std::string m_sessionId;
    // Made at the first start and kept until the end.
    std::unique_ptr<WorkerCrew> m_decoders;

    JUCE_DECLARE_NON_COPYABLE(SyncReceive)
};
} // namespace tavesk
