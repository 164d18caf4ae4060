// How the Downloader reads response headers and chooses names, without a server.
#include "net/Downloader.h"

#include <gtest/gtest.h>

#include <limits>

using namespace juce;
using namespace tavesk;

// Both kinds of slash count as separators and what follows the last one is kept, without control
// characters, outer spaces or leading dots. An empty result means that nothing usable was left, as
// for "dir/". The literal with \x01 is split because a hex escape would otherwise take in the c
// after it.
TEST(DownloaderNaming, ServerNamesBecomePlainNamesInsideTheFolder)
{
    struct Case
    {
        const char* given;
        const char* kept;
    } cases[] = {
        { "setup.exe", "setup.exe" },
        { "../../.bashrc", "bashrc" },
        { "/etc/passwd", "passwd" },
        { "..\\..\\evil.dll", "evil.dll" },
        { "..", "" },
        { ".", "" },
        { "", "" },
        { "dir/", "" },
        { ".hidden", "hidden" },
        { "a\nb\x01"
          "c.txt",
          "abc.txt" },
        { "  report 1.pdf ", "report 1.pdf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Downloader::safeFileName(c.given), c.kept) << c.given;
}

// The key matches in either case, and the name runs to the closing quote or, without one, to the
// end of the value. An unquoted name counts as no name.
TEST(DownloaderNaming, ContentDispositionNameIsTheQuotedTextAfterFilename)
{
    struct Case
    {
        const char* value;
        const char* name;
    } cases[] = {
        { "attachment; filename=\"setup.exe\"", "setup.exe" },
        { "attachment; FILENAME=\"a b.txt\"; size=3", "a b.txt" },
        { "attachment; filename=plain.txt", "" },
        { "attachment", "" },
        { "inline; filename=\"\"", "" },
        { "attachment; filename=\"unterminated", "unterminated" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Downloader::nameInContentDisposition(c.value), c.name) << c.value;
}

// Digits are read as decimal whatever zeros lead them, and text without a number gives 0.
// 5000000000 does not fit 32 bits, so the length has to stay an int64.
TEST(DownloaderNaming, LengthsLeadingZerosAndJoinedValues)
{
    struct Case
    {
        const char* value;
        int64 length;
    } cases[] = {
        { "600000", 600000 },           { "0005000", 5000 }, { "0,5000", 5000 }, { "0", 0 }, { "", 0 }, { "abc", 0 },
        { "5000000000", 5000000000LL },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Downloader::lengthOfHeaderValue(c.value), c.length) << c.value;
}

// The result is cut, not rounded: 262144 of 600000 is 43.69 and gives 43. A size of zero or less
// means unknown and gives -1.
TEST(DownloaderNaming, PercentagesNeverDivideByZero)
{
    EXPECT_EQ(Downloader::percentOf(262144, 600000), 43);
    EXPECT_EQ(Downloader::percentOf(524288, 600000), 87);
    EXPECT_EQ(Downloader::percentOf(600000, 600000), 100);
    // A body past its announced size, and one announced far beyond what can arrive.
    EXPECT_EQ(Downloader::percentOf(std::numeric_limits<int64>::max(), 1), 100);
    EXPECT_EQ(Downloader::percentOf(1, std::numeric_limits<int64>::max()), 0);
    EXPECT_EQ(Downloader::percentOf(1000, 0), -1);
    EXPECT_EQ(Downloader::percentOf(1000, -1), -1);
}

// A relative path replaces the last segment, so next/file.bin lands beside /dl/get, while a bare
// query keeps /dl/get and replaces id=1. The port is carried over.
TEST(DownloaderNaming, LocationsResolveAgainstTheRequest)
{
    struct Case
    {
        const char* location;
        const char* address;
    } cases[] = {
        { "https://other.test/b/file.zip", "https://other.test/b/file.zip" },
        { "/root.bin", "https://site.test:8443/root.bin" },
        { "next/file.bin", "https://site.test:8443/dl/next/file.bin" },
        { "../up.bin", "https://site.test:8443/up.bin" },
        { "?v=2", "https://site.test:8443/dl/get?v=2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Downloader::resolveLocation("https://site.test:8443/dl/get?id=1", c.location), c.address)
            << c.location;
}
