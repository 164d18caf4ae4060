#include "sync/ReceivedPicture.h"

#include <cstring>

namespace tavesk
{
namespace
{
// Rows of the area from one picture into another of the same layout; both hold the area.
void copyRows(const Image::BitmapData& from, Point<int> fromOrigin, const Image::BitmapData& to, Point<int> toOrigin,
              Rectangle<int> size)
{
    const auto bytes = (size_t) size.getWidth() * (size_t) to.pixelStride;
    for (int row = 0; row < size.getHeight(); ++row)
        std::memcpy(to.getPixelPointer(toOrigin.x, toOrigin.y + row),
                    from.getPixelPointer(fromOrigin.x, fromOrigin.y + row), bytes);
}
} // namespace

void ReceivedPicture::reset(int width, int height)
{
    Image picture;
    if (width > 0 && height > 0)
        picture = Image(Image::ARGB, width, height, true, SoftwareImageType());
    const ScopedLock lock(m_lock);
    m_picture = picture;
    m_dirty = {};
    m_copied.clear();
    m_painted.clear();
}

void ReceivedPicture::clear()
{
    reset(0, 0);
}

void ReceivedPicture::copyBlock(Rectangle<int> area, const Image::BitmapData& pixels)
{
    if (pixels.data == nullptr || pixels.pixelStride != 4)
        return;
    const ScopedLock lock(m_lock);
    // The decoded pixels bound what is read, the picture what is written.
    const auto inside = area.withSize(jmin(area.getWidth(), pixels.width), jmin(area.getHeight(), pixels.height))
                            .getIntersection(m_picture.getBounds());
    if (inside.isEmpty())
        return;
    const Image::BitmapData into(m_picture, Image::BitmapData::writeOnly);
    copyRows(pixels, inside.getPosition() - area.getPosition(), into, inside.getPosition(), inside);
    m_dirty = m_dirty.isEmpty() ? inside : m_dirty.getUnion(inside);
    m_copied.add(inside);
}

Rectangle<int> ReceivedPicture::handOver(Image& shown)
{
    const ScopedLock lock(m_lock);
    const auto dirty = m_dirty;
    m_dirty = {};
    if (!dirty.isEmpty() && shown.isValid() && shown.getBounds() == m_picture.getBounds())
    {
        const Image::BitmapData from(m_picture, Image::BitmapData::readOnly);
        const Image::BitmapData to(shown, Image::BitmapData::writeOnly);
        if (from.pixelStride == to.pixelStride)
            copyRows(from, dirty.getPosition(), to, dirty.getPosition(), dirty);
    }
    return dirty;
}

Rectangle<int> ReceivedPicture::getDirtyRect() const
{
    const ScopedLock lock(m_lock);
    return m_dirty;
}

bool ReceivedPicture::addPainted(Rectangle<int> area)
{
    const ScopedLock lock(m_lock);
    if (!area.isEmpty())
    {
        RectangleList<int> blocks(m_copied);
        blocks.clipTo(area);
        m_painted.add(blocks);
        m_painted.consolidate();
        m_copied.subtract(area);
    }
    return m_picture.isValid() && m_painted.containsRectangle(m_picture.getBounds());
}

Image ReceivedPicture::copyOfPicture() const
{
    const ScopedLock lock(m_lock);
    return m_picture.isValid() ? m_picture.createCopy() : Image();
}

bool ReceivedPicture::hasPicture() const
{
    const ScopedLock lock(m_lock);
    return m_picture.isValid();
}

Rectangle<int> ReceivedPicture::getBounds() const
{
    const ScopedLock lock(m_lock);
    return m_picture.getBounds();
}
} // namespace tavesk
