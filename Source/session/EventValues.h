#pragma once

// How the server events' handlers read the values of a payload.
#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace juce::eventvalues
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
} // namespace juce::eventvalues
