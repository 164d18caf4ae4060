#pragma once

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The picture of a viewed share as the decoding pool fills it, and what of it still waits to
    be shown. The pool's threads copy blocks into a picture of its own; the message thread moves
    the changed area into the picture the view paints, once a tick. So the view never paints
    pixels that a pool thread is writing, and every block copied before a tick is in the view's
    picture after that tick's hand-over: none is lost between the copy and the repaint.

    Threads: copyBlock, getDirtyRect and copyOfPicture from any thread; everything else on the
    message thread. One lock guards the picture and the dirty area. */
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

    /** Copies the dirty area into shown (which has the picture's size) and returns it; nothing is
        dirty afterwards. A shown picture of another size takes nothing, and the area is still
        returned and cleared. */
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
    mutable CriticalSection m_lock;
    Image m_picture;
    Rectangle<int> m_dirty;
    RectangleList<int> m_copied; // blocks copied and not yet counted as painted
    RectangleList<int> m_painted;

    JUCE_DECLARE_NON_COPYABLE(ReceivedPicture)
};
} // namespace tavesk
