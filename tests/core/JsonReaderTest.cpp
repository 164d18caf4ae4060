#include "core/JsonReader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace juce;
using namespace tavesk;

namespace
{
TEST(JsonReader, ReadsValuesWithTheirKinds)
{
    var v;
    ASSERT_TRUE(JsonReader::parse(R"({"i":-2147483648,"big":4294967296,"huge":123456789012345678901234,)"
                                  R"("d":1.5e3,"t":true,"n":null,"s":"a\"\u00e9\ud83d\ude00\n","a":[1,{"x":[]}]})",
                                  v)
                    .wasOk());
    EXPECT_TRUE(v["i"].isInt());
    EXPECT_EQ((int) v["i"], -2147483647 - 1);
    EXPECT_TRUE(v["big"].isInt64());
    EXPECT_EQ((int64) v["big"], 4294967296LL);
    EXPECT_TRUE(v["huge"].isDouble());
    EXPECT_DOUBLE_EQ((double) v["d"], 1500.0);
    EXPECT_TRUE(v["t"].isBool());
    EXPECT_TRUE(v["n"].isVoid());
    EXPECT_EQ(v["s"].toString(), String::fromUTF8("a\"\xc3\xa9\xf0\x9f\x98\x80\n"));
    EXPECT_EQ(v["a"].size(), 2);
    EXPECT_TRUE(v["a"][1]["x"].isArray());
}

TEST(JsonReader, KeepsWhatWasReadBeforeAFault)
{
    var v;
    const auto result = JsonReader::parse(R"({"a":1,"a":2,"b":"x","c":[1,2,)", v);
    EXPECT_TRUE(result.failed());
    auto* object = v.getDynamicObject();
    ASSERT_NE(object, nullptr);
    // The repeated name keeps its first place with the later value; the failed member has no value.
    ASSERT_EQ(object->getProperties().size(), 3);
    EXPECT_EQ(object->getProperties().getName(0).toString(), "a");
    EXPECT_EQ((int) v["a"], 2);
    EXPECT_EQ(v["b"].toString(), "x");
    EXPECT_TRUE(object->hasProperty("c"));
    EXPECT_TRUE(v["c"].isVoid());
}

TEST(JsonReader, NamesTheFaultAndQuotesTheText)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        { "", "Expected '{' or '['" },
        { "<html><head><title>404 Not Found</title>", "Expected '{' or '[': \"<html><head><title>4\"" },
        { R"({"a":tru})", "Syntax error: \"tru}\"" },
        { R"({"a":1 "b":2})", "Expected ',' or '}': \"\"b\":2}\"" },
        { R"({"a":"open)", "Unexpected end of input in string" },
        { R"({"":1})", "Invalid member name: \":1}\"" },
        { "[[[[1]]]]", "Nesting too deep: \"[1]]]]\"" },
    };
    for (const auto& c : cases)
    {
        var v;
        const auto result = JsonReader::parse(c.text, v, 3);
        EXPECT_EQ(result.getErrorMessage(), c.message) << c.text;
    }

    var v;
    EXPECT_TRUE(JsonReader::parse("[[[1]]]", v, 3).wasOk());
    EXPECT_TRUE(JsonReader::parse("{\"a\":\"abc\"}", v, 3, 11).wasOk());
    EXPECT_TRUE(JsonReader::parse("{\"a\":\"abcd\"}", v, 3, 11).failed());
}
TEST(JsonReader, SplitsAnObjectIntoItsMembersAsWrittenOrNotAtAll)
{
    using Members = std::vector<std::pair<std::string, std::string>>;
    const struct
    {
        std::string text;
        Members members;
        bool ok;
    } cases[] = {
        // By name in byte order, each value's text as it stands; a repeated name once, its last value.
        { R"( {"b" : [1, {"":2}] ,"a":"x\"y","\u00e9":null,"a":-1.5e3} )",
          { { "a", "-1.5e3" }, { "b", R"([1, {"":2}])" }, { "\xc3\xa9", "null" } },
          true },
        { "{}", {}, true },
        { "{\"a\":[[1]]}", { { "a", "[[1]]" } }, true },
        // A fault anywhere, text after the object or nesting past the bound: no member at all.
        { R"({"a":1,"b":tru})", {}, false },
        { R"({"a":1} {"b":2})", {}, false },
        // What is no JSON fails it, though the reader on its own would read it.
        { "{\"a\":\"tab\there\"}", {}, false },
        { "{\"a\":\"\xc0\xa0\"}", {}, false },
        { R"({"a":"\x"})", {}, false },
        { R"({"a":"\udc00"})", {}, false },
        { R"({"a":01})", {}, false },
        { R"({"a":1.})", {}, false },
        { R"({"a":1e999})", {}, false },
        { "{\"a\":[[[1]]]}", {}, false },
        { "[1]", {}, false },
    };
    for (const auto& c : cases)
    {
        Members seen;
        const auto result = JsonReader::forEachMember(
            c.text, [&](const std::string& name, std::string_view value) { seen.emplace_back(name, value); }, 3);
        EXPECT_EQ(result.wasOk(), c.ok) << c.text << ": " << result.getErrorMessage();
        EXPECT_EQ(seen, c.members) << c.text;
    }

    // One value of any kind at the top, for a payload that is a single string or number.
    var v;
    ASSERT_TRUE(JsonReader::parseValue(R"( "a\nb" )", v).wasOk());
    EXPECT_EQ(v.toString(), "a\nb");
    ASSERT_TRUE(JsonReader::parseValue("42", v).wasOk());
    EXPECT_EQ((int) v, 42);
    EXPECT_TRUE(JsonReader::parseValue("text", v).failed());
}
} // namespace
