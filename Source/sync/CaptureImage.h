#pragma once

#include "platform/ScreenCapture.h"

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <vector>

namespace tavesk
{
/** Scales a captured picture into the whole of a 32-bit image by area averaging (each target pixel
    the mean of the source area it covers, partial pixels weighted by the part covered), and sets
    every alpha byte to 0xFF. Any sizes of at least one pixel. */
void scaleAreaAverage(const platform::RawPicture& from, Image::BitmapData& to);

/** Copies a captured picture of the target's size into it with every alpha byte 0xFF, and sets
    touched[i] for each block i of the target's block grid (syncBlockGrid: 128-pixel blocks, row
    after row) whose pixels that changed; the other entries are left as they are (touched grows
    to an entry per block when it is shorter). A block's line that is already equal is only read, not written. */
void copyOpaqueMarkingBlocks(const platform::RawPicture& from, Image::BitmapData& to, std::vector<uint8>& touched);

/** The sharing side's capture image: the picture of the shared area that the sharing engine cuts
    into blocks, and the screen capture behind it.

    captureScreen grabs the area on the message thread into the capture's own picture (the screen
    at its own size); copyMagnifierImage, on the sync thread before each frame, brings the newest
    picture into the image, scaled down when the image is smaller than the area (a display scale
    above 1), with every alpha byte 0xFF. The picture is handed over under a lock, so a capture on
    the message thread never writes into the image while the engine's jobs read it, whatever the
    sync thread is doing. A failed capture leaves the image as it was.

    Made, captured and destroyed on the message thread; the image stays transparent black until the
    first picture is copied in. */
class CaptureImage
{
public:
    /** With a screen cast, the pictures are the cast's frames (platform::ScreenCapture); the cast
        outlives the image. */
    CaptureImage(int width, int height, platform::ScreenCast* cast = nullptr);

    /** Captures from that cast from now on, or from the X server again with null. */
    void setScreenCast(platform::ScreenCast* cast);

    /** The engine's picture (ARGB, the size given at construction). */
    const Image& getImage() const noexcept { return m_image; }

    /** Captures the area (screen pixels) leaving out the windows above windowsToShare and those of
        alwaysExclude; forceGdi hides the program's own excluded windows for the moment instead of
        composing (platform::ScreenCapture). false when nothing new was captured. */
    bool captureScreen(Rectangle<int> area, const Array<void*>& windowsToShare, const Array<void*>& alwaysExclude,
                       bool forceGdi);
    /** Copies the newest captured picture into the image; nothing when none came since the last
        copy. With touched (an entry per block of the image's grid, syncBlockGrid), sets the
        entries of the blocks whose pixels changed and leaves the others; a scaled picture marks
        every block. Sync thread, or any thread while the sync thread is stopped. */
    void copyMagnifierImage(std::vector<uint8>* touched = nullptr);
    /** The last captured picture as the server gave it (4 bytes a pixel, alpha of no meaning);
        null before the first capture. Message thread; valid until the next capture. */
    const uint8* getRawImageData(int& width, int& height, int& lineStride, int& pixelStride,
                                 Image::PixelFormat& format) const;

private:
    platform::ScreenCapture m_capture;
    // A good picture waits in the capture's memory. A failed capture clears it, since it may have
    // written over that memory: the image then keeps the picture it has.
    bool m_fresh = false;
    CriticalSection m_lock;
    Image m_image;

    JUCE_DECLARE_NON_COPYABLE(CaptureImage)
};
} // namespace tavesk
