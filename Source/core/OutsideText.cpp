#include "core/OutsideText.h"

namespace tavesk
{
namespace
{
// The length of the well-formed sequence at bytes[at], or 0 when none starts there.
size_t sequenceLengthAt(std::string_view bytes, size_t at) noexcept
{
    const auto byte = [&](size_t i) { return (unsigned char) bytes[i]; };
    const auto c = byte(at);
    if (c < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = c == 0xED ? 0x9F : 0xBF; // no surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    }
    else
        return 0;

    if (bytes.size() - at < length || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}
} // namespace

bool isValidUtf8(std::string_view bytes) noexcept
{
    for (size_t at = 0; at < bytes.size();)
    {
        const auto length = sequenceLengthAt(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string validUtf8(std::string_view bytes)
{
    if (isValidUtf8(bytes))
        return std::string(bytes);

    std::string text;
    text.reserve(bytes.size() + 16);
    for (size_t at = 0; at < bytes.size();)
    {
        const auto length = sequenceLengthAt(bytes, at);
        if (length == 0)
        {
            text += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        text.append(bytes.data() + at, length);
        at += length;
    }
    return text;
}

String stringFromOutside(std::string_view bytes)
{
    // Checked once here; the framework then copies well-formed bytes, whatever they hold.
    if (isValidUtf8(bytes))
        return String::fromUTF8(bytes.data(), (int) bytes.size());
    const auto text = validUtf8(bytes);
    return String::fromUTF8(text.data(), (int) text.size());
}

String stringFromOutside(const char* text)
{
    return text != nullptr ? stringFromOutside(std::string_view(text)) : String();
}

String stringFromOutside(const MemoryBlock& bytes)
{
    return stringFromOutside(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()));
}

String fileTextFromOutside(const File& file)
{
    // Read to its end, not to its size: the system's own files (/proc/meminfo) report none.
    FileInputStream in(file);
    if (!in.openedOk())
        return {};
    MemoryBlock bytes;
    in.readIntoMemoryBlock(bytes);
    return stringFromOutside(bytes);
}

namespace
{
// Counted no further than one past the bound: the length of a long text is a walk through it.
bool isLongerThan(const String& text, int maxChars)
{
    return (int) text.getCharPointer().lengthUpTo((size_t) jmax(0, maxChars) + 1) > maxChars;
}
} // namespace

String cutForDisplay(const String& text, int maxChars)
{
    return isLongerThan(text, maxChars) ? text.substring(0, maxChars) : text;
}

String cutNotice(const String& text, int maxChars)
{
    return isLongerThan(text, maxChars) ? text.substring(0, maxChars) + "..." : text;
}
} // namespace tavesk
