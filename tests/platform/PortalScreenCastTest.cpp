// The screen cast on a headless Wayland desktop of the test's own (sway, PipeWire and the desktop
// portal, tests/wayland/desktop.sh): a native client fills the output with one colour, and the
// frames the cast hands over must show it, at the output's size. (A change of the output's size is
// left out: xdg-desktop-portal-wlr 0.7 at times stops sending frames after renegotiating the
// stream, whatever the consumer does.)
#include "platform/PortalScreenCast.h"
#include "support/ScopedEnvironment.h"
#include "support/WaylandDesktop.h"

#include <gtest/gtest.h>

#include <cstdio>

using juce::HeapBlock;
using juce::Rectangle;
using juce::Time;
using tavesk::platform::makePortalScreenCast;
using tavesk::platform::RawPicture;
using tavesk::platform::ScreenCast;
using tavesk::test::ScopedEnvironment;
using tavesk::test::WaylandDesktop;

namespace
{
// foot's background: bytes B, G, R as the picture holds them.
constexpr const char* colour = "a0d020";
constexpr juce::uint8 blue = 0x20, green = 0xd0, red = 0xa0;

// The share of the picture's pixels in the colour.
double shareInColour(const RawPicture& picture)
{
    long matching = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const auto* p = picture.pixels + (size_t) y * (size_t) picture.lineStride + (size_t) x * 4;
            matching += p[0] == blue && p[1] == green && p[2] == red ? 1 : 0;
        }
    return (double) matching / ((double) picture.width * picture.height);
}

// Frames until one of that size is nearly all the colour (a terminal shows a cursor and may come
// up after the first frame), or the time is up; the last frame taken stays in picture.
bool awaitColouredFrame(ScreenCast& cast, int width, int height, HeapBlock<juce::uint8>& memory, size_t& bytes,
                        RawPicture& picture)
{
    const auto until = Time::getMillisecondCounter() + 30000;
    while (Time::getMillisecondCounter() < until && cast.getState() != ScreenCast::State::ended)
    {
        if (cast.takeFrame(memory, bytes, picture) && picture.width == width && picture.height == height
            && shareInColour(picture) > 0.99)
            return true;
        juce::Thread::sleep(20);
    }
    return false;
}
} // namespace

TEST(PortalScreenCast, NativeClientsPictureComesThroughTheStreamAtTheOutputsSize)
{
    if (!WaylandDesktop::available())
        GTEST_SKIP() << "no Wayland desktop on this machine";
    WaylandDesktop desktop(TAVESK_WAYLAND_DESKTOP, TAVESK_SCREENCOPY_SHIM, "640x400");
    ASSERT_TRUE(desktop.isUp()) << "the desktop did not come up, see " << desktop.getFolder().getFullPathName();
    desktop.startTerminal(colour);
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", desktop.get("DBUS_SESSION_BUS_ADDRESS").c_str());

    // The wlroots portal offers no remote control: the cast runs without it.
    auto cast = makePortalScreenCast(true);
    ASSERT_NE(cast, nullptr);
    HeapBlock<juce::uint8> memory;
    size_t bytes = 0;
    RawPicture picture;
    ASSERT_TRUE(awaitColouredFrame(*cast, 640, 400, memory, bytes, picture))
        << "last frame " << picture.width << "x" << picture.height << ", "
        << (picture.isValid() ? shareInColour(picture) : 0.0) << " in the colour";
    EXPECT_EQ(cast->getState(), ScreenCast::State::running);
    EXPECT_EQ(cast->getFrameArea(), Rectangle<int>(0, 0, 640, 400));
    EXPECT_FALSE(cast->canControl());
    EXPECT_FALSE(cast->movePointer({ 10, 10 }));
}
