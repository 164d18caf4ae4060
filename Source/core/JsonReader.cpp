/*
 * Reads JSON text either into a var tree or, in a second mode, only to check it and find where
 * each top-level member's value stands. Both modes share one recursive-descent parser with a
 * single read position: parseValue picks a reader by the next character, and objects and arrays
 * loop over their contents and call parseValue again, one level deeper. The first failed Result is
 * passed straight up and ends the reading. The building mode is lenient about strings and numbers,
 * while the checking mode holds them to strict JSON, so a text can pass the one and fail the
 * other.
 */
#include "core/JsonReader.h"
#include "core/OutsideText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace tavesk
{
namespace
{
// Works on a borrowed view, so the text must outlive the parser. The read position is not reset,
// so each parser serves for one pass over one text.
class Parser
{
public:
    Parser(std::string_view text, int maxDepth, bool build = true) : m_text(text), m_maxDepth(maxDepth), m_build(build)
    {
    }

    // Stops right after the value and does not look at what follows, unlike scanMembers, which
    // insists on the end of the text. When a nested part fails, result can already hold the
    // containers and members read before it.
    Result parseTop(var& result, bool anyValue = false)
    {
        skipWhitespace();
        const char c = peek();
        if (anyValue || c == '{' || c == '[')
            return parseValue(result, 0);
        return fail("Expected '{' or '['");
    }

    // The members of the top-level object, each with where its value stands in the text, checked
    // to the end of the text but not built.
    Result scanMembers(std::vector<std::pair<std::string, std::string_view>>& members)
    {
        skipWhitespace();
        if (peek() != '{')
            return fail("Expected '{'");
        // The top-level object is itself level 1, so a limit of 0 refuses it. This test stands in
        // for the one in parseObject, which is not called for this object.
        if (m_maxDepth < 1)
            return fail("Nesting too deep");
        ++m_pos;
        const auto member = [&]
        {
            std::string name;
            if (auto r = checkString(&name); r.failed())
                return r;
            if (auto r = expectColon(); r.failed())
                return r;
            skipWhitespace();
            // Taken after the whitespace is skipped, so the slice runs from the value's first
            // character to its last: {"a": [1] } yields "[1]" for the member a. The slice points
            // into the original text and is valid only as long as that is.
            const auto start = m_pos;
            var ignored;
            if (auto r = parseValue(ignored, 1); r.failed())
                return r;
            members.emplace_back(std::move(name), m_text.substr(start, m_pos - start));
            return Result::ok();
        };
        if (auto r = walkObject(member); r.failed())
            return r;
        skipWhitespace();
        if (!atEnd())
            return fail("Text after the object");
        return Result::ok();
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    const int m_maxDepth;
    // Off, values are checked and skipped, not built.
    const bool m_build;

    bool atEnd() const { return m_pos >= m_text.size(); }
    // The end of the text and a real NUL character in it both give '\0', so a caller that must
    // tell them apart also asks atEnd(). Loops that look for digits or blanks can rely on the '\0'
    // to stop them.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    void skipWhitespace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }

    Result fail(const char* message) const
    {
        String text(message);
        if (!atEnd())
        {
            // Up to 20 characters, never splitting a UTF-8 sequence.
            const auto rest =
                stringFromOutside(std::string_view(m_text.data() + m_pos, jmin<size_t>(80, m_text.size() - m_pos)));
            text << ": \"" << rest.substring(0, 20) << "\"";
        }
        return Result::fail(text);
    }

    // depth is the number of containers around this value, and an object or array is entered with
    // one more. With a limit of 2, "[[1]]" is read and "[[[1]]]" fails at its third bracket; the
    // limit also bounds the recursion and so the stack used.
    Result parseValue(var& result, int depth)
    {
        skipWhitespace();
        switch (peek())
        {
            case '{':
                return parseObject(result, depth + 1);
            case '[':
                return parseArray(result, depth + 1);
            case '"':
                return parseString(result);
            case 't':
                return parseLiteral("true", var(true), result);
            case 'f':
                return parseLiteral("false", var(false), result);
            case 'n':
                return parseLiteral("null", var(), result);
            case '\0':
                if (atEnd())
                    return fail("Unexpected end of input");
                break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                    return parseNumber(result);
                break;
        }
        return fail("Syntax error");
    }

    Result parseLiteral(std::string_view word, const var& value, var& result)
    {
        // substr stops at the end of the text, so a cut-off "tru" simply fails to match. Only the
        // word itself is compared; a stray character after it is left to whoever reads on.
        if (m_text.substr(m_pos, word.size()) != word)
            return fail("Syntax error");
        m_pos += word.size();
        result = value;
        return Result::ok();
    }

    Result expectColon()
    {
        skipWhitespace();
        if (peek() != ':')
            return fail("Expected ':'");
        ++m_pos;
        return Result::ok();
    }

    // Reads an object's members after its '{' up to its '}': member() reads one, from the opening
    // quote of its name.
    template <typename Member>
    Result walkObject(Member&& member)
    {
        skipWhitespace();
        if (peek() == '}')
        {
            ++m_pos;
            return Result::ok();
        }
        for (;;)
        {
            // After a comma the loop comes back here and demands another name, so a trailing comma
            // as in {"a":1,} fails.
            skipWhitespace();
            if (atEnd())
                return fail("Unexpected end of input in object");
            if (peek() != '"')
                return fail("Expected a member name in double quotes");
            if (auto r = member(); r.failed())
                return r;
            skipWhitespace();
            const char next = peek();
            if (atEnd())
                return fail("Unexpected end of input in object");
            ++m_pos;
            if (next == '}')
                return Result::ok();
            if (next != ',')
            {
                // Steps back so that the error message quotes the unexpected character and not
                // what follows it.
                --m_pos;
                return fail("Expected ',' or '}'");
            }
        }
    }

    // The same for an array's items after its '['.
    template <typename Item>
    Result walkArray(Item&& item)
    {
        skipWhitespace();
        if (peek() == ']')
        {
            ++m_pos;
            return Result::ok();
        }
        for (;;)
        {
            // An empty array has been dealt with above, so an item is due here, also after each
            // comma: in "[1,]" the item reader meets the ']' and fails.
            if (auto r = item(); r.failed())
                return r;
            skipWhitespace();
            const char next = peek();
            if (atEnd())
                return fail("Unexpected end of input in array");
            ++m_pos;
            if (next == ']')
                return Result::ok();
            if (next != ',')
            {
                --m_pos;
                return fail("Expected ',' or ']'");
            }
        }
    }

    Result parseObject(var& result, int depth)
    {
        if (depth > m_maxDepth)
            return fail("Nesting too deep");
        ++m_pos; // '{'
        // Checking mode creates no object. Names and values are still read in full, since their
        // form has to be verified and the position moved past them.
        if (!m_build)
            return walkObject(
                [&]
                {
                    if (auto r = checkString(nullptr); r.failed())
                        return r;
                    if (auto r = expectColon(); r.failed())
                        return r;
                    var ignored;
                    return parseValue(ignored, depth);
                });
        auto* object = new DynamicObject();
        // The var takes a counted reference to the new object at once, so a later failure cannot
        // leak it, and the members reference below stays valid while result holds it.
        result = var(object);
        auto& members = object->getProperties();
        return walkObject(
            [&]
            {
                var name;
                if (auto r = parseString(name); r.failed())
                    return r;
                // An Identifier must not be empty, so building refuses the name "", which checking
                // mode lets through.
                if (name.toString().isEmpty())
                    return fail("Invalid member name");
                if (auto r = expectColon(); r.failed())
                    return r;
                const Identifier id(name.toString());
                // The name gets its place before its value is read, so after a failure the
                // unfinished member is there with a void value. A repeated name keeps its first
                // place and takes the last value: {"a":1,"a":2} gives a single a with 2.
                members.set(id, var());
                var value;
                if (auto r = parseValue(value, depth); r.failed())
                    return r;
                members.set(id, std::move(value));
                return Result::ok();
            });
    }

    Result parseArray(var& result, int depth)
    {
        if (depth > m_maxDepth)
            return fail("Nesting too deep");
        ++m_pos; // '['
        if (!m_build)
            return walkArray(
                [&]
                {
                    var ignored;
                    return parseValue(ignored, depth);
                });
        result = var(Array<var>());
        // Points at the array inside result, so items are added in place; result must not be
        // assigned again while the loop runs.
        auto* items = result.getArray();
        return walkArray(
            [&]
            {
                var item;
                if (auto r = parseValue(item, depth); r.failed())
                    return r;
                items->add(std::move(item));
                return Result::ok();
            });
    }

    // Takes exactly four digits, most significant first: "00e9" gives 0xE9. On failure the
    // position stays at the character that was no digit, and the caller either fails there or puts
    // the position back.
    bool readHex4(uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = CharacterFunctions::getHexDigitValue((juce_wchar) (unsigned char) peek());
            if (atEnd() || digit < 0)
                return false;
            value = (value << 4) | (uint32_t) digit;
            ++m_pos;
        }
        return true;
    }

    Result parseString(var& result)
    {
        if (!m_build)
            return checkString(nullptr);
        std::string bytes;
        if (auto r = readString(bytes); r.failed())
            return r;
        // An escaped lone surrogate or a raw byte that is not UTF-8 becomes U+FFFD.
        result = stringFromOutside(bytes);
        return Result::ok();
    }

    // Reads a string from its opening quote into bytes, escapes undone.
    Result readString(std::string& bytes)
    {
        ++m_pos; // opening quote
        for (;;)
        {
            if (atEnd())
                return fail("Unexpected end of input in string");
            const char c = m_text[m_pos++];
            if (c == '"')
                break;
            if (c != '\\')
            {
                bytes += c;
                continue;
            }
            if (atEnd())
                return fail("Unexpected end of input in string");
            const char escaped = m_text[m_pos++];
            switch (escaped)
            {
                case '"':
                case '\\':
                case '/':
                    bytes += escaped;
                    break;
                case 'b':
                    bytes += '\b';
                    break;
                case 'f':
                    bytes += '\f';
                    break;
                case 'n':
                    bytes += '\n';
                    break;
                case 'r':
                    bytes += '\r';
                    break;
                case 't':
                    bytes += '\t';
                    break;
                case 'u':
                {
                    uint32_t unit = 0;
                    if (!readHex4(unit))
                        return fail("Syntax error in unicode escape sequence");
                    auto codePoint = (juce_wchar) unit;
                    if (unit >= 0xD800 && unit < 0xDC00 && m_text.substr(m_pos, 2) == "\\u")
                    {
                        const auto mark = m_pos;
                        m_pos += 2;
                        uint32_t low = 0;
                        if (readHex4(low) && low >= 0xDC00 && low < 0xE000)
                            codePoint = (juce_wchar) (0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        else
                            m_pos = mark;
                    }
                    if (codePoint >= 0xD800 && codePoint < 0xE000)
                        codePoint = 0xFFFD; // a lone surrogate has no character
                    if (codePoint == 0)
                        return fail("Unexpected end of input in string"); // texts end at a NUL
                    char encoded[8] {};
                    const auto length = CharPointer_UTF8::getBytesRequiredFor(codePoint);
                    CharPointer_UTF8(encoded).write(codePoint);
                    bytes.append(encoded, length);
                    break;
                }
                default:
                    // An unknown escape loses only its backslash, so \q is read as "q";
                    // checkString fails on the same text.
                    bytes += escaped;
                    break;
            }
        }
        return Result::ok();
    }

    // How a message's strings are checked: as the reader reads them, but with nothing let pass
    // that is no JSON -- a raw control character or byte that is not UTF-8, an unknown escape or a
    // lone surrogate fails the message. An escaped NUL is a NUL. out, when given, gets the bytes.
    Result checkString(std::string* out)
    {
        ++m_pos; // opening quote
        for (;;)
        {
            const auto runStart = m_pos;
            while (!atEnd() && m_text[m_pos] != '"' && m_text[m_pos] != '\\')
            {
                if ((unsigned char) m_text[m_pos] < 0x20)
                    return fail("Control character in string");
                ++m_pos;
            }
            // Text between escapes is checked and copied as one run. Splitting at a quote or
            // backslash cannot cut a valid UTF-8 sequence, since bytes below 0x80 do not occur
            // inside one.
            const auto run = m_text.substr(runStart, m_pos - runStart);
            if (!isValidUtf8(run))
                return fail("Text that is not UTF-8 in string");
            if (out != nullptr)
                out->append(run);
            if (atEnd())
                return fail("Unexpected end of input in string");
            if (m_text[m_pos++] == '"')
                return Result::ok();
            if (atEnd())
                return fail("Unexpected end of input in string");
            const char escaped = m_text[m_pos++];
            // The two strings are matched by index, so they must keep the same length and order:
            // 'b' is at index 3 in plain, and index 3 in meant is the backspace.
            static constexpr std::string_view plain = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
            if (const auto at = plain.find(escaped); at != std::string_view::npos)
            {
                if (out != nullptr)
                    *out += meant[at];
                continue;
            }
            uint32_t unit = 0;
            if (escaped != 'u' || !readHex4(unit))
                return fail("Syntax error in escape sequence");
            auto codePoint = (juce_wchar) unit;
            if (unit >= 0xDC00 && unit < 0xE000)
                return fail("Lone surrogate in string");
            if (unit >= 0xD800 && unit < 0xDC00)
            {
                uint32_t low = 0;
                if (m_text.substr(m_pos, 2) != "\\u" || (m_pos += 2, !readHex4(low)) || low < 0xDC00 || low >= 0xE000)
                    return fail("Lone surrogate in string");
                codePoint = (juce_wchar) (0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            }
            if (out != nullptr)
            {
                char encoded[8] {};
                const auto length = codePoint == 0 ? 1 : CharPointer_UTF8::getBytesRequiredFor(codePoint);
                CharPointer_UTF8(encoded).write(codePoint);
                out->append(encoded, length);
            }
        }
    }

    // Marks out the extent of the number first and converts it afterwards, so the conversion can
    // be required to use up exactly the characters that were scanned.
    Result parseNumber(var& result)
    {
        const auto start = m_pos;
        if (peek() == '-')
            ++m_pos;
        const auto digitsStart = m_pos;
        while (peek() >= '0' && peek() <= '9')
            ++m_pos;
        if (m_pos == digitsStart)
            return fail("Syntax error in number");
        // A message's numbers are held to JSON's form: no leading zero, a digit after the point.
        if (!m_build && m_pos - digitsStart > 1 && m_text[digitsStart] == '0')
            return fail("Syntax error in number");
        bool isInteger = true;
        if (peek() == '.')
        {
            isInteger = false;
            ++m_pos;
            const auto fraction = m_pos;
            while (peek() >= '0' && peek() <= '9')
                ++m_pos;
            if (!m_build && m_pos == fraction)
                return fail("Syntax error in number");
        }
        if (peek() == 'e' || peek() == 'E')
        {
            isInteger = false;
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            // Digits are not demanded here. For "1e" the conversion below stops before the 'e', so
            // end differs from last and the number is refused as malformed.
            while (peek() >= '0' && peek() <= '9')
                ++m_pos;
        }

        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        if (isInteger)
        {
            int64 value = 0;
            // A whole number too large for 64 bits fails this conversion and falls through to the
            // one for doubles, so 9223372036854775808 is kept as a double.
            if (auto [end, error] = std::from_chars(first, last, value); error == std::errc() && end == last)
            {
                // The smallest fitting type is stored: 2147483647 becomes an int and 2147483648 an
                // int64.
                if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                    result = (int) value;
                else
                    result = value;
                return Result::ok();
            }
        }
        // Read with a checked conversion, independent of the locale: the framework's reader
        // overflows its exponent on "1e4294967297". Beyond the range of a double, a number is
        // infinite (or zero, for an exponent far below), as its sign says.
        double value = 0.0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc::result_out_of_range)
        {
            const std::string_view text(first, (size_t) (last - first));
            const auto e = text.find_first_of("eE");
            const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
            // In a message, a number beyond a double's range is no number, as it always was there.
            if (!tiny && !m_build)
                return fail("Number out of range");
            // from_chars leaves value alone on a range error, so it is set here: 1e999 becomes
            // infinity and -1e-999 negative zero.
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            if (text.front() == '-')
                value = -value;
        }
        else if (error != std::errc() || end != last)
            return fail("Malformed number");
        result = value;
        return Result::ok();
    }
};
} // namespace

Result JsonReader::parse(const String& text, var& result, int maxDepth, size_t maxBytes)
{
    const auto bytes = text.getNumBytesAsUTF8();
    // The size is tested before any reading, so a text over the limit leaves result untouched; one
    // of exactly maxBytes is accepted.
    if (bytes > maxBytes)
        return Result::fail("Text too large (" + String((int64) bytes) + " bytes)");
    return Parser({ text.toRawUTF8(), bytes }, maxDepth).parseTop(result);
}

Result JsonReader::parseValue(const String& text, var& result, int maxDepth, size_t maxBytes)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > maxBytes)
        return Result::fail("Text too large (" + String((int64) bytes) + " bytes)");
    // Passing true also admits a bare string, number or literal at the top, such as 5 or null.
    return Parser({ text.toRawUTF8(), bytes }, maxDepth).parseTop(result, true);
}

// The whole text is checked before the first visit, so a malformed text causes no visits at all.
// Members come in byte order of their names, not in text order, and each value is passed as its
// raw JSON text, quotes and escapes included.
Result JsonReader::forEachMember(std::string_view text, const MemberVisitor& each, int maxDepth)
{
    std::vector<std::pair<std::string, std::string_view>> members;
    if (auto r = Parser(text, maxDepth, false).scanMembers(members); r.failed())
        return r;
    // Sorted stably by name, so that the last of a repeated name is the one kept.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < members.size(); ++i)
        if (i + 1 == members.size() || members[i + 1].first != members[i].first)
            each(members[i].first, members[i].second);
    return Result::ok();
}
} // namespace tavesk
