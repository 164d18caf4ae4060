#pragma once

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <vector>

namespace tavesk::framework
{
/** A few pictures of one size and format, reused for a stream of frames: the next picture is one
    that no other Image refers to any more, else a new one. Frames at video rates would otherwise
    allocate and fault in a picture each (300 KB at 320x240), which under a sanitizer's allocator
    is a map and an unmap of its own every time.

    One thread takes pictures from a pool; the pictures it hands on may be read and dropped on
    any thread, and a picture still referred to elsewhere is never given out again. */
class ImagePool
{
public:
    explicit ImagePool(size_t capacity = 3) : m_capacity(capacity) {}

    // Its pixels are whatever the picture held before: the caller writes every one.
    Image next(Image::PixelFormat format, int width, int height)
    {
        for (auto& image : m_images)
            if (image.getFormat() == format && image.getWidth() == width && image.getHeight() == height
                && image.getReferenceCount() == 1)
                return image;

        Image fresh(format, width, height, false);
        // Another size or format ends the pictures of the old one.
        if (!m_images.empty()
            && (m_images.front().getWidth() != width || m_images.front().getHeight() != height
                || m_images.front().getFormat() != format))
            m_images.clear();
        if (m_images.size() < m_capacity)
            m_images.push_back(fresh);
        return fresh;
    }

private:
    const size_t m_capacity;
    std::vector<Image> m_images;
};

/** A copy of source's pixels in kept, reusing kept's own pixels when nothing else refers to them
    and they are of source's size and format; a null source makes kept null. */
inline void copyImageInto(Image& kept, const Image& source)
{
    if (!source.isValid())
    {
        kept = Image();
        return;
    }
    if (!kept.isValid() || kept.getReferenceCount() != 1 || kept.getFormat() != source.getFormat()
        || kept.getBounds() != source.getBounds())
    {
        kept = source.createCopy();
        return;
    }
    const Image::BitmapData from(source, Image::BitmapData::readOnly);
    Image::BitmapData to(kept, Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) from.width * (size_t) from.pixelStride;
    for (int row = 0; row < from.height; ++row)
        memcpy(to.getLinePointer(row), from.getLinePointer(row), rowBytes);
}
} // namespace tavesk::framework
