#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <map>
#include <memory>
#include <tuple>

namespace tavesk
{
/** The small pictures of the main window's title bar, one for each session feature that is on
    (status bits 1 to 11); bits 0 and 12 up show nothing.

    The pictures are drawings in one colour, tinted with the title text's colour. Parsing,
    rendering and tinting them takes far longer than drawing an image, and the title bar is
    repainted on every connection-level report, so each picture is parsed once and rendered once
    per size and tint; a new size or tint replaces what was kept (at most eleven images). A cache
    turned off renders every picture on every paint, as a reference for measuring.

    Message thread only. */
class TitleBarStatusIcons
{
public:
    static constexpr int firstBit = 1;
    static constexpr int lastBit = 11;

    explicit TitleBarStatusIcons(bool useCache = true);
    ~TitleBarStatusIcons();

    /** The SVG text of a bit's picture; empty for bits without one. */
    static const char* pictureOf(int bit) noexcept;

    /** Draws the icons of the bits set in flags along the title bar: each an image of 2s x 2s
        pixels holding the picture fitted into a square of titleBarHeight - 8 (never enlarged), at
        x = (s - 4) x count + 7 x unit and y = 4. Returns how many were drawn. */
    int draw(Graphics& g, int flags, float s, int titleBarHeight, int unit, Colour tint);

    /** The image of one bit's picture; an invalid image for bits without one. */
    Image imageOf(int bit, int imageSide, int fitSide, Colour tint);

    /** Images rendered since the object was made (each one a parse-free render and tint). */
    int getRenderCount() const noexcept { return m_renderCount; }

private:
    Image render(int bit, int imageSide, int fitSide, Colour tint);

    const bool m_useCache;
    std::map<int, std::unique_ptr<Drawable>> m_drawings;
    std::tuple<int, int, uint32> m_cachedKey { 0, 0, 0 };
    std::map<int, Image> m_images;
    int m_renderCount = 0;

    JUCE_DECLARE_NON_COPYABLE(TitleBarStatusIcons)
};
} // namespace tavesk
