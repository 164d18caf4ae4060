/*
 * Builds and parses the texts that carry picture blocks, codes bytes as base64 and back, and lays
 * out the block grid. The parsers peel fields off the right end with splitLast, check that what
 * remains ends in the block mark, and read the numbers through parseDecimal under a digit limit. A
 * malformed text gives an empty optional, and parsed views point into the caller's text, which
 * must outlive them. Nothing is kept between calls.
 */
#include "sync/SyncWire.h"

#include <array>
#include <cstring>

namespace tavesk
{
namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte that is not in the alphabet reads as 0: the table covers all 256, so no byte can
// index past it.
constexpr std::array<uint8_t, 256> reverseTable()
{
    std::array<uint8_t, 256> table {};
    for (int i = 0; i < 64; ++i)
        table[(unsigned char) alphabet[i]] = (uint8_t) i;
    return table;
}
constexpr auto reverse = reverseTable();

constexpr std::string_view blockMark = ":block:";

// Splits text at its last ":" into what comes before and after it.
bool splitLast(std::string_view& text, std::string_view& tail)
{
    // Without a colon both arguments stay as they were. An empty tail is accepted: "a:" leaves "a"
    // and "".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    tail = text.substr(colon + 1);
    text = text.substr(0, colon);
    return true;
}

std::optional<int> parsePosition(std::string_view text)
{
    // Seven digits reach at most 9999999, so the cast to int loses nothing.
    const auto value = parseDecimal(text, 7, true);
    return value ? std::optional<int>((int) *value) : std::nullopt;
}
} // namespace

bool isAcceptableSyncGeometry(const SyncParameters& p)
{
    const auto side = [](int v, int low) { return v >= low && v <= maxSyncSide; };
    // The area is tested besides the sides because 16384 × 16384 passes both side tests but is
    // 2^28 pixels, over the limit of 2^26; 8192 × 8192 just fits.
    return side(p.width, 1) && side(p.height, 1) && (int64_t) p.width * p.height <= maxSyncPixels
           && side(p.viewportw, 0) && side(p.viewporth, 0) && std::abs(p.offsetx) <= maxSyncSide
           && std::abs(p.offsety) <= maxSyncSide;
}

std::vector<Rectangle<int>> syncBlockGrid(int width, int height)
{
    std::vector<Rectangle<int>> grid;
    if (width <= 0 || height <= 0)
        return grid;
    // Rounds up, so a partial block counts: a width of 300 gives 427 / 128 = 3 columns, the last
    // 300 - 256 = 44 pixels wide.
    const auto count = [](int side) { return (size_t) ((side + syncBlockSize - 1) / syncBlockSize); };
    grid.reserve(count(width) * count(height));
    for (int y = 0; y < height; y += syncBlockSize)
        for (int x = 0; x < width; x += syncBlockSize)
            grid.emplace_back(x, y, std::min(syncBlockSize, width - x), std::min(syncBlockSize, height - y));
    return grid;
}

int base64Encode(char* out, const uint8_t* in, unsigned length)
{
    char* p = out;
    unsigned i = 0;
    for (; i + 3 <= length; i += 3)
    {
        // Three bytes make 24 bits, cut into four 6-bit indices. The bytes 77, 97, 110 give 19,
        // 22, 5, 46, which is "TWFu". The top index needs no mask, as v stays below 2^24.
        const uint32_t v = (uint32_t) in[i] << 16 | (uint32_t) in[i + 1] << 8 | in[i + 2];
        *p++ = alphabet[v >> 18];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = alphabet[(v >> 6) & 63];
        *p++ = alphabet[v & 63];
    }
    if (const unsigned tail = length - i; tail > 0)
    {
        // One leftover byte gives two characters and "==", two give three and "=". The missing
        // bytes count as 0 and are not read from in.
        const uint32_t v = (uint32_t) in[i] << 16 | (tail == 2 ? (uint32_t) in[i + 1] << 8 : 0u);
        *p++ = alphabet[v >> 18];
        *p++ = alphabet[(v >> 12) & 63];
        *p++ = tail == 2 ? alphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    *p = 0;
    return (int) (p - out);
}

std::string base64Encode(const uint8_t* in, size_t length)
{
    // The extra byte takes the terminating zero that the other overload writes; the resize then
    // drops it. Four bytes reserve 9 and leave 8 characters.
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    text.resize((size_t) base64Encode(text.data(), in, (unsigned) length));
    return text;
}

unsigned base64Decode(char* out, unsigned capacity, const char* text, size_t length)
{
    if (const void* zero = std::memchr(text, 0, length))
        length = (size_t) (static_cast<const char*>(zero) - text);
    const auto value = [&](size_t i) { return (uint32_t) reverse[(unsigned char) text[i]]; };
    unsigned n = 0;
    // A single leftover character holds only 6 bits, less than a byte, so the loop ends without
    // decoding it.
    for (size_t i = 0; i + 1 < length && n < capacity; i += 4)
    {
        const size_t group = std::min<size_t>(4, length - i);
        uint32_t v = value(i) << 18 | value(i + 1) << 12;
        if (group > 2)
            v |= value(i + 2) << 6;
        if (group > 3)
            v |= value(i + 3);
        // A group of n characters yields n - 1 bytes. "TQ==" starts at 3, loses two for its
        // padding and gives the one byte "M".
        size_t count = group - 1;
        // A trailing "=" or "==" of the text takes its bytes off the last group.
        if (i + group == length)
            for (size_t pad = 0; pad < 2 && count > 0 && text[length - 1 - pad] == '='; ++pad)
                --count;
        const uint8_t bytes[3] = { (uint8_t) (v >> 16), (uint8_t) (v >> 8), (uint8_t) v };
        for (size_t b = 0; b < count && n < capacity; ++b)
            out[n++] = (char) bytes[b];
    }
    // With out filled to capacity there is no terminating zero, so callers must go by the returned
    // count.
    if (n < capacity)
        out[n] = 0;
    return n;
}

unsigned base64Decode(char* out, unsigned capacity, const char* text)
{
    return base64Decode(out, capacity, text, std::strlen(text));
}

std::string storeBlockText(std::string_view session, int x, int y, std::string_view base64)
{
    const auto xs = std::to_string(x), ys = std::to_string(y);
    std::string text;
    text.reserve(session.size() + blockMark.size() + xs.size() + ys.size() + 2 + base64.size());
    text.append(session).append(blockMark).append(xs).append(":").append(ys).append("#").append(base64);
    return text;
}

std::string getBlockText(std::string_view session, int x, int y, int64_t version)
{
    // Same layout as a stored block, with the version in decimal where the base64 would stand.
    return storeBlockText(session, x, y, std::to_string(version));
}

std::optional<int64_t> parseDecimal(std::string_view text, int maxDigits, bool negative)
{
    const bool minus = negative && !text.empty() && text[0] == '-';
    if (minus)
        text.remove_prefix(1);
    // Tested after the sign is taken off: a lone "-" is refused, and the sign does not count
    // towards maxDigits. The limit also keeps the sum below in range, since 18 digits always fit
    // in int64_t.
    if (text.empty() || text.size() > (size_t) maxDigits)
        return std::nullopt;
    int64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return minus ? -value : value;
}

std::optional<BlockReady> parseBlockReady(std::string_view text)
{
    std::string_view data, version, y, x;
    // The order follows the text from its right end: "a:b:block:128:256:9:QUJD" gives data "QUJD",
    // version "9", y "256", x "128" and leaves "a:b:block". Base64 has no colon, so the last one
    // always ends the version.
    if (!splitLast(text, data) || !splitLast(text, version) || !splitLast(text, y) || !splitLast(text, x))
        return std::nullopt;
    // What is left is the session id and ":block", the mark less the colon just taken off.
    const auto mark = blockMark.substr(0, blockMark.size() - 1);
    if (text.size() < mark.size() || text.substr(text.size() - mark.size()) != mark)
        return std::nullopt;
    const auto px = parsePosition(x), py = parsePosition(y);
    const auto ts = parseDecimal(version, 18, false);
    if (!px || !py || !ts || *ts <= 0)
        return std::nullopt;
    return BlockReady { text.substr(0, text.size() - mark.size()), *px, *py, *ts, data };
}

std::optional<BlockKey> parseBlockKey(std::string_view text)
{
    const auto hash = text.find('#');
    if (hash == std::string_view::npos)
        return std::nullopt;
    // Only the part before the first "#" is split, so colons or further "#" in the rest do no
    // harm.
    auto head = text.substr(0, hash);
    std::string_view y, x;
    if (!splitLast(head, y) || !splitLast(head, x))
        return std::nullopt;
    const auto mark = blockMark.substr(0, blockMark.size() - 1);
    if (head.size() < mark.size() || head.substr(head.size() - mark.size()) != mark)
        return std::nullopt;
    const auto px = parsePosition(x), py = parsePosition(y);
    if (!px || !py)
        return std::nullopt;
    return BlockKey { head.substr(0, head.size() - mark.size()), *px, *py, text.substr(hash + 1) };
}
} // namespace tavesk
