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

// Holds the locks of the cells an area lies in, taken in the order of the locks so that two
// holders never wait for each other.
class ReceivedPicture::CellsLocked
{
public:
    CellsLocked(const ReceivedPicture& owner, Rectangle<int> area) : m_owner(owner)
    {
        const int left = area.getX() / cellSize, right = (area.getRight() - 1) / cellSize;
        const int top = area.getY() / cellSize, bottom = (area.getBottom() - 1) / cellSize;
        if ((right - left + 1) * (bottom - top + 1) >= cellLocks)
            m_held = ~uint64 {};
        else
            for (int row = top; row <= bottom; ++row)
                for (int column = left; column <= right; ++column)
                    m_held |= uint64 { 1 } << lockOf(column, row);
        for (int i = 0; i < cellLocks; ++i)
            if ((m_held & (uint64 { 1 } << i)) != 0)
                m_owner.m_cells[i].enter();
    }

    ~CellsLocked()
    {
        for (int i = cellLocks; --i >= 0;)
            if ((m_held & (uint64 { 1 } << i)) != 0)
                m_owner.m_cells[i].exit();
    }

    // Cells next to one another, in a row or in a column, never share a lock.
    static int lockOf(int column, int row) noexcept { return (column + row * 23) % cellLocks; }

private:
    const ReceivedPicture& m_owner;
    uint64 m_held = 0;

    JUCE_DECLARE_NON_COPYABLE(CellsLocked)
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
    const CellsLocked cells(*this, inside);
    copyRows(pixels.data, pixels.lineStride, inside.getPosition() - area.getPosition(), into.pixels, into.lineStride,
             inside.getPosition(), inside);
    // Counted while the cells are still held, so a hand-over that finds the block reads it whole.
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
    // Cell by cell, each under its own lock, so copies into the other cells go on meanwhile.
    const auto bounds = fresh.getBounds();
    for (int top = bounds.getY() - bounds.getY() % cellSize; top < bounds.getBottom(); top += cellSize)
        for (int left = bounds.getX() - bounds.getX() % cellSize; left < bounds.getRight(); left += cellSize)
        {
            const Rectangle<int> cell(left, top, cellSize, cellSize);
            if (!fresh.intersectsRectangle(cell))
                continue;
            RectangleList<int> parts(fresh);
            parts.clipTo(cell);
            const CellsLocked locked(*this, cell);
            for (const auto& area : parts)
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
    const CellsLocked cells(*this, from.picture.getBounds());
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
