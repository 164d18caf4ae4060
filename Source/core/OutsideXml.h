#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <memory>
#include <string_view>

namespace tavesk
{
/** The shape of XML text: its deepest element nesting, its number of elements, and the most
    character references ("&...;") in one attribute value or one run of text, which the
    framework's reader adds to its text one character at a time, in time that grows with the
    square of their number. */
struct XmlShape
{
    int deepest = 0;
    int elements = 0;
    int mostReferences = 0;
    /** The framework's reader would never finish the text, or would read other files for it: a
        document type (its entities expand without bound and may name any file) or a processing
        instruction after the text's start that is followed, past blanks, comments and further
        instructions, by character data. Inside an element the reader steps back over those to
        read the character data and meets the instruction again, for ever. */
    bool stallsReader = false;
};

/** The shape of XML text, found without recursion; the scan stops once either count passes its
    limit. */
XmlShape xmlShapeOf(std::string_view text, int depthLimit, int elementLimit);

/** True when the text, read as XML, nests at most maxDepth elements deep, holds at most
    maxElements and does not stall the framework's reader (text that is no XML at all is within
    any bounds). */
bool isXmlWithinBounds(const String& text, int maxDepth = 64, int maxElements = 10000);

/** XML text from outside the program (a value kept in the settings, a server's answer) parsed
    only when it nests at most maxDepth elements deep, holds at most maxElements and does not
    stall the reader: the framework's reader recurses once per level and runs out of stack on a
    deep enough text, takes time in the square of the elements, and loops for ever on some
    instructions. Null for such a text, as for one that does not parse. Any thread. */
std::unique_ptr<XmlElement> parseOutsideXml(const String& text, int maxDepth = 64, int maxElements = 10000);
} // namespace tavesk
