// The rules of a start that need no window: the system checks, the command line, the vendor
// record's address and the toolbar band.
#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "ui/MainComponent.h"
#include "core/ProductSite.h"
#include "platform/SystemResources.h"

#include <gtest/gtest.h>

using juce::String;
using tavesk::MainApp;
using OS = tavesk::framework::SystemStats;

namespace
{
// Checks static functions and the system readers with tables of input and expected result, without
// starting an app. The start-up check gets its figures as arguments, so its limits can be tried to
// the byte, while the reader of free memory is tried on made-up text and then on the machine
// itself. The command line, address and layout tests compare plain return values.
constexpr juce::int64 MB = 1048576;
const String memoryText = "This device does not have enough free memory to run Tavesk";
const String storageText = "This device does not have enough free storage space to run Tavesk";
const String systemText = "The minimum required OS is Linux 3.2 or higher";

TEST(StartupChecks, RefusesTooLittleMemoryOrDiskOrTooOldASystem)
{
    // A figure without a value is one that could not be read, and it is refused like one that is
    // too low. A default refusal means that the start is accepted.
    struct Case
    {
        int os;
        std::optional<juce::int64> memory, disk;
        String refusal;
    };
    // The limits are inclusive: 127 MB is 133169152 bytes and passes, one byte less does not. The
    // last case fails all three checks and shows that the system's text comes first.
    const Case cases[] = {
        { OS::Linux3_2, 127 * MB, 4095 * MB, {} },
        { 0x40601, 127 * MB, 4095 * MB, {} },
        { OS::Linux3_2, 127 * MB - 1, 4095 * MB, memoryText }, // 126 MB and some
        { OS::Linux3_2, 126 * MB, 4095 * MB, memoryText },
        { OS::Linux3_2, std::nullopt, 4095 * MB, memoryText },
        { OS::Linux3_2, 127 * MB, 4095 * MB - 1, storageText },
        { OS::Linux3_2, 127 * MB, 4094 * MB, storageText },
        { OS::Linux3_2, 127 * MB, std::nullopt, storageText },
        { 0x40301, 127 * MB, 4095 * MB, systemText },
        { OS::Windows11, 127 * MB, 4095 * MB, systemText },
        { OS::UnknownOS, 0, 0, systemText },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainApp::startupRefusal(c.os, c.memory, c.disk), c.refusal)
            << "os " << c.os << " memory " << c.memory.value_or(-1) << " disk " << c.disk.value_or(-1);
}

TEST(StartupChecks, ReadsAvailableMemoryFromMeminfo)
{
    using tavesk::platform::memAvailableOfMeminfo;
    // 130048 kB times 1024 is 133169152 bytes, exactly the 127 MB a start needs. The lines for
    // total and free memory must not be taken instead.
    EXPECT_EQ(memAvailableOfMeminfo("MemTotal:  8000 kB\nMemFree:   100 kB\nMemAvailable:    130048 kB\n"),
              130048 * 1024LL);
    // A missing line, a stray letter, another unit or a missing number gives no value rather than
    // 0.
    for (const char* bad :
         { "MemTotal: 8000 kB\n", "MemAvailable: 12x kB\n", "MemAvailable: 12 MB\n", "MemAvailable:\n", "" })
        EXPECT_FALSE(memAvailableOfMeminfo(bad).has_value()) << bad;

    const auto live = tavesk::platform::makeSystemResources();
    EXPECT_GT(live->availableMemoryBytes().value_or(0), 0);
    EXPECT_GT(live->freeDiskBytes(juce::File("/tmp")).value_or(0), 0);
    EXPECT_FALSE(live->freeDiskBytes(juce::File("/no/such/folder")).has_value());
}

TEST(CommandLine, SponsorNeedsItsExactCaseABlankAndAName)
{
    // The name runs from the single blank after the switch to the next one, so two blanks leave it
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        { "/sponsor acme", "acme" },
        { "/sponsor acme extra", "acme" },
        { "/report /sponsor acme", "acme" },
        { "/SPONSOR acme", "" },
        { "/report /sponsor", "" },
        { "/sponsor  acme", "" },
        { "/Sponsor first /sponsor second", "first" },
        { "", "" },
    };
    for (const auto& [line, name] : cases)
        EXPECT_EQ(MainApp::sponsorNameOf(line), String(name)) << line;
}

TEST(CommandLine, ArgumentsAreJoinedAsTheyStandWhateverTheyHold)
{
    // One argument holding a blank is read as it stands, with no quotes to end up in the name.
    EXPECT_EQ(MainApp::sponsorNameOf(MainApp::commandLineOf({ "/sponsor s20" })), "s20");
    EXPECT_EQ(MainApp::sponsorNameOf(MainApp::commandLineOf({ "/report", "/sponsor", "acme" })), "acme");
}

TEST(VendorRecord, AddressUsesTheEscapedVendorAndTheDefaultForEmptyOrWww)
{
    const String site = "https://127.0.0.1:1234";
    const String base = site + "/api?command=vendorrecord&vendor=";
    // Escapes are lower-case hex of the UTF-8 bytes, so the accented letter becomes two. The
    // percent sign is escaped itself, as %25.
    const std::pair<String, String> cases[] = {
        { "", "tavesk" },
        { "www", "tavesk" },
        { "WWW", "WWW" },
        { "acme", "acme" },
        { "a b&c", "a%20b%26c" },
        { ",$_-.*!'()", ",$_-.*!'()" },
        { "x/y?z=#%+", "x%2fy%3fz%3d%23%25%2b" },
        { String::fromUTF8("caf\xc3\xa9"), "caf%c3%a9" },
    };
    for (const auto& [name, vendor] : cases)
        EXPECT_EQ(tavesk::vendorRecordAddress(site, name), base + vendor) << name;
}

TEST(MainWindowLayout, ToolbarBandFollowsTheMenuSwitch)
{
    // Without the menu the band is 30 times 1.5, that is 45; with it 44 are added, giving 89.
    EXPECT_FLOAT_EQ(tavesk::MainComponent::toolbarHeightFor(false, 30.0f, 1.5f), 45.0f);
    EXPECT_FLOAT_EQ(tavesk::MainComponent::toolbarHeightFor(true, 30.0f, 1.5f), 89.0f);
}
} // namespace
