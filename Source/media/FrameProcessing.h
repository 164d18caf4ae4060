#pragma once

// Smoothing, scaling and colour conversion of camera frames through OpenCV's image processing,
// which lives in a module of its own (libtavesk-imaging.so, beside the program). Linked into the
// program, OpenCV's core and image processing with the maths and threading libraries behind them
// would be loaded and relocated at every start; the module is loaded when a frame is first
// processed instead. No JUCE and no OpenCV here: the program sees pixels it owns and plain numbers.
#include <cstddef>

namespace tavesk
{
/** 8-bit pixels that the caller owns: height rows of width pixels of channels bytes each, the
    rows stride bytes apart. */
struct FramePixels
{
    unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    int channels = 0;
};

/** A part of a frame, in pixels. */
struct FrameArea
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/** The edge-preserving smoothing of a camera frame (a bilateral filter over diameter pixels);
    none when diameter is not above 0. */
struct FrameSmoothing
{
    int diameter = 0;
    double colourSigma = 0.0;
    double spaceSigma = 0.0;
};

/** The processing the module offers. Any thread, several at once: each thread keeps its own
    working buffers inside the module, so a stream of frames on one thread reuses them. */
class FrameProcessing
{
public:
    /** The 3-channel frame smoothed, then the area of it scaled to picture's size by area
        interpolation (taken as it is when it already has that size), written into picture's 4
        channels in the same channel order with the fourth at 255. */
    virtual void makePicture(const FramePixels& frame, const FrameSmoothing& smoothing, const FrameArea& area,
                             const FramePixels& picture) const = 0;

    /** The 3- or 4-channel pixels, of even width and height, as I420 planes one after the other
        in planes (luma width x height, then each chroma plane half as wide and half as high), the
        first channel read as red. */
    virtual void toI420(const FramePixels& pixels, unsigned char* planes) const = 0;

protected:
    ~FrameProcessing() = default;
};

/** The module's one export: its processing, which lives as long as the process. */
using GetFrameProcessing = const FrameProcessing* (*) ();
inline constexpr const char* getFrameProcessingSymbol = "tavesk_frame_processing";

/** The module's processing, loaded on the first call (beside the program, else where the build put
    it); null, logged once, when it cannot be loaded. Any thread. */
const FrameProcessing* frameProcessing();
} // namespace tavesk
