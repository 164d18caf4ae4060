/*
 * Captures a screen area and brings the picture into an opaque image whose size stays as
 * constructed. The work is in two steps under one lock: captureScreen fetches a picture and flags
 * it as fresh, then copyMagnifierImage uses up that flag and moves the pixels into the image. A
 * picture of the image's own size is copied block by block, noting which blocks changed; one of
 * another size is scaled by area averaging, and all existing block marks are set.
 */
#include "sync/CaptureImage.h"

#include "sync/SyncWire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavesk
{
namespace
{
// For each target pixel along one axis, the source pixels it covers and how much of each.
struct Span
{
    int first = 0;
    std::vector<float> weights;
};

// Both sizes must be above zero. The weights of a span add up to about 1, so flat colour keeps its
// value. From 5 pixels to 2 the step is 2.5: target 0 takes pixels 0 to 2 at 0.4, 0.4, 0.2, and
// target 1 takes pixels 2 to 4 at 0.2, 0.4, 0.4. When enlarging from 2 to 4, each target pixel has
// one source pixel at weight 1.
std::vector<Span> spansFor(int sourceSize, int targetSize)
{
    std::vector<Span> spans((size_t) targetSize);
    const double step = (double) sourceSize / (double) targetSize;
    for (int i = 0; i < targetSize; ++i)
    {
        const double start = i * step, end = jmin((double) sourceSize, (i + 1) * step);
        auto& span = spans[(size_t) i];
        // The limit keeps the index inside the source even if rounding carries start up to the
        // edge.
        span.first = jlimit(0, sourceSize - 1, (int) std::floor(start));
        for (int s = span.first; s < sourceSize && s < end; ++s)
            span.weights.push_back((float) ((jmin(end, s + 1.0) - jmax(start, (double) s)) / (end - start)));
    }
    return spans;
}

constexpr uint32 opaque = 0xff000000u;
} // namespace

// Averaging along one axis and then the other gives the same result as weighting whole rectangles,
// with far fewer reads when shrinking. The values stay floats between the passes, so rounding
// happens once.
void scaleAreaAverage(const platform::RawPicture& from, Image::BitmapData& to)
{
    if (!from.isValid() || to.width <= 0 || to.height <= 0)
        return;
    const auto columns = spansFor(from.width, to.width);
    const auto rows = spansFor(from.height, to.height);
    // Rows first: each source row is averaged across into three channels of floats.
    std::vector<float> across((size_t) to.width * 3 * (size_t) from.height);
    for (int y = 0; y < from.height; ++y)
    {
        const uint8* source = from.pixels + (size_t) y * (size_t) from.lineStride;
        float* out = across.data() + (size_t) y * (size_t) to.width * 3;
        for (int x = 0; x < to.width; ++x)
        {
            const auto& span = columns[(size_t) x];
            float b = 0, g = 0, r = 0;
            for (size_t k = 0; k < span.weights.size(); ++k)
            {
                const uint8* p = source + (size_t) (span.first + (int) k) * 4;
                b += span.weights[k] * p[0];
                g += span.weights[k] * p[1];
                r += span.weights[k] * p[2];
            }
            out[x * 3] = b;
            out[x * 3 + 1] = g;
            out[x * 3 + 2] = r;
        }
    }
    for (int y = 0; y < to.height; ++y)
    {
        const auto& span = rows[(size_t) y];
        auto* target = reinterpret_cast<uint32*>(to.getLinePointer(y));
        for (int x = 0; x < to.width; ++x)
        {
            float b = 0, g = 0, r = 0;
            for (size_t k = 0; k < span.weights.size(); ++k)
            {
                const float* p = across.data() + ((size_t) (span.first + (int) k) * (size_t) to.width + (size_t) x) * 3;
                b += span.weights[k] * p[0];
                g += span.weights[k] * p[1];
                r += span.weights[k] * p[2];
            }
            // Clamping keeps a rounding excess from spilling into the neighbouring channel's bits.
            const auto channel = [](float v) { return (uint32) jlimit(0, 255, (int) std::lround(v)); };
            target[x] = opaque | (channel(r) << 16) | (channel(g) << 8) | channel(b);
        }
    }
}

// Copies only the area both pictures have in common. Marks are set but never cleared here, so they
// add up over several calls until the owner of the list resets them.
void copyOpaqueMarkingBlocks(const platform::RawPicture& from, Image::BitmapData& to, std::vector<uint8>& touched)
{
    // The sizes in locals: read through the bitmap, every store into a line could change them as
    // far as the compiler knows, which kept the loops from being vectorised.
    const int width = jmin(from.width, to.width), height = jmin(from.height, to.height);
    // Rounded up, so a partial block at the right edge has its own mark. The marks lie row by row
    // with this many to a row.
    const int columns = (to.width + syncBlockSize - 1) / syncBlockSize;
    if (!from.isValid() || width <= 0 || height <= 0)
        return;
    const auto blocks = (size_t) columns * (size_t) ((to.height + syncBlockSize - 1) / syncBlockSize);
    if (touched.size() < blocks)
        touched.resize(blocks, 0);
    for (int y = 0; y < height; ++y)
    {
        const auto* source = reinterpret_cast<const uint32*>(from.pixels + (size_t) y * (size_t) from.lineStride);
        auto* line = reinterpret_cast<uint32*>(to.getLinePointer(y));
        uint8* marks = touched.data() + (size_t) (y / syncBlockSize) * (size_t) columns;
        // A block's stretch of the line is compared first and written only when it differs: most
        // of a screen stays as it was from one frame to the next, and its memory then stays clean.
        for (int left = 0, block = 0; left < width; left += syncBlockSize, ++block)
        {
            const int right = jmin(width, left + syncBlockSize);
            // Gathers the differing bits of the whole stretch and stays 0 only if every pixel
            // matches. The source's alpha is forced to opaque first, as the stored line has it so;
            // otherwise unchanged pixels could count as different.
            uint32 differs = 0;
            for (int x = left; x < right; ++x)
                differs |= (source[x] | opaque) ^ line[x];
            if (differs == 0)
                continue;
            for (int x = left; x < right; ++x)
                line[x] = source[x] | opaque;
            marks[block] = 1;
        }
    }
}

// The image starts out transparent, so on the first copy even black pixels differ and their blocks
// are marked. A size below 1 becomes 1.
CaptureImage::CaptureImage(int width, int height, platform::ScreenCast* cast)
    : m_image(Image::ARGB, jmax(1, width), jmax(1, height), true, SoftwareImageType())
{
    m_capture.setScreenCast(cast);
}

void CaptureImage::setScreenCast(platform::ScreenCast* cast)
{
    const ScopedLock lock(m_lock);
    m_capture.setScreenCast(cast);
}

bool CaptureImage::captureScreen(Rectangle<int> area, const Array<void*>& windowsToShare,
                                 const Array<void*>& alwaysExclude, bool forceGdi)
{
    const std::vector<void*> share(windowsToShare.begin(), windowsToShare.end());
    const std::vector<void*> exclude(alwaysExclude.begin(), alwaysExclude.end());
    const ScopedLock lock(m_lock);
    // A failed capture also clears the flag, so the next copy leaves the image with its last
    // picture.
    m_fresh = m_capture.capture(area, share, exclude, forceGdi);
    return m_fresh;
}

// Does nothing when no new capture has succeeded since the last copy. The lock is held throughout
// because picture refers to the capture's own pixels, which another capture could replace.
void CaptureImage::copyMagnifierImage(std::vector<uint8>* touched)
{
    const ScopedLock lock(m_lock);
    const auto& picture = m_capture.picture();
    if (!m_fresh || !picture.isValid())
        return;
    m_fresh = false;
    // Read as well: a line already equal is not written.
    Image::BitmapData target(m_image, Image::BitmapData::readWrite);
    if (picture.width != target.width || picture.height != target.height)
    {
        scaleAreaAverage(picture, target);
        // Only entries already in the list are set; this path does not grow it.
        if (touched != nullptr)
            std::fill(touched->begin(), touched->end(), (uint8) 1);
        return;
    }
    std::vector<uint8> ignored;
    copyOpaqueMarkingBlocks(picture, target, touched != nullptr ? *touched : ignored);
}

// Gives the picture at its captured size, straight from the capture rather than from the scaled
// image. Pixels are 4 bytes apart though the format is RGB: the fourth byte is not offered as
// alpha.
const uint8* CaptureImage::getRawImageData(int& width, int& height, int& lineStride, int& pixelStride,
                                           Image::PixelFormat& format) const
{
    const auto& picture = m_capture.picture();
    width = picture.width;
    height = picture.height;
    lineStride = picture.lineStride;
    pixelStride = 4;
    format = Image::RGB;
    return picture.pixels;
}
} // namespace tavesk
