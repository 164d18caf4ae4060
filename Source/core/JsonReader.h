#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
/** Reads JSON text from outside into the framework's var, with bounds the framework's own parser
    lacks: nesting is limited (it recurses, so a deep text would overflow the stack) and so is the
    size of the text.

    The top level must be an object or an array. A failure keeps what was read before it: the
    result holds the top-level object with the members accepted so far, and a member whose value
    failed is present with no value. A member name that occurs twice keeps the later value at the
    place of the first. Numbers become int when they fit, else int64, else double.

    The error text names the fault and, where the text goes on, quotes up to 20 characters of it
    from the point of failure. */
class JsonReader
{
public:
    static constexpr int defaultMaxDepth = 64;
    static constexpr size_t defaultMaxBytes = (size_t) 4 * 1024 * 1024;

    static Result parse(const String& text, var& result, int maxDepth = defaultMaxDepth,
                        size_t maxBytes = defaultMaxBytes);
};
} // namespace juce
