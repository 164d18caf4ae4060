#include "core/OutsideXml.h"

#include <algorithm>
#include <cstring>

namespace tavesk
{
namespace
{
bool holdsIgnoringCase(std::string_view text, std::string_view lowerCaseWord)
{
    const auto lower = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; };
    return std::search(text.begin(), text.end(), lowerCaseWord.begin(), lowerCaseWord.end(), lower) != text.end();
}

// Stricter than the reader's own faults need (any instruction after the start, any document
// type), in one linear pass: the program and the framework write neither, and a raw "<?" is found
// wherever the reader might take one as an instruction (in quotes, in an entity's name).
bool stallsReader(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\r\n\v\f");
    // Text that begins with plain characters ends the reader at its first one.
    if (start == std::string_view::npos || (static_cast<unsigned char>(text[start]) < 0x80 && text[start] != '<'))
        return false;
    return text.find("<?", start + 1) != std::string_view::npos || holdsIgnoringCase(text, "<!doctype");
}
} // namespace

XmlShape xmlShapeOf(std::string_view text, int depthLimit, int elementLimit)
{
    const auto size = text.size();
    const auto skipPast = [&](size_t from, const char* end)
    {
        const auto found = text.find(end, from);
        return found == std::string_view::npos ? size : found + std::strlen(end);
    };

    int depth = 0, references = 0;
    XmlShape shape;
    shape.stallsReader = stallsReader(text);
    for (size_t i = 0; i < size && shape.deepest <= depthLimit && shape.elements <= elementLimit;)
    {
        if (text[i] != '<' || i + 1 >= size)
        {
            if (text[i] == '&')
                shape.mostReferences = std::max(shape.mostReferences, ++references);
            ++i;
            continue;
        }
        references = 0;
        const auto rest = text.substr(i);
        if (rest.rfind("<?", 0) == 0)
            i = skipPast(i, "?>");
        else if (rest.rfind("<!--", 0) == 0)
            i = skipPast(i, "-->");
        else if (rest.rfind("<![CDATA[", 0) == 0)
            i = skipPast(i, "]]>");
        else if (text[i + 1] == '!' || text[i + 1] == '/')
        {
            depth -= text[i + 1] == '/' ? 1 : 0;
            i = skipPast(i, ">");
        }
        else
        {
            // An element's start: to its '>' outside quoted attribute values; "/>" ends it at once.
            char quote = 0;
            size_t at = i + 1;
            for (; at < size && (quote != 0 || text[at] != '>'); ++at)
            {
                if (quote != 0 ? text[at] == quote : (text[at] == '"' || text[at] == '\''))
                {
                    quote = quote != 0 ? 0 : text[at];
                    references = 0;
                }
                else if (quote != 0 && text[at] == '&')
                    shape.mostReferences = std::max(shape.mostReferences, ++references);
            }
            shape.deepest = std::max(shape.deepest, ++depth);
            ++shape.elements;
            if (at < size && text[at - 1] == '/')
                --depth;
            i = at + 1;
        }
    }
    return shape;
}

bool isXmlWithinBounds(const String& text, int maxDepth, int maxElements)
{
    const auto* utf8 = text.toRawUTF8();
    const auto shape = xmlShapeOf(std::string_view(utf8, std::strlen(utf8)), maxDepth, maxElements);
    return shape.deepest <= maxDepth && shape.elements <= maxElements && !shape.stallsReader;
}

std::unique_ptr<XmlElement> parseOutsideXml(const String& text, int maxDepth, int maxElements)
{
    return isXmlWithinBounds(text, maxDepth, maxElements) ? parseXML(text) : nullptr;
}
} // namespace tavesk
