#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <cmath>

namespace tavesk::theme
{
/** The theme's rounding: to the nearest integer, ties to the even one (4.5 gives 4, 5.5 gives 6),
    kept within int for any input. */
inline int roundEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    return (int) std::nearbyint(jlimit(-2147483648.0, 2147483647.0, value));
}

/** Truncated toward zero and kept within int: sizes come from configured factors of any size. */
inline int truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    return (int) jlimit(-2147483648.0, 2147483647.0, value);
}

/** A size in pixels from the size unit, truncated and kept within 0 .. 10000: a configured
    factor of any size gives a window that can still be laid out. */
inline int pixelSize(double value)
{
    return jlimit(0, 10000, truncated(value));
}

/** Font heights stay within 0.1 .. 10000 whatever the factors. */
inline float clampFontHeight(float height)
{
    return std::isfinite(height) ? jlimit(0.1f, 10000.0f, height) : 0.1f;
}
} // namespace tavesk::theme
