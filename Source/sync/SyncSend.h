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

/** Codes one block of 32-bit pixels (bytes B, G, R, A) as lossy WebP: the library's "text" preset
    at the quality, method 0, no alpha. On success *out receives the data, which the caller frees
    with WebPFree, and its size is returned; on failure 0 and *out is left alone. Any thread. */
size_t encodeBlockWebP(const uint8_t* pixels, int width, int height, int lineStride, float quality, uint8_t** out);

/** One block of pixels in two pictures of one format: its first line in each, their line strides
    and its size. */
struct BlockPixels
{
    const uint8* a = nullptr;
    int aLineStride = 0;
    const uint8* b = nullptr;
    int bLineStride = 0;
    int width = 0, height = 0, pixelStride = 0;
};

/** Sets changed[i] (resized to the blocks) to whether the bytes of blocks[i] differ between the two
    pictures; with settled, a block whose entry there is set counts as unchanged unread. Blocks that lie side by side on the same lines of both pictures are compared a line of
    their run at a time, block by block only on a line that differs, and a block found changed is
    not read further: compared block by block, every line of a block would start a read of its own,
    a picture's stride from the last. */
void findChangedBlocks(const std::vector<BlockPixels>& blocks, std::vector<uint8>& changed,
                       const std::vector<uint8>* settled = nullptr);

/** The sharing side of a screen sync. It keeps the capture image that its host fills
    (SyncHost::captureFrame) and a back buffer with the state of the picture the viewers were last sent, both
    cut into the same grid of 128-pixel blocks. Each frame finds the changed blocks on the sync
    thread, which then codes them together with a crew of low-priority threads, one per further
    processor: a changed block goes out at once at the low quality, a
    block unchanged for HIGHRESTHRESHOLD frames once more at the high quality; every frame ends
    with "FrameComplete".

    Threads: start, resize, close and invalidateBackBuffer on the message thread; the frame loop on
    the sync thread, which alone makes, feeds and drains the crew. Whoever codes a block reads only
    its capture block and writes only its back block, that block's counter and its m_inStep entry. The capture image is written
    only while the sync thread sleeps (m_threadAwake clear), and the grids change only with the
    thread stopped. A block whose coding fails is not sent and its back block stays as it was, so
    the next frame tries it again. Allocation failures are logged and the share goes on without
    the block. The sync thread and timer are those of the sync that holds the engine. */
class SyncSend
{
public:
    SyncSend(Sync& sync, SyncHost& host);
    ~SyncSend();

    bool isSending() const noexcept { return m_sending; }
    int getSyncType() const noexcept { return m_syncFlags; }
    bool isThreadAwake() const noexcept { return m_threadAwake; }
    bool isMarkupActive() const noexcept { return m_markupActive; }
    void setMarkupActive(bool active) noexcept { m_markupActive = active; }

    /** Starts sharing the capture image: builds the back buffer and the grids, starts the sync
        thread and the sync timer and sends "StartSync" with the viewport. The image is shared with
        the caller, who keeps filling it through captureFrame. A shared page (SYNC_DOCUMENT) names
        pageTop, the height of the window's band above the page, as its top. */
    void startSync(int flags, const Image& captureImage, Rectangle<int> viewport, float pageTop = 0.0f);
    /** Starts again on a capture of a new size after closeServer(false); the sync type stays and
        the viewers are sent "Resize". */
    void resizeSync(const Image& captureImage, Rectangle<int> viewport);
    /** Ends sharing: stops the timer and the thread (within stopWaitMs, also in the middle of a
        frame) and, when notify is set, sends "StopSync". */
    void closeServer(bool notify);
    /** Makes every block differ from the picture the viewers hold, so the next frame sends all. */
    void invalidateBackBuffer();

    /** The sync thread's body while sharing. */
    void runLoop();

    /** What codes a block; tests put a failing or recording one in. Set before a share starts. */
    using BlockEncoder = size_t (*)(const uint8_t* pixels, int width, int height, int lineStride, float quality,
                                    uint8_t** out);
    void setBlockEncoder(BlockEncoder encoder) noexcept { m_encoder = encoder; }

    /** One frame as the loop runs it, on the calling thread with the given crew: capture, the
        blocks coded, the wait for them all, "FrameComplete". false when it was cut short because the
        thread was told to exit. Used by the loop and by tests that step frames by hand. */
    bool runFrame(WorkerCrew& crew, int threshold);

    int getCaptureBlockCount() const noexcept { return (int) m_captureBlocks.size(); }

    /** The settings the frame loop reads once. */
    static int readThreshold();

private:
    Sync& m_sync;
    SyncHost& m_host;
    float m_highQuality = 75.0f;
    float m_lowQuality = 0.0f;
    Image m_captureImage;

    struct CaptureBlock;
    class CompressBlock;

    void begin(const Image& captureImage, Rectangle<int> viewport, bool starting);
    void buildGrids();
    JsonObject geometry(Rectangle<int> viewport) const;

    std::atomic<bool> m_sending { false };
    int m_width = 0, m_height = 0;
    std::atomic<bool> m_threadAwake { false };
    int m_syncFlags = 0;
    float m_pageTop = 0.0f;
    std::atomic<bool> m_markupActive { false };
    Image m_backBuffer;
    std::vector<std::unique_ptr<CaptureBlock>> m_backBlocks, m_captureBlocks;
    // Entry i: capture block i against back block i; which of them changed in this frame.
    std::vector<BlockPixels> m_blockPixels;
    std::vector<uint8> m_changed;
    // Entry i: block i of the capture was equal to its back block when the last frame ended (a
    // changed block once it is coded and copied back). With the capture's word on which blocks
    // it touched since, only the others need comparing. Empty when the lists skip a block of the
    // grid, whose indices the capture's word follows.
    std::vector<uint8> m_inStep;
    std::vector<uint8> m_touched, m_settled;
    // Set by invalidateBackBuffer: the back buffer no longer holds what m_inStep says.
    std::atomic<bool> m_backCleared { false };
    BlockEncoder m_encoder;
    // Copies made on the message thread when a share starts, read by the coders.
    std::string m_sessionId;
    String m_socketId;

    JUCE_DECLARE_NON_COPYABLE(SyncSend)
};
} // namespace tavesk
