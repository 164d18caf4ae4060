/*
 * Checks the count of usable processors, the parsing of os-release text, and the type and name
 * derived from a kernel's name and release. The parsing and most of the type and name checks work
 * on fixed strings, so their results do not depend on the machine. The processor test and the last
 * check of each OperatingSystem test ask the running system instead.
 */
#include "framework/SystemStats.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

using namespace juce;
using namespace tavesk;
using OsStats = framework::SystemStats;

namespace
{
// PRETTY_NAME reads the same here as NAME and VERSION joined by a blank, so this text alone cannot
// show which of them a name was made from.
const char* const debianOsRelease = R"text(PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
NAME="Debian GNU/Linux"
VERSION_ID="12"
VERSION="12 (bookworm)"
ID=debian
HOME_URL="https://www.debian.org/"
)text";

// A thread narrowed to some of the processors counts only those: a process started under taskset
// sizes its worker crews by them, not by the machine.
TEST(UsableCpus, AreTheProcessorsTheThreadMayRunOn)
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    // A pid of 0 means the calling thread, whose set the count below must match.
    ASSERT_EQ(sched_getaffinity(0, sizeof(mine), &mine), 0);
    EXPECT_EQ(platform::usableCpuCount(), CPU_COUNT(&mine));
    // The allowed numbers need not start at 0 or be adjacent: a process held to processors 4 and 6
    // gets { 4, 6 }, and the narrower sets are picked from that list.
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine))
            allowed.push_back(cpu);

    for (const size_t wanted : { size_t { 1 }, size_t { 2 } })
    {
        // With a single processor allowed, the case of two cannot be set up.
        if (wanted > allowed.size())
            continue;
        int counted = 0;
        // Linux keeps the affinity per thread, so narrowing a short-lived one leaves the test's
        // own thread as it was. If the narrowing fails, counted stays 0 and the check after the
        // join fails.
        std::thread narrowed(
            [&]
            {
                cpu_set_t some;
                CPU_ZERO(&some);
                for (size_t i = 0; i < wanted; ++i)
                    CPU_SET(allowed[i], &some);
                if (sched_setaffinity(0, sizeof(some), &some) == 0)
                    counted = platform::usableCpuCount();
            });
        narrowed.join();
        EXPECT_EQ(counted, (int) wanted);
    }
}

TEST(OsRelease, ReadsQuotedBareAndEscapedValues)
{
    // One line for each form: a comment, a bare value, single quotes with blanks around the line,
    // and escapes within double quotes. The malformed lines must drop out without spoiling those
    // after them.
    const auto vars = platform::parseOsRelease("# comment\n"
                                               "ID=fedora\n"
                                               "  NAME='Fedora Linux'  \n"
                                               "PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\n"
                                               "VERSION=\"39 (Workstation\n" // unterminated: skipped
                                               "lower=case\n"
                                               "BROKEN LINE\n"
                                               "EMPTY=\n"
                                               "TWO=words here\n");
    EXPECT_EQ(vars["ID"], "fedora");
    EXPECT_EQ(vars["NAME"], "Fedora Linux");
    EXPECT_EQ(vars["PRETTY_NAME"], "Say \"hi\" $HOME");
    EXPECT_FALSE(vars.containsKey("VERSION"));
    EXPECT_FALSE(vars.containsKey("lower"));
    EXPECT_FALSE(vars.containsKey("TWO"));
    // An empty value still counts as set, unlike the skipped lines.
    EXPECT_TRUE(vars.containsKey("EMPTY"));
}

TEST(OperatingSystem, TypeFollowsTheKernelVersion)
{
    const struct
    {
        const char* sysname;
        const char* release;
        // The major version goes in the high byte and the minor in the low one: 5.10 gives 0x50A
        // and 4.19 gives 0x413. Each is capped at 255, so 300.1000 becomes 0xFFFF and cannot spill
        // into the other. Without a minor number, as in "6", the type is unknown.
        int type;
    } cases[] = {
        { "Linux", "6.1.0-18-amd64", OsStats::Linux + 0x601 },
        { "Linux", "5.10.0", OsStats::Linux + 0x50A },
        { "Linux", "3.2", OsStats::Linux3_2 },
        { "Linux", "2.6.32-754.el6", OsStats::Linux + 0x206 },
        { "Linux", "4.19-rc1", OsStats::Linux + 0x413 },
        { "Linux", "300.1000.1", OsStats::Linux + 0xFFFF },
        { "Linux", "6", OsStats::UnknownOS },
        { "Linux", "", OsStats::UnknownOS },
        { "Linux", "x.1", OsStats::UnknownOS },
        { "FreeBSD", "14.0-RELEASE", OsStats::UnknownOS },
        { "", "", OsStats::UnknownOS },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsStats::typeOfKernel(c.sysname, c.release), c.type) << c.sysname << " " << c.release;

    // Too old and foreign kernels are below the supported minimum, current ones at or above it.
    EXPECT_LT(OsStats::typeOfKernel("Linux", "2.6.32"), OsStats::minimumSupportedType);
    EXPECT_LT(OsStats::typeOfKernel("FreeBSD", "14.0"), OsStats::minimumSupportedType);
    EXPECT_GE(OsStats::typeOfKernel("Linux", "3.2.0"), OsStats::minimumSupportedType);
    // Types are compared as plain numbers, so even 3.2 has to sort above the Windows values.
    EXPECT_GT(OsStats::typeOfKernel("Linux", "3.2.0"), OsStats::Windows11);
    EXPECT_GE(OsStats::getOperatingSystemType(), OsStats::minimumSupportedType);
}

TEST(OperatingSystem, NameJoinsDistributionAndKernel)
{
    const struct
    {
        const char* osRelease;
        const char* sysname;
        const char* release;
        // The distribution comes first, then a comma and the kernel. A part with no data is left
        // out along with its comma, and "Unknown OS" remains when neither gives anything.
        const char* name;
    } cases[] = {
        { debianOsRelease, "Linux", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64" },
        { "NAME=Alpine\nVERSION=3.19\n", "Linux", "6.6.8", "Alpine 3.19, Linux 6.6.8" },
        { "NAME=\"Arch Linux\"\n", "Linux", "6.7.1-arch1", "Arch Linux, Linux 6.7.1-arch1" },
        { "", "Linux", "5.15.0", "Linux 5.15.0" },
        { "<garbage>", "", "", "Unknown OS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsStats::nameOfSystem(c.osRelease, c.sysname, c.release), c.name);

    EXPECT_TRUE(OsStats::getOperatingSystemName().contains("Linux"));
}
} // namespace
