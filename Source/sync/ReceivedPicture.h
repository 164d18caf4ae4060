#pragma once

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The picture of a viewed share as the decoding pool fills it, and what of it still waits to
    be shown. The pool's threads copy blocks into a picture of its own; the message thread moves
    the blocks copied since the last tick into the picture the view paints, once a tick. So the
    view never paints pixels that a pool thread is writing, and every block copied before a tick
    is in the view's picture after that tick's hand-over: none is lost between the copy and the
    repaint.

    Threads: copyBlock, getDirtyRect and copyOfPicture from any thread; everything else on the
    message thread. The picture lies in cells of 128 by 128, the share's blocks, each behind a
    lock of its own, so blocks are copied side by side and a hand-over holds up only the block
    it reads; a short lock guards the picture's handle and the areas. */
class ReceivedPicture
{
public:
    ReceivedPicture() = default;

    /** A new transparent picture of that size, with nothing dirty and nothing painted; a size of
        0 or less drops the picture. Throws std::bad_alloc when the picture cannot be made. */
    void reset(int width, int height);
    /** Drops the picture, the dirty area and the painted area. */
    void clear();

    /** One decoded block (32-bit pixels in the picture's layout) into its area: the part that lies
        inside the picture is copied and marked dirty; anything outside is left out. */
    void copyBlock(Rectangle<int> area, const Image::BitmapData& pixels);

    /** Copies the blocks copied since the last hand-over into shown (which has the picture's size)
        and returns the dirty area, which spans them; nothing is dirty afterwards. A shown picture
        of another size takes nothing, and the area is still returned and cleared. */
    Rectangle<int> handOver(Image& shown);
    /** The dirty area, left as it is. */
    Rectangle<int> getDirtyRect() const;

    /** Adds the blocks copied within an area to what has been painted since the picture was
        made; true once the painted blocks together cover the whole picture. Only the blocks count:
        the dirty area spans every block copied since the last hand-over, gaps between them too. */
    bool addPainted(Rectangle<int> area);

    /** A copy of the picture as it is now; null when there is none. */
    Image copyOfPicture() const;
    bool hasPicture() const;
    Rectangle<int> getBounds() const;

private:
    static constexpr int cellSize = 128;
    // Cells share these locks, spread so that the cells near one another have different ones.
    static constexpr int cellLocks = 64;
    class CellsLocked;

    // The picture and its pixels as one copy found them.
    struct Target
    {
        Image picture;
        uint8* pixels = nullptr;
        int lineStride = 0;
        uint32 resets = 0;
    };
    Target target() const;

    mutable SpinLock m_lock;
    mutable SpinLock m_cells[cellLocks];
    Image m_picture;
    // The picture's pixels, found once when it is made: the copies write through this and do not
    // open the shared image from several threads at once.
    uint8* m_pixels = nullptr;
    int m_lineStride = 0;
    uint32 m_resets = 0; // pictures made, so a copy into one that was replaced meanwhile is not counted
    Rectangle<int> m_dirty;
    RectangleList<int> m_fresh;  // blocks copied since the last hand-over
    RectangleList<int> m_copied; // blocks copied and not yet counted as painted
    RectangleList<int> m_painted;

    JUCE_DECLARE_NON_COPYABLE(ReceivedPicture)
};
} // namespace tavesk
