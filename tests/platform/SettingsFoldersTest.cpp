#include "platform/SettingsFolders.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::ScopedEnvironment;

namespace
{
const String home = File::getSpecialLocation(File::userHomeDirectory).getFullPathName();
} // namespace

TEST(SettingsFolders, UserFileFollowsXdgConfigHome)
{
    struct Case
    {
        const char* value;
        String expected;
    };
    for (const auto& c :
         { Case { "/srv/cfg", "/srv/cfg/Tavesk/Tavesk.prefs" }, Case { nullptr, home + "/.config/Tavesk/Tavesk.prefs" },
           Case { "", home + "/.config/Tavesk/Tavesk.prefs" },
           Case { "relative/cfg", home + "/.config/Tavesk/Tavesk.prefs" } })
    {
        ScopedEnvironment env("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(platform::getUserSettingsFile("Tavesk", "Tavesk.prefs").getFullPathName(), c.expected)
            << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST(SettingsFolders, AllUsersFileIsTheFirstThatExistsInXdgConfigDirs)
{
    const auto root = File::getSpecialLocation(File::tempDirectory).getNonexistentChildFile("tavesk-xdg", {}, false);
    const auto second = root.getChildFile("second");
    ASSERT_TRUE(second.getChildFile("Tavesk/Tavesk.prefs").create());
    const auto first = root.getChildFile("first").getFullPathName();
    const auto both = "relative:" + first + ":" + second.getFullPathName();

    struct Case
    {
        const char* value;
        String expected;
    };
    for (const auto& c :
         { Case { both.toRawUTF8(), second.getFullPathName() + "/Tavesk/Tavesk.prefs" },
           Case { first.toRawUTF8(), first + "/Tavesk/Tavesk.prefs" }, Case { nullptr, "/etc/xdg/Tavesk/Tavesk.prefs" },
           Case { "", "/etc/xdg/Tavesk/Tavesk.prefs" } })
    {
        ScopedEnvironment env("XDG_CONFIG_DIRS", c.value);
        EXPECT_EQ(platform::getAllUsersSettingsFile("Tavesk", "Tavesk.prefs").getFullPathName(), c.expected)
            << (c.value != nullptr ? c.value : "(unset)");
    }

    root.deleteRecursively();
}
