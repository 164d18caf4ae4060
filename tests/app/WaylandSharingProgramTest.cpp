// Two built programs in one session through the test peer's relay: Ann's runs on a headless Wayland
// desktop (under its XWayland, tests/wayland/desktop.sh) where a native Wayland terminal fills the
// screen with one colour, Bob's on a screen of its own. Ann shares her desktop from the Sync
// button's menu; the portal's screen cast shows the native terminal, which an X11 grab under
// XWayland cannot, and Bob's "Sync Window" shows its colour. The wlroots portal offers no remote
// control: Bob is told once that the share is view-only.
#include "ProgramMembers.h"
#include "support/WaylandDesktop.h"

namespace
{
using namespace tavesk::test::program;
using tavesk::test::WaylandDesktop;

// The terminal's background.
constexpr const char* colour = "a0d020";
const juce::Colour terminal(0xa0, 0xd0, 0x20);

class WaylandSharingProgramTest : public ProgramSessionTest
{
protected:
    // The position and size of the member's first visible window with that name (xdotool).
    static juce::Rectangle<int> windowArea(const Member& member, const std::string& name)
    {
        const auto file = member.home.getChildFile("geometry.txt");
        file.deleteFile();
        member.tool({ "sh", "-c",
                      "xdotool search --onlyvisible --name '" + name + "' getwindowgeometry --shell %1 > '"
                          + file.getFullPathName().toStdString() + "'" });
        juce::StringPairArray values;
        juce::StringArray lines;
        file.readLines(lines);
        for (const auto& line : lines)
            values.set(line.upToFirstOccurrenceOf("=", false, false), line.fromFirstOccurrenceOf("=", false, false));
        return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(),
                 values["HEIGHT"].getIntValue() };
    }

    static bool near(juce::Colour a, juce::Colour b)
    {
        return std::abs(a.getRed() - b.getRed()) < 12 && std::abs(a.getGreen() - b.getGreen()) < 12
               && std::abs(a.getBlue() - b.getBlue()) < 12;
    }

    // Whether the left edge of Bob's Sync window, where Ann's screen shows only the terminal (her
    // main window lies further in), is in its colour. The window may reach beyond Bob's screen:
    // only its part on the screen is looked at.
    static bool showsTerminal(const Member& bob)
    {
        const auto screen = bob.screenshot();
        const auto area = windowArea(bob, "^Sync Window$").getIntersection(screen.getBounds());
        if (area.getWidth() < 120 || area.getHeight() < 120)
            return false;
        int matching = 0, total = 0;
        for (int y = area.getY() + 60; y < area.getBottom() - 20; y += 8)
            for (int x = area.getX() + 20; x < area.getX() + 100; x += 8, ++total)
                matching += near(screen.getPixelAt(x, y), terminal) ? 1 : 0;
        return total > 0 && matching * 10 >= total * 9;
    }

    int alertsWith(const std::string& conn, const std::string& text) const
    {
        int count = 0;
        const auto entries = peer->journal();
        for (const auto& item : *entries)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            if (entry->getValue<std::string>("type") == "frame" && entry->optValue<std::string>("conn", "") == conn
                && entry->optValue<std::string>("event", "") == "Alert"
                && tavesk::test::TestPeer::bytesOf(*entry, "data").find(text) != std::string::npos)
                ++count;
        }
        return count;
    }
};
} // namespace

TEST_F(WaylandSharingProgramTest, ADesktopSharedOnAWaylandDesktopShowsItsNativeWindowsToTheOtherMember)
{
    if (!WaylandDesktop::available() || !installed("Xvfb"))
        GTEST_SKIP() << "no Wayland desktop on this machine";
    WaylandDesktop desktop(TAVESK_WAYLAND_DESKTOP, TAVESK_SCREENCOPY_SHIM, "1280x900");
    ASSERT_TRUE(desktop.isUp()) << "the desktop did not come up, see " << desktop.getFolder().getFullPathName();
    desktop.startTerminal(colour);

    Member ann, bob;
    ann.display = desktop.get("X11_DISPLAY");
    ann.environment = { { "WAYLAND_DISPLAY", desktop.get("XDG_RUNTIME_DIR") + "/" + desktop.get("WAYLAND_DISPLAY") },
                        { "XDG_SESSION_TYPE", "wayland" },
                        { "DBUS_SESSION_BUS_ADDRESS", desktop.get("DBUS_SESSION_BUS_ADDRESS") } };
    startTwoMembers(ann, bob);
    if (HasFatalFailure() || IsSkipped())
        return;
    const auto annConnection = connection(0);

    // Ann's main window lies where the desktop put it: the clicks of the openbox screens are
    // made relative to her window's place on Bob's screen.
    const auto annWindow = windowArea(ann, "."), bobWindow = windowArea(bob, ".");
    const auto offset = annWindow.getPosition() - bobWindow.getPosition();
    const auto clickAnn = [&](int x, int y) { ann.click(x + offset.x, y + offset.y); };

    constexpr int linkRow = 244, mainLink = 234;
    for (int attempt = 0; attempt < 3 && !requestedBy("ann", "/main"); ++attempt)
    {
        clickAnn(mainLink, linkRow);
        waitUntil([&] { return requestedBy("ann", "/main"); }, 10000);
    }
    for (int attempt = 0; attempt < 3 && !requestedBy("bob", "/main"); ++attempt)
    {
        bob.click(mainLink, linkRow);
        waitUntil([&] { return requestedBy("bob", "/main"); }, 10000);
    }
    ASSERT_TRUE(requestedBy("ann", "/main") && requestedBy("bob", "/main")) << requests();

    // The Sync button's menu, then its third source, the desktop, by the keys.
    constexpr int syncButtonX = 826, syncButtonY = 139;
    clickAnn(syncButtonX, syncButtonY);
    juce::Thread::sleep(1500);
    ann.tool({ "xdotool", "key", "Down", "Down", "Down", "Return" });
    ASSERT_TRUE(waitUntil(
        [&]
        {
            return ann.tool({ "xdotool", "search", "--onlyvisible", "--name", "^Sync Window$" }) != 0
                   && bob.tool({ "xdotool", "search", "--onlyvisible", "--name", "^Sync Window$" }) == 0;
        },
        40000))
        << requests();
    EXPECT_TRUE(waitUntil([&] { return showsTerminal(bob); }, 30000)) << "Bob's Sync window shows no terminal";
    EXPECT_TRUE(waitUntil([&] { return alertsWith(annConnection, "view-only") == 1; }, 10000)) << requests();
    juce::Thread::sleep(1000);
    EXPECT_EQ(alertsWith(annConnection, "view-only"), 1);
}
