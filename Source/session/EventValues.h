#pragma once

// How the server events' handlers read the values of a payload.
#include <juce_core/juce_core.h>

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <cmath>
#include <limits>
#include <optional>

namespace tavesk::eventvalues
{
// A number of a payload as a 64-bit integer; a fraction is cut and a value beyond the range is
// held at its end, so a huge time stays huge.
inline int64 integerOf(const var& value)
{
    if (value.isDouble())
    {
        const double number = (double) value;
        if (std::isnan(number))
            return 0;
        if (number >= 9.2e18)
            return std::numeric_limits<int64>::max();
        if (number <= -9.2e18)
            return std::numeric_limits<int64>::min();
        return (int64) number;
    }
    return (int64) value;
}

// The same held to the range of an int.
inline int intOf(const var& value)
{
    return (int) jlimit((int64) std::numeric_limits<int>::min(), (int64) std::numeric_limits<int>::max(),
                        integerOf(value));
}

// "x y width height": exactly four integers, else nothing.
inline std::optional<Rectangle<int>> boundsOf(const String& text)
{
    const auto parts = StringArray::fromTokens(text.trim(), " ", {});
    if (parts.size() != 4)
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        const auto& part = parts[i];
        if (part.isEmpty() || !part.trimCharactersAtStart("-").containsOnly("0123456789") || part.length() > 7)
            return std::nullopt;
        values[i] = part.getIntValue();
    }
    return Rectangle<int>(values[0], values[1], values[2], values[3]);
}
} // namespace tavesk::eventvalues
