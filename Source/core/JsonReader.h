#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <functional>
#include <string_view>

namespace tavesk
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

    // The same for a text that may hold any one value at the top: a string, a number, a literal.
    static Result parseValue(const String& text, var& result, int maxDepth = defaultMaxDepth,
                             size_t maxBytes = defaultMaxBytes);

    /** Checks that text is one JSON object with nothing but blanks after it, nested at most maxDepth
        deep, without building its values; then calls each with every member's name (its bytes, escapes
        undone) and the member's value as it stands in the text. The members come in ascending byte
        order of their names; a name that occurs twice comes once, with its later value. Names may be
        empty here: what a member's value must be is for whoever reads it. On a fault nothing is
        called. */
    using MemberVisitor = std::function<void(const std::string& name, std::string_view value)>;
    static Result forEachMember(std::string_view text, const MemberVisitor& each, int maxDepth);
};
} // namespace tavesk
