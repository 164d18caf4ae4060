/*
 * Checks the JSON text written for each kind of value, and how objects and values behave when
 * read, copied and reassigned. Small builders turn brace lists into containers, which feed one
 * table of values and expected texts as well as the separate tests. toText writes any value, while
 * serialize yields text only for objects and arrays. The last test changes the process-wide locale
 * and has to put it back.
 */
#include "core/JsonValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace juce;
using namespace tavesk;

namespace
{
// The name is only printed on failure, to tell which row went wrong.
struct Case
{
    const char* name;
    JsonValue value;
    const char* expected;
};

// Lets a test write members inline, as in objectOf({ { "b", 1 }, { "a", "x" } }). Members are
// assigned in list order, so a repeated key keeps its last value.
JsonObject objectOf(std::initializer_list<std::pair<const char*, JsonValue>> members)
{
    JsonObject o;
    for (const auto& [key, value] : members)
        o[key] = value;
    return o;
}

JsonArray arrayOf(std::initializer_list<JsonValue> items)
{
    JsonArray a;
    for (const auto& item : items)
        a.add(item);
    return a;
}

std::vector<Case> textCases()
{
    // Floating-point numbers get six decimals, and infinity and NaN become null because JSON has
    // no form for them. Keys are sorted by byte: "Z" (0x5A) comes before "a" (0x61), and "é",
    // starting with 0xC3, after "z". The text with an embedded zero byte is built with an explicit
    // length of 4, as it would otherwise end at that byte.
    return {
        { "null", JsonValue(), "null" },
        { "true", JsonValue(true), "true" },
        { "false", JsonValue(false), "false" },
        { "negative int", JsonValue(-5), "-5" },
        { "int extremes", JsonValue(std::numeric_limits<int>::min()), "-2147483648" },
        { "float", JsonValue(0.1f), "0.100000" },
        { "float rounding", JsonValue(1.5f), "1.500000" },
        { "negative float", JsonValue(-0.25f), "-0.250000" },
        { "double", JsonValue(2.0), "2.000000" },
        { "large double", JsonValue(1e20), "100000000000000000000.000000" },
        { "infinite double", JsonValue(std::numeric_limits<double>::infinity()), "null" },
        { "nan float", JsonValue(std::nanf("")), "null" },
        { "plain text", JsonValue("x"), "\"x\"" },
        { "quote backslash newline", JsonValue("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"" },
        { "short escapes", JsonValue("\b\f\r\t"), "\"\\b\\f\\r\\t\"" },
        { "other control characters", JsonValue(std::string("\x01\x1f\0z", 4)), "\"\\u0001\\u001f\\u0000z\"" },
        { "utf-8 kept", JsonValue("caf\xc3\xa9 \xe2\x82\xac"), "\"caf\xc3\xa9 \xe2\x82\xac\"" },
        { "slash and DEL kept", JsonValue("a/b\x7f"), "\"a/b\x7f\"" },
        { "empty object", JsonValue(JsonObject()), "{}" },
        { "empty array", JsonValue(JsonArray()), "[]" },
        { "members in key order", JsonValue(objectOf({ { "b", 1 }, { "a", "x" } })), "{\"a\":\"x\",\"b\":1}" },
        { "byte order, prefix first", JsonValue(objectOf({ { "idx", 4 }, { "a", 2 }, { "id", 3 }, { "Z", 1 } })),
          "{\"Z\":1,\"a\":2,\"id\":3,\"idx\":4}" },
        { "high bytes after ASCII", JsonValue(objectOf({ { "\xc3\xa9", 2 }, { "z", 1 } })),
          "{\"z\":1,\"\xc3\xa9\":2}" },
        { "escaped key", JsonValue(objectOf({ { "a\"b", 1 } })), "{\"a\\\"b\":1}" },
        { "array of object with null", JsonValue(arrayOf({ JsonValue(objectOf({ { "a", JsonValue() } })) })),
          "[{\"a\":null}]" },
        { "nesting",
          JsonValue(objectOf({ { "list", JsonValue(arrayOf({ 1, "two", JsonValue(arrayOf({})), true })) },
                               { "inner", JsonValue(objectOf({ { "x", 0.5 } })) } })),
          "{\"inner\":{\"x\":0.500000},\"list\":[1,\"two\",[],true]}" },
    };
}
} // namespace

TEST(JsonWriter, WritesEachValueAsExpected)
{
    for (const auto& c : textCases())
        EXPECT_EQ(JsonValue::toText(c.value), c.expected) << c.name;
}

TEST(JsonWriter, SerializeOnlyWritesContainers)
{
    // A scalar at the top gives an empty string here, not an error, though toText would write 7 as
    // "7".
    EXPECT_EQ(JsonValue::serialize(JsonValue(7)), "");
    EXPECT_EQ(JsonValue::serialize(JsonValue("text")), "");
    EXPECT_EQ(JsonValue::serialize(JsonValue()), "");
    EXPECT_EQ(JsonValue::serialize(JsonValue(arrayOf({ 1, 2 }))), "[1,2]");
    EXPECT_EQ(JsonValue::serializeArray(arrayOf({ "a", JsonValue() })), "[\"a\",null]");
    EXPECT_EQ(JsonValue::serialize(objectOf({ { "k", false } })), "{\"k\":false}");
}

// operator[] inserts a null member when the key is absent, so even a discarded read changes the
// text written later. Code that only wants to know whether a key exists must use contains.
TEST(JsonWriter, ReadingAMemberInsertsNull)
{
    JsonObject payload;
    payload["id"] = "Mouse";
    EXPECT_FALSE(payload.contains("uuid"));
    (void) payload["uuid"];
    EXPECT_TRUE(payload.contains("uuid"));
    EXPECT_EQ(JsonValue::serialize(payload), "{\"id\":\"Mouse\",\"uuid\":null}");

    payload["id"] = 3; // replacing keeps keys unique
    EXPECT_EQ(JsonValue::serialize(payload), "{\"id\":3,\"uuid\":null}");
}

TEST(JsonWriter, CopiesAreDeep)
{
    JsonObject inner;
    inner["a"] = 1;
    JsonValue original(inner);
    // Both values are made before inner gains "b", so neither may show that key afterwards.
    JsonValue copy(original);
    inner["b"] = 2; // the value holds its own copy of the container
    JsonValue assigned;
    assigned = copy;

    JsonObject outer;
    outer["v"] = copy;
    // Source and target are the same element here, so an assignment that released its old content
    // before copying would lose the value.
    outer["v"] = outer["v"]; // self-assignment through the map keeps the value
    EXPECT_EQ(JsonValue::toText(original), "{\"a\":1}");
    EXPECT_EQ(JsonValue::toText(assigned), "{\"a\":1}");
    EXPECT_EQ(JsonValue::serialize(outer), "{\"v\":{\"a\":1}}");

    // Assigning a value of another kind replaces what is written.
    assigned = JsonValue(1.25);
    EXPECT_EQ(JsonValue::toText(assigned), "1.250000");
    assigned = JsonValue("s");
    EXPECT_EQ(JsonValue::toText(assigned), "\"s\"");
}

TEST(JsonWriter, LargeTextsAreWrittenWhole)
{
    std::string big((size_t) 3 * 1024 * 1024, 'q');
    big[1000] = '"';
    big[2000000] = '\n';
    const auto text = JsonValue::toText(JsonValue(big));
    // Two characters need a backslash and the text gets two enclosing quotes, so 3145728
    // characters become 3145732.
    ASSERT_EQ(text.size(), big.size() + 2 + 2);
    // The opening quote shifts everything by one: output position 1000 holds big[999], a "q",
    // followed by the backslash and the quote from big[1000].
    EXPECT_EQ(text.substr(1000, 3), "q\\\"");
    EXPECT_EQ(text.back(), '"');
}

// Numbers must not follow the process locale: a German locale writes "0,5" with printf.
TEST(JsonWriter, NumbersIgnoreTheLocale)
{
    // A null locale only queries the current one. The result is copied because a later setlocale
    // call may overwrite the string it points to.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // A failed call leaves the locale unchanged, so skipping here needs no restoring.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";

    char printed[32];
    // Shows that the locale really took effect; without a decimal comma from printf the check
    // below would prove nothing.
    std::snprintf(printed, sizeof(printed), "%f", 0.5);
    EXPECT_STREQ(printed, "0,500000") << "the locale should change printf's decimal point";

    JsonObject o;
    o["d"] = 0.5;
    o["f"] = -1.25f;
    const auto text = JsonValue::serialize(o);
    // The text must be written before this point, while the German locale is still active;
    // restoring it keeps later tests unaffected.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, "{\"d\":0.500000,\"f\":-1.250000}");
}
