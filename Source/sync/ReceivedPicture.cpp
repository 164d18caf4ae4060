#include "sync/ReceivedPicture.h"

#include <cstring>

namespace tavesk
{
namespace
{
// Rows of an area from one set of 32-bit pixels into another; both hold the area.
void copyRows(const uint8* from, int fromStride, Point<int> fromOrigin, uint8* to, int toStride, Point<int> toOrigin,
              Rectangle<int> size)
{
    const auto bytes = (size_t) size.getWidth() * 4;
    for (int row = 0; row < size.getHeight(); ++row)
        std::memcpy(to + (size_t) (toOrigin.y + row) * (size_t) toStride + (size_t) toOrigin.x * 4,
                    from + (size_t) (fromOrigin.y + row) * (size_t) fromStride + (size_t) fromOrigin.x * 4, bytes);
}
} // namespace

// Holds the locks of the bands that rows top to bottom (exclusive) lie in, taken in the order of
// the locks so that two holders never wait for each other.
class ReceivedPicture::BandsLocked
{
public:
    BandsLocked(const ReceivedPicture& owner, int top, int bottom) : m_owner(owner)
    {
        if (bottom - top >= bandRows * bandLocks)
            m_held = (1u << bandLocks) - 1;
        else
            for (int band = top / bandRows; band <= (bottom - 1) / bandRows; ++band)
                m_held |= 1u << (band % bandLocks);
        for (int i = 0; i < bandLocks; ++i)
            if ((m_held & (1u << i)) != 0)
                m_owner.m_bands[i].enter();
    }

    ~BandsLocked()
    {
        for (int i = bandLocks; --i >= 0;)
            if ((m_held & (1u << i)) != 0)
                m_owner.m_bands[i].exit();
    }

private:
    const ReceivedPicture& m_owner;
    uint32 m_held = 0;

    JUCE_DECLARE_NON_COPYABLE(BandsLocked)
};

void ReceivedPicture::reset(int width, int height)
{
    Image picture;
    uint8* pixels = nullptr;
    int lineStride = 0;
    if (width > 0 && height > 0)
    {
        picture = Image(Image::ARGB, width, height, true, SoftwareImageType());
        const Image::BitmapData data(picture, Image::BitmapData::readWrite);
        pixels = data.data;
        lineStride = data.lineStride;
    }
    {
        const SpinLock::ScopedLockType lock(m_lock);
        std::swap(m_picture, picture);
        m_pixels = pixels;
        m_lineStride = lineStride;
        ++m_resets;
        m_dirty = {};
        m_fresh.clear();
        m_copied.clear();
        m_painted.clear();
    }
    // The picture replaced is let go here, outside the lock; a copy still writing holds its own.
}

void ReceivedPicture::clear()
{
    reset(0, 0);
}

ReceivedPicture::Target ReceivedPicture::target() const
{
    const SpinLock::ScopedLockType lock(m_lock);
    return { m_picture, m_pixels, m_lineStride, m_resets };
}

void ReceivedPicture::copyBlock(Rectangle<int> area, const Image::BitmapData& pixels)
{
    if (pixels.data == nullptr || pixels.pixelStride != 4)
        return;
    const auto into = target();
    // The decoded pixels bound what is read, the picture what is written.
    const auto inside = area.withSize(jmin(area.getWidth(), pixels.width), jmin(area.getHeight(), pixels.height))
                            .getIntersection(into.picture.getBounds());
    if (inside.isEmpty() || into.pixels == nullptr)
        return;
    const BandsLocked bands(*this, inside.getY(), inside.getBottom());
    copyRows(pixels.data, pixels.lineStride, inside.getPosition() - area.getPosition(), into.pixels, into.lineStride,
             inside.getPosition(), inside);
    // Counted while the bands are still held, so a hand-over that finds the block reads it whole.
    const SpinLock::ScopedLockType lock(m_lock);
    if (into.resets != m_resets)
        return;
    m_dirty = m_dirty.isEmpty() ? inside : m_dirty.getUnion(inside);
    m_fresh.add(inside);
    m_copied.add(inside);
}

Rectangle<int> ReceivedPicture::handOver(Image& shown)
{
    Target from;
    Rectangle<int> dirty;
    RectangleList<int> fresh;
    {
        const SpinLock::ScopedLockType lock(m_lock);
        from = { m_picture, m_pixels, m_lineStride, m_resets };
        dirty = m_dirty;
        m_dirty = {};
        fresh.swapWith(m_fresh);
    }
    if (fresh.isEmpty() || from.pixels == nullptr || !shown.isValid() || shown.getBounds() != from.picture.getBounds())
        return dirty;
    const Image::BitmapData to(shown, Image::BitmapData::writeOnly);
    if (to.pixelStride != 4)
        return dirty;
    // Band by band, each under its own lock, so copies into the other bands go on meanwhile.
    const auto bounds = fresh.getBounds();
    for (int top = bounds.getY() - bounds.getY() % bandRows; top < bounds.getBottom(); top += bandRows)
    {
        RectangleList<int> band(fresh);
        band.clipTo(Rectangle<int>(bounds.getX(), top, bounds.getWidth(), bandRows));
        if (band.isEmpty())
            continue;
        const BandsLocked locked(*this, top, top + bandRows);
        for (const auto& area : band)
            copyRows(from.pixels, from.lineStride, area.getPosition(), to.data, to.lineStride, area.getPosition(),
                     area);
    }
    return dirty;
}

Rectangle<int> ReceivedPicture::getDirtyRect() const
{
    const SpinLock::ScopedLockType lock(m_lock);
    return m_dirty;
}

bool ReceivedPicture::addPainted(Rectangle<int> area)
{
    const SpinLock::ScopedLockType lock(m_lock);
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
    const auto from = target();
    if (!from.picture.isValid())
        return {};
    const BandsLocked bands(*this, 0, from.picture.getHeight());
    return from.picture.createCopy();
}

bool ReceivedPicture::hasPicture() const
{
    const SpinLock::ScopedLockType lock(m_lock);
    return m_picture.isValid();
}

Rectangle<int> ReceivedPicture::getBounds() const
{
    const SpinLock::ScopedLockType lock(m_lock);
    return m_picture.getBounds();
}
} // namespace tavesk
