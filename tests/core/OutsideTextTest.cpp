// Text from outside the program: malformed UTF-8 replaced, never read past its end.
#include "core/JsonReader.h"
#include "core/OutsideText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace juce;
using namespace tavesk;

namespace
{
// U+FFFD encoded in UTF-8.
const std::string replacement = "\xEF\xBF\xBD";
} // namespace

TEST(OutsideText, MalformedSequencesBecomeTheReplacementCharacter)
{
    // Each offending byte gets its own replacement, so the cut-off pair E2 82 yields two, and a
    // surrogate's three bytes yield three. Decoding resumes right after a bad byte, which keeps
    // the ":" and "z" that follow one.
    const std::pair<std::string, std::string> cases[] = {
        { "plain", "plain" },
        { "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" },
        { "\xC0\xA0", replacement + replacement },                                     // overlong
        { "x\xF8\xFF", "x" + replacement + replacement },                              // never a first byte
        { "ab\xE2\x82", "ab" + replacement + replacement },                            // truncated at the end
        { "\xED\xA0\x80", replacement + replacement + replacement },                   // a surrogate
        { "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement }, // past U+10FFFF
        { "\xFF:", replacement + ":" },
        { "\x80z", replacement + "z" },
    };
    for (const auto& [bytes, expected] : cases)
    {
        EXPECT_EQ(validUtf8(bytes), expected);
        // A text counts as valid exactly when replacing left it unchanged.
        EXPECT_EQ(isValidUtf8(bytes), bytes == expected);
        EXPECT_EQ(stringFromOutside(bytes).toStdString(), expected);
    }
    EXPECT_EQ(stringFromOutside(static_cast<const char*>(nullptr)), String());
}

TEST(OutsideText, JsonWithBrokenTextOrLoneSurrogatesParsesToWellFormedStrings)
{
    // In the second case the escape is plain ASCII, so stringFromOutside passes it through and the
    // reader itself must replace the lone surrogate.
    const std::pair<std::string, std::string> cases[] = {
        { "[\"\xF8\xFF\"]", replacement + replacement },
        { R"(["\ud800"])", replacement },
        { "[\"ok\xE2\x82\"]", "ok" + replacement + replacement },
    };
    for (const auto& [text, expected] : cases)
    {
        var parsed;
        ASSERT_TRUE(JsonReader::parse(stringFromOutside(text), parsed).wasOk()) << text;
        EXPECT_EQ(parsed[0].toString().toStdString(), expected) << text;
    }
    var parsed;
    // The length 7 covers five ASCII characters and the two bytes of an unfinished sequence, so
    // the input ends in mid-character.
    EXPECT_FALSE(JsonReader::parse(stringFromOutside(std::string("{\"a\":\xE2\x82", 7)), parsed).wasOk());
}

TEST(OutsideText, DisplayTextIsCutToItsLength)
{
    EXPECT_EQ(cutForDisplay(String::repeatedString("t", 5000)).length(), 1024);
    EXPECT_EQ(cutForDisplay("short"), "short");
    // Notices end in "..." when cut, and a text of megabytes is read no further than the bound.
    EXPECT_EQ(cutNotice("short"), "short");
    // A text of exactly the maximum length is not cut and gets no dots.
    EXPECT_EQ(cutNotice(String::repeatedString("t", maxNoticeChars)).length(), maxNoticeChars);
    // Mixing one-byte and two-byte characters shows that the bound counts characters, not bytes.
    const auto cut = cutNotice(String::repeatedString(String(CharPointer_UTF8("\xc3\xa9t")), 8 * 1024 * 1024));
    // The three dots come on top of the bound.
    EXPECT_EQ(cut.length(), maxNoticeChars + 3);
    EXPECT_TRUE(cut.endsWith("..."));
}

TEST(OutsideText, NumbersBeyondTheRangeOfADoubleAreInfiniteOrZero)
{
    // The first exponent is 2^32 + 1, which would wrap to 1 in 32 bits and give 10 instead of
    // infinity.
    const std::pair<std::string, double> cases[] = {
        { R"({"squarescaling":1e4294967297})", std::numeric_limits<double>::infinity() },
        { "[1e99999999999]", std::numeric_limits<double>::infinity() },
        { "[-1e400]", -std::numeric_limits<double>::infinity() },
        { "[1e-99999999999]", 0.0 },
        { "[2.5e3]", 2500.0 },
    };
    for (const auto& [text, expected] : cases)
    {
        var parsed;
        ASSERT_TRUE(JsonReader::parse(stringFromOutside(text), parsed).wasOk()) << text;
        // Only the first case is an object; the others hold their number as the first array
        // element.
        const auto value = parsed.isArray() ? parsed[0] : parsed["squarescaling"];
        EXPECT_EQ((double) value, expected) << text;
    }
}
