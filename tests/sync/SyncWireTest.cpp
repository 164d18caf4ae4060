// The base64 coding and the block texts, with what outside input can throw at them.
#include "sync/SyncWire.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavesk
{
namespace
{
// Decodes into a buffer one byte longer than the capacity it reports. The extra byte keeps its '#'
// unless the decoder writes too far. The result is built from the returned length, so zero bytes
// within the data are kept.
std::string decoded(std::string_view text, unsigned capacity = 64)
{
    std::vector<char> out(capacity + 1, '#');
    const auto n = base64Decode(out.data(), capacity, text.data(), text.size());
    EXPECT_LE(n, capacity);
    EXPECT_EQ(out[capacity], '#') << "nothing is written past the capacity";
    return std::string(out.data(), n);
}
} // namespace

TEST(SyncWire, Base64RoundTripsTheStandardVectors)
{
    // The texts cover groups with no, one and two padding signs. The last entry needs its length
    // spelled out, since its first byte is a zero.
    const std::pair<std::string, std::string> vectors[] = {
        { "abc", "YWJj" }, { "ab", "YWI=" },         { "a", "YQ==" },
        { "", "" },        { "foobar", "Zm9vYmFy" }, { std::string("\0\xff\x10", 3), "AP8Q" },
    };
    for (const auto& [bytes, text] : vectors)
    {
        char out[16];
        // The encoder returns the length of the text without the closing zero, but does write that
        // zero: EXPECT_STREQ relies on it.
        EXPECT_EQ(base64Encode(out, reinterpret_cast<const uint8_t*>(bytes.data()), (unsigned) bytes.size()),
                  (int) text.size());
        EXPECT_STREQ(out, text.c_str());
        EXPECT_EQ(decoded(text), bytes);
        char terminated[16];
        EXPECT_EQ(base64Decode(terminated, sizeof terminated, text.c_str()), bytes.size());
        EXPECT_EQ(terminated[bytes.size()], 0) << "a zero follows when there is room";
    }
}

TEST(SyncWire, Base64DecodingOfBadTextStaysInBoundsAndNeverFails)
{
    // Each character gives six bits, and bits that do not fill a byte are dropped: "YWI" has 18,
    // which is two bytes and two bits over, and "Y" alone has too few. In "YW Jj" the blank fills
    // a place in the first group, and the "j" left over gives nothing.
    const std::pair<std::string, std::string> cases[] = {
        { "YWI", "ab" },                                     // odd length: the last group stands alone
        { "YQ", "a" },                                       //
        { "Y", "" },                                         // one character gives nothing
        { "YW Jj", "a`\t" },                                 // a blank is a zero, not skipped
        { "\xff\xfe\x80z", std::string("\x00\x00\x33", 3) }, // high bytes count as zero
        { std::string("YW\0Jj", 5), "a" },                   // the text ends at its first zero byte
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(decoded(text), bytes) << text;

    EXPECT_EQ(decoded("YWJjZGVm", 4), "abcd") << "cut at the capacity";
    // Four characters make three bytes, less two for the padding, which leaves one. Cutting to the
    // capacity first and then taking off the padding would lose the "a".
    EXPECT_EQ(decoded("YQ==", 1), "a") << "the padding does not take off a byte the capacity kept";
    char none = '#';
    EXPECT_EQ(base64Decode(&none, 0, "", 0), 0u);
    EXPECT_EQ(none, '#') << "no terminator without room";
}

TEST(SyncWire, BlockTextsHaveTheirExactForm)
{
    EXPECT_EQ(storeBlockText("sess1", 256, 168, "AAAA"), "sess1:block:256:168#AAAA");
    EXPECT_EQ(storeBlockText("sess1", 0, 0, ""), "sess1:block:0:0#");
    EXPECT_EQ(getBlockText("sess1", 128, 0, 0), "sess1:block:128:0#0");
    // This number does not fit in 32 bits, so it must be carried as a 64-bit one all the way into
    // the text.
    EXPECT_EQ(getBlockText("sess1", 128, 0, 1234567890123LL), "sess1:block:128:0#1234567890123");

    const auto key = parseBlockKey("s:block:-40:128#xyz");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->session, "s");
    EXPECT_EQ(key->x, -40);
    EXPECT_EQ(key->y, 128);
    EXPECT_EQ(key->rest, "xyz");
    // In turn: no '#', a wrong word, no y, an x that is no number, no session, and nothing but the
    // '#'.
    for (const char* bad : { "s:block:1:2", "s:blok:1:2#x", "s:block:1#x", "s:block:a:2#x", "block:1:2#", "#" })
        EXPECT_FALSE(parseBlockKey(bad)) << bad;
}

TEST(SyncWire, BlockReadyIsReadFromItsFixedForm)
{
    struct Case
    {
        std::string text;
        bool accepted;
        std::string session = {};
        int x = 0, y = 0;
        int64_t version = 0;
        std::string data = {};
    };
    // A session may hold colons itself, so the text cannot simply be split at the first one.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. Empty data is accepted,
    // but not without the colon before it. The version of 19 digits is refused although it would
    // fit in 64 bits.
    const Case cases[] = {
        { "sess1:block:256:128:42:AAAA", true, "sess1", 256, 128, 42, "AAAA" },
        { "sess1:block:0:0:9007199254740993:", true, "sess1", 0, 0, 9007199254740993LL, "" },
        { "a:b:c:block:0:128:7:QQ==", true, "a:b:c", 0, 128, 7, "QQ==" },
        { "sess1:block:0:0:7", false },
        { "sess1:block:0:0", false },
        { "sess1:block:0:0:0:AAAA", false }, // version 0 is what a viewer holds before any
        { "sess1:block:0:0:-3:AAAA", false },
        { "sess1:block:0:0:7x:AAAA", false },
        { "sess1:block:0:0:1234567890123456789:AAAA", false },
        { "sess1:block:12345678:0:7:AAAA", false },
        { "sess1:blocks:0:0:7:AAAA", false },
        { "sess1:0:0:7:AAAA", false },
        { ":block::0:7:AAAA", false },
        { "", false },
        { ":::::", false },
    };
    for (const auto& c : cases)
    {
        const auto block = parseBlockReady(c.text);
        ASSERT_EQ(block.has_value(), c.accepted) << c.text;
        if (!block)
            continue;
        EXPECT_EQ(block->session, c.session);
        EXPECT_EQ(block->x, c.x);
        EXPECT_EQ(block->y, c.y);
        EXPECT_EQ(block->version, c.version);
        EXPECT_EQ(block->data, c.data);
    }
}

TEST(SyncWire, GridAndGeometry)
{
    const auto grid = syncBlockGrid(300, 200);
    ASSERT_EQ(grid.size(), 6u);
    // Blocks are listed row by row, so 2 ends the first row and 5 is the last of all. What is left
    // is 300 - 256 = 44 wide and 200 - 128 = 72 high.
    EXPECT_EQ(grid[2], Rectangle<int>(256, 0, 44, 128));
    EXPECT_EQ(grid[5], Rectangle<int>(256, 128, 44, 72));
    EXPECT_TRUE(syncBlockGrid(0, 100).empty());
    EXPECT_TRUE(syncBlockGrid(100, -1).empty());

    SyncParameters p;
    p.width = 1920;
    p.height = 1080;
    EXPECT_TRUE(isAcceptableSyncGeometry(p));
    // 16384 x 4096 is 67108864 pixels and still accepted; one line more is refused. The limit met
    // here is on the product, since a side of 4097 is far below the accepted 16384.
    p.width = 16384;
    p.height = 4096;
    EXPECT_TRUE(isAcceptableSyncGeometry(p));
    p.height = 4097;
    EXPECT_FALSE(isAcceptableSyncGeometry(p)) << "too many pixels";
}
} // namespace tavesk
