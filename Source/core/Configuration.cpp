#include "core/Configuration.h"

#include "core/ConfigurationDefaults.h"
#include "core/DiagnosticLog.h"
#include "core/JsonReader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace tavesk
{
namespace
{
constexpr int64 intMin = std::numeric_limits<int>::min();
constexpr int64 intMax = std::numeric_limits<int>::max();

int clampToInt(int64 value)
{
    return (int) jlimit(intMin, intMax, value);
}

int doubleToInt(double value)
{
    if (std::isnan(value))
        return 0;
    return (int) jlimit((double) intMin, (double) intMax, std::trunc(value));
}

// Record members the program opens as addresses, besides every "page" and "site" default.
const char* const addressKeys[] = { "homepage",     "maintenance", "officeviewer",
                                    "googleviewer", "reporturl",   "downloadwindows" };

bool holdsAnAddress(const Identifier& name)
{
    for (const auto* key : addressKeys)
        if (name == Identifier(key))
            return true;
    for (const auto& entry : getConfigurationDefaults())
        if ((entry.kind == ConfigurationDefault::page || entry.kind == ConfigurationDefault::site)
            && name == Identifier(String(entry.key).toLowerCase()))
            return true;
    return false;
}

// The scheme of an absolute address (RFC 3986: a letter, then letters, digits, "+", "-", "."
// up to ":"); empty for a relative one.
String schemeOf(const String& address)
{
    const auto text = address.trimStart();
    const int colon = text.indexOfChar(':');
    if (colon <= 0 || !CharacterFunctions::isLetter(text[0]))
        return {};
    const auto scheme = text.substring(0, colon);
    return scheme.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ? scheme : String();
}

bool isCSpace(juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number, or a text that is wholly a decimal number (blanks around it aside); nothing else.
std::optional<double> numberOf(const var& value)
{
    if (value.isInt() || value.isInt64())
        return (double) (int64) value;
    if (value.isDouble())
        return (double) value;
    if (!value.isString())
        return {};
    const auto text = value.toString().trim();
    if (text.isEmpty() || !text.containsOnly("0123456789+-.eE"))
        return {};
    const auto bytes = text.toStdString();
    char* end = nullptr;
    const double number = std::strtod(bytes.c_str(), &end);
    if (end != bytes.c_str() + bytes.size())
        return {};
    return number;
}

bool isNumberIn(const var& value, double low, double high, bool whole)
{
    const auto number = numberOf(value);
    return number && std::isfinite(*number) && *number >= low && *number <= high
           && (!whole || std::trunc(*number) == *number);
}

// Whether a record's value is of the kind its built-in default is: a value of another kind (an
// array, an object, null, a number where a text is meant, a number beyond what its readers take)
// would give a window without a title or a colour of nothing.
bool fitsDefault(const var& value, const ConfigurationDefault& entry)
{
    constexpr double low = (double) intMin, high = (double) intMax;
    switch (entry.kind)
    {
        case ConfigurationDefault::text:
            // A default that is a number in a text (the size factor) takes a number too; its
            // reader holds it to its range.
            return value.isString()
                   || (!value.isBool() && !value.isString() && numberOf(String(entry.textValue)).has_value()
                       && isNumberIn(value, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max(),
                                     false));
        case ConfigurationDefault::page:
        case ConfigurationDefault::site:
        case ConfigurationDefault::domain:
            return value.isString();
        case ConfigurationDefault::integer:
        case ConfigurationDefault::boolean:
            return value.isBool() || isNumberIn(value, low, high, false);
        case ConfigurationDefault::real:
            return isNumberIn(value, low, high, false);
        case ConfigurationDefault::colour:
            if (value.isString() && value.toString().trimStart().startsWithIgnoreCase("0x"))
                return value.toString().containsAnyOf("0123456789abcdefABCDEF");
            return isNumberIn(value, low, 4294967295.0, true);
    }
    return false;
}
} // namespace

Configuration::Configuration(const String& jsonText)
{
    root = var(new DynamicObject());

    var parsed;
    auto outcome = JsonReader::parse(jsonText.isEmpty() ? String("{}") : jsonText, parsed);
    // A failed parse still leaves the members read before the fault.
    // (var counts arrays as objects too, so ask for the object itself.)
    if (parsed.getDynamicObject() != nullptr)
        root = parsed;
    else if (outcome.wasOk())
        outcome = Result::fail("Expected an object at the top level");

    parsedOk = outcome.wasOk();
    if (!parsedOk)
        debugLog("Bad JSON response from server: " + outcome.getErrorMessage());

    dropAddressesOfOtherSchemes();
    addDefaults();
}

void Configuration::dropAddressesOfOtherSchemes()
{
    // The program opens these addresses itself: a "file:" or "javascript:" one from the server
    // would show local files or run script in the page view. The built-in value stands instead.
    auto& properties = root.getDynamicObject()->getProperties();
    for (int i = properties.size(); --i >= 0;)
    {
        const auto name = properties.getName(i);
        const auto& value = properties.getValueAt(i);
        if (!value.isString() || !holdsAnAddress(name))
            continue;
        const auto scheme = schemeOf(value.toString());
        if (scheme.isEmpty() || scheme.equalsIgnoreCase("http") || scheme.equalsIgnoreCase("https"))
            continue;
        debugLog("Configuration: \"" + name.toString() + "\" refused, its scheme is \"" + scheme + "\"");
        properties.remove(name);
    }
}

void Configuration::addDefaults()
{
    // A member of the wrong kind counts as absent: the built-in value stands in its place.
    auto& properties = root.getDynamicObject()->getProperties();
    for (const auto& entry : getConfigurationDefaults())
    {
        const Identifier name(String(entry.key).toLowerCase());
        if (const auto* present = properties.getVarPointer(name))
        {
            if (fitsDefault(*present, entry))
                continue;
            debugLog("Configuration: \"" + name.toString() + "\" is not of its kind: the built-in value stands");
        }
        properties.set(name, makeDefaultValue(entry, getString("FQDN")));
    }
}

const var* Configuration::find(const String& name) const
{
    auto* object = root.getDynamicObject();
    if (object == nullptr || name.isEmpty())
        return nullptr;
    return object->getProperties().getVarPointer(Identifier(name));
}

String Configuration::textOf(const var& value)
{
    if (value.isString())
        return value.toString();
    if (value.isInt() || value.isInt64())
        return String((int64) value);
    if (value.isBool())
        return (bool) value ? "1" : "0";
    if (value.isDouble())
    {
        char buffer[40] {};
        const auto result =
            std::to_chars(buffer, buffer + sizeof(buffer) - 1, (double) value, std::chars_format::general, 9);
        return String(buffer, (size_t) (result.ptr - buffer));
    }
    return {};
}

int Configuration::textToInt(const String& text)
{
    auto p = text.getCharPointer();
    while (isCSpace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // Accumulate as a negative number so that the lower bound needs no special case.
    int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = jmax(intMin - 1, value * 10 - (*p - '0'));
    return clampToInt(negative ? value : -value);
}

String Configuration::getString(const String& key) const
{
    const auto* value = find(key.toLowerCase());
    return value != nullptr ? textOf(*value) : String();
}

int Configuration::getInt(const String& key) const
{
    const auto* value = find(key.toLowerCase());
    if (value == nullptr)
        return 0;
    if (value->isInt() || value->isInt64())
        return clampToInt((int64) *value);
    if (value->isDouble())
        return doubleToInt((double) *value);
    if (value->isBool())
        return (bool) *value ? 1 : 0;
    if (value->isString())
        return textToInt(value->toString());
    return 0;
}

Colour Configuration::getColour(const String& key) const
{
    const auto* value = find(key.toLowerCase());
    if (value == nullptr)
        return Colour(0xFF000000);

    const auto text = textOf(*value);
    if (!text.startsWithIgnoreCase("0x"))
        return Colour((uint32) textToInt(text));

    // Every hexadecimal digit of the whole text counts, so only the last eight matter.
    uint32 argb = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (const int digit = CharacterFunctions::getHexDigitValue(*p); digit >= 0)
            argb = (argb << 4) + (uint32) digit;
    return Colour(argb);
}

String Configuration::getArrayItem(const String& key, int index) const
{
    const auto* value = find(key);
    if (value == nullptr || !value->isArray() || !isPositiveAndBelow(index, value->size()))
        return {};
    // The arrays hold texts (labels, tips): an element of another kind counts as absent.
    const auto& element = (*value)[index];
    return element.isString() ? element.toString() : String();
}

StringPairArray Configuration::getStringPairs(const String& key) const
{
    StringPairArray pairs(true);
    const auto* value = find(key);
    if (value == nullptr || !value->isArray())
        return pairs;

    for (const auto& element : *value->getArray())
        if (auto* object = element.getDynamicObject();
            object != nullptr && object->getProperties().size() > 0 && object->getProperties().getValueAt(0).isString())
            pairs.set(object->getProperties().getName(0).toString(), object->getProperties().getValueAt(0).toString());
    return pairs;
}
} // namespace tavesk
