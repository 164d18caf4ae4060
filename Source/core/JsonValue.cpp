/*
 * Holds JSON values in memory and writes them as compact text. A value's tag decides which of its
 * members count, and both copying and writing switch on that tag. Nested containers sit behind
 * owning pointers, so copying a value copies the whole tree below it. The serialize functions and
 * toText each start one string that the append functions extend. appendText hands containers to
 * appendObject and appendArray, which call it back for their contents, one round per nesting
 * level.
 */
#include "core/JsonValue.h"

#include <charconv>
#include <cmath>

namespace tavesk
{
//==============================================================================
JsonObject::JsonObject() = default;
// The special members are defined here because the map's JsonValue is still incomplete where the
// header declares JsonObject.
JsonObject::JsonObject(const JsonObject&) = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject&) = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::~JsonObject() = default;

// One search serves both outcomes: lower_bound gives either the key or the place to insert it. The
// transparent comparator takes the view as it is, so a std::string is built just for a new key.
// The returned reference stays valid while other keys are added, since map nodes do not move.
JsonValue& JsonObject::operator[](std::string_view key)
{
    auto it = m_members.lower_bound(key);
    if (it == m_members.end() || it->first != key)
        it = m_members.emplace_hint(it, std::string(key), JsonValue());
    return it->second;
}

bool JsonObject::contains(std::string_view key) const
{
    return m_members.find(key) != m_members.end();
}

//==============================================================================
JsonArray::JsonArray() = default;
JsonArray::JsonArray(const JsonArray&) = default;
JsonArray::JsonArray(JsonArray&&) noexcept = default;
JsonArray& JsonArray::operator=(const JsonArray&) = default;
JsonArray& JsonArray::operator=(JsonArray&&) noexcept = default;
JsonArray::~JsonArray() = default;

void JsonArray::add(const JsonValue& value)
{
    // Growing the vector may move the items, so references taken earlier from operator[] or
    // items() do not survive an add.
    m_items.push_back(value);
}
void JsonArray::add(JsonValue&& value)
{
    m_items.push_back(std::move(value));
}

//==============================================================================
JsonValue::JsonValue() noexcept = default;

JsonValue::JsonValue(int v) noexcept : mValueType(IntVal), m_int(v), m_float((float) v), m_double((double) v) {}

// Conversions to int truncate toward zero; a value outside the int range (or not a number) has no
// int form, and the int member is only ever written for IntVal, so it is kept at 0 there.
static int truncatedToInt(double v) noexcept
{
    // The bounds are exclusive and one beyond the int range, so that fractions which truncate into
    // it pass: 2147483647.5 gives 2147483647, while 2147483648.0 gives 0. Not a number fails both
    // comparisons and gives 0. The test must come before the cast, which is undefined outside the
    // range.
    return (v > -2147483649.0 && v < 2147483648.0) ? (int) v : 0;
}

JsonValue::JsonValue(float v) noexcept
    : mValueType(FloatVal), m_int(truncatedToInt(v)), m_float(v), m_double((double) v)
{
}

JsonValue::JsonValue(double v) noexcept
    : mValueType(DoubleVal), m_int(truncatedToInt(v)), m_float((float) v), m_double(v)
{
}

// A null pointer makes an empty string value, not a null value. Without this overload a string
// literal would pick the bool constructor, because pointer to bool is a built-in conversion and
// std::string needs a user-defined one.
JsonValue::JsonValue(const char* text) : mValueType(StringVal), m_text(text != nullptr ? text : "") {}
JsonValue::JsonValue(std::string text) : mValueType(StringVal), m_text(std::move(text)) {}
JsonValue::JsonValue(bool v) noexcept : mValueType(BoolVal), m_bool(v) {}

JsonValue::JsonValue(const JsonObject& object) : mValueType(ObjectVal), m_object(std::make_unique<JsonObject>(object))
{
}

JsonValue::JsonValue(JsonObject&& object)
    : mValueType(ObjectVal), m_object(std::make_unique<JsonObject>(std::move(object)))
{
}

JsonValue::JsonValue(const JsonArray& array) : mValueType(ArrayVal), m_array(std::make_unique<JsonArray>(array)) {}

JsonValue::JsonValue(JsonArray&& array) : mValueType(ArrayVal), m_array(std::make_unique<JsonArray>(std::move(array)))
{
}

JsonValue::JsonValue(const JsonValue& other)
{
    takeOver(other);
}

// The source keeps its tag while its container pointer becomes null, so takeOver and appendText
// treat a container tag with a null pointer as an empty container. Being noexcept lets JsonArray's
// vector move its items when it grows instead of copying each tree.
JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this != &other)
        takeOver(other);
    return *this;
}

// Replaces the members of all tags, unlike the copy assignment.
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() = default;

// Takes over the tag and the members of that tag; the numeric forms are made again from the tag's
// own number. Members of other tags are left as they are.
void JsonValue::takeOver(const JsonValue& other)
{
    mValueType = other.mValueType;
    switch (other.mValueType)
    {
        case IntVal:
            m_int = other.m_int;
            m_float = (float) other.m_int;
            m_double = (double) other.m_int;
            break;
        case FloatVal:
            m_float = other.m_float;
            m_int = truncatedToInt(other.m_float);
            m_double = other.m_double;
            break;
        case DoubleVal:
            m_double = other.m_double;
            m_int = truncatedToInt(other.m_double);
            m_float = (float) other.m_double;
            break;
        case StringVal:
            m_text = other.m_text;
            break;
        case ObjectVal:
            // The new object is complete before the old one is released, so a value may be
            // assigned from one nested inside its own object.
            m_object = std::make_unique<JsonObject>(other.m_object != nullptr ? *other.m_object : JsonObject());
            break;
        case ArrayVal:
            m_array = std::make_unique<JsonArray>(other.m_array != nullptr ? *other.m_array : JsonArray());
            break;
        case BoolVal:
            m_bool = other.m_bool;
            break;
        case NullVal:
        default:
            break;
    }
}

//==============================================================================
static void appendInt(std::string& out, int v)
{
    // The longest int, -2147483648, takes 11 characters. to_chars writes no terminating NUL, so
    // the end comes from result.ptr.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    out.append(buffer, result.ptr);
}

// "%f" in the C locale: fixed notation with six digits after the point. std::to_chars is defined
// as printf in the C locale and never looks at the process locale. A value with no JSON form
// (infinite or not a number) is written as null.
static void appendFixed(std::string& out, double v)
{
    if (!std::isfinite(v))
    {
        out += "null";
        return;
    }
    char buffer[500]; // enough for every "%f" of a double (at most 309 digits before the point)
    // Six digits are a fixed count, not a precision that adapts: 0.5 becomes 0.500000 and
    // 0.0000001 becomes 0.000000.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

void JsonValue::appendString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Unsigned, so that bytes from 0x80 up count as plain characters and are copied unchanged.
        // As a signed char they would be negative and fall into the escape branch.
        const auto c = (unsigned char) text[i];
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;

        // Plain characters are copied in runs. For ab"c the quote at index 2 flushes ab, sets
        // runStart to 3 and adds its escape; the c follows after the loop.
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c)
        {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
            {
                const char escape[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15] };
                out.append(escape, sizeof(escape));
                break;
            }
        }
    }
    // When the last character was escaped, runStart equals the size and this adds nothing.
    out.append(text.data() + runStart, text.size() - runStart);
    out += '"';
}

void JsonValue::appendObject(std::string& out, const JsonObject& object)
{
    out += '{';
    bool first = true;
    for (const auto& [key, value] : object.members())
    {
        if (!first)
            out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendText(out, value);
    }
    out += '}';
}

void JsonValue::appendArray(std::string& out, const JsonArray& array)
{
    out += '[';
    bool first = true;
    for (const auto& item : array.items())
    {
        if (!first)
            out += ',';
        first = false;
        appendText(out, item);
    }
    out += ']';
}

void JsonValue::appendText(std::string& out, const JsonValue& value)
{
    switch (value.mValueType)
    {
        case NullVal:
            out += "null";
            break;
        case BoolVal:
            out += value.m_bool ? "true" : "false";
            break;
        case IntVal:
            appendInt(out, value.m_int);
            break;
        case FloatVal:
            appendFixed(out, (double) value.m_float);
            break;
        case DoubleVal:
            appendFixed(out, value.m_double);
            break;
        case StringVal:
            appendString(out, value.m_text);
            break;
        case ObjectVal:
            if (value.m_object != nullptr)
                appendObject(out, *value.m_object);
            else
                out += "{}";
            break;
        case ArrayVal:
            if (value.m_array != nullptr)
                appendArray(out, *value.m_array);
            else
                out += "[]";
            break;
        default:
            break;
    }
}

std::string JsonValue::toText(const JsonValue& value)
{
    std::string out;
    appendText(out, value);
    return out;
}

std::string JsonValue::serializeArray(const JsonArray& array)
{
    std::string out;
    appendArray(out, array);
    return out;
}

// A plain value such as the int 5 gives an empty text here, where toText gives 5.
std::string JsonValue::serialize(const JsonValue& value)
{
    if (value.mValueType != ObjectVal && value.mValueType != ArrayVal)
        return {};
    return toText(value);
}

// Without this overload an object would convert implicitly to a JsonValue, copying its whole tree
// just to write it.
std::string JsonValue::serialize(const JsonObject& object)
{
    std::string out;
    appendObject(out, object);
    return out;
}
} // namespace tavesk
