// The sharing side's screen capture: what is kept out of the picture, the scaling to a smaller
// target, the alpha byte, and windows that are gone.
#include "platform/WindowSystem.h"
#include "sync/CaptureImage.h"
#include "support/MessageLoop.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "support/TestWindows.h"

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;
using platform::ScreenCapture;

namespace
{
void* handle(unsigned long window)
{
    return (void*) (pointer_sized_uint) window;
}

uint32 rgbAt(const Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB() & 0xffffffu;
}

bool allOpaque(const Image& image)
{
    const Image::BitmapData data(image, Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getLinePointer(y)[x * 4 + 3] != 0xff)
                return false;
    return true;
}

// One of the program's own windows, painted in one colour.
struct OwnWindow : Component
{
    OwnWindow(Rectangle<int> bounds, Colour c) : colour(c)
    {
        setOpaque(true);
        setBounds(bounds);
        addToDesktop(ComponentPeer::windowIsTemporary);
        setVisible(true);
        toFront(false);
    }
    ~OwnWindow() override { removeFromDesktop(); }
    void paint(Graphics& g) override { g.fillAll(colour); }
    void* window() const { return getPeer()->getNativeHandle(); }
    Colour colour;
};

struct Capture
{
    explicit Capture(Rectangle<int> target) : image(target.getWidth(), target.getHeight()) {}
    // Captures and hands the picture over as the sync thread does; false when nothing was captured.
    bool of(Rectangle<int> area, const Array<void*>& share = {}, const Array<void*>& exclude = {}, bool hide = false)
    {
        if (!image.captureScreen(area, share, exclude, hide))
            return false;
        image.copyMagnifierImage();
        return true;
    }
    const Image& picture() const { return image.getImage(); }
    CaptureImage image;
};
} // namespace

TEST(ScreenCapture, LeavesOutWhatLiesAboveASharedWindowAndWhatIsAlwaysExcluded)
{
    int a = 1, b = 2, c = 3, d = 4, e = 5;
    struct Case
    {
        const char* what;
        std::vector<void*> topFirst, shared, exclude, expected;
    };
    const std::vector<Case> cases {
        { "nothing shared keeps nothing out", { &a, &b, &c }, {}, {}, {} },
        { "windows above the shared one", { &a, &b, &c, &d }, { &c }, {}, { &a, &b } },
        { "a shared window above another is kept", { &a, &b, &c }, { &a, &c }, {}, { &b } },
        { "the lowest of several shared windows counts", { &a, &b, &c, &d }, { &b, &d }, {}, { &a, &c } },
        { "a shared window not on the area keeps nothing out", { &a, &b }, { &e }, {}, {} },
        { "always excluded come last, once", { &a, &b, &c }, { &c }, { &d, &a, &d }, { &a, &b, &d } },
        { "always excluded without a share", { &a, &b }, {}, { &b }, { &b } },
    };
    for (const auto& test : cases)
        EXPECT_EQ(ScreenCapture::windowsToLeaveOut(test.topFirst, test.shared, test.exclude), test.expected)
            << test.what;
}

TEST(ScreenCapture, ScalingAveragesTheAreaEachPixelCovers)
{
    struct Case
    {
        const char* what;
        std::vector<uint8> greys; // one row of source pixels
        int targetWidth;
        std::vector<uint8> expected;
    };
    const std::vector<Case> cases {
        { "same size", { 10, 200 }, 2, { 10, 200 } },
        { "halved", { 0, 100, 200, 250 }, 2, { 50, 225 } },
        // Scale 1.5: each target pixel covers one and a half source pixels.
        { "two thirds", { 0, 255, 0 }, 2, { 85, 85 } },
        { "two thirds, a pixel across an edge", { 30, 30, 90, 90, 90, 90 }, 4, { 30, 70, 90, 90 } },
        { "to one pixel", { 0, 60, 120 }, 1, { 60 } },
    };
    for (const auto& test : cases)
    {
        std::vector<uint8> pixels;
        for (auto g : test.greys)
            pixels.insert(pixels.end(), { g, g, g, 0 }); // the fourth byte has no meaning
        const platform::RawPicture from { pixels.data(), (int) test.greys.size(), 1, (int) pixels.size() };
        Image target(Image::ARGB, test.targetWidth, 1, true, SoftwareImageType());
        {
            Image::BitmapData data(target, Image::BitmapData::writeOnly);
            scaleAreaAverage(from, data);
        }
        std::vector<uint8> got;
        for (int x = 0; x < test.targetWidth; ++x)
            got.push_back(target.getPixelAt(x, 0).getRed());
        EXPECT_EQ(got, test.expected) << test.what;
        EXPECT_TRUE(allOpaque(target)) << test.what;
    }
}

// The copy into the engine's picture marks the blocks it changed: a block whose source differs
// only in the meaningless fourth byte is not one, a change in the last, narrower column or row is,
// and marks already set stay set. A frame of 300x200 (blocks three by two), its lines padded.
TEST(ScreenCapture, TheCopyMarksTheBlocksItChanged)
{
    constexpr int width = 300, height = 200, stride = width * 4 + 20;
    std::vector<uint8> pixels((size_t) stride * height, 0);
    const auto at = [&](int x, int y) { return pixels.data() + (size_t) y * stride + (size_t) x * 4; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = at(x, y);
            p[0] = (uint8) x, p[1] = (uint8) y, p[2] = (uint8) (x + y), p[3] = 0;
        }
    const platform::RawPicture from { pixels.data(), width, height, stride };
    Image target(Image::ARGB, width, height, true, SoftwareImageType());
    const auto copy = [&](std::vector<uint8> marks)
    {
        Image::BitmapData data(target, Image::BitmapData::readWrite);
        copyOpaqueMarkingBlocks(from, data, marks);
        return marks;
    };
    ASSERT_EQ(copy({}), std::vector<uint8>(6, 1)) << "everything differs from transparent black";
    EXPECT_TRUE(allOpaque(target));
    EXPECT_EQ(target.getPixelAt(299, 199), Colour((uint8) (299 + 199), (uint8) 199, (uint8) 299));

    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> changed; // pixels whose blue byte changes
        std::vector<uint8> marksBefore, expected;
    };
    const std::vector<Case> cases {
        { "nothing new", {}, std::vector<uint8>(6, 0), std::vector<uint8>(6, 0) },
        { "one pixel", { { 130, 5 } }, std::vector<uint8>(6, 0), { 0, 1, 0, 0, 0, 0 } },
        { "the last column and row", { { 299, 199 }, { 256, 128 } }, std::vector<uint8>(6, 0), { 0, 0, 0, 0, 0, 1 } },
        { "a block's first and last line",
          { { 0, 127 }, { 127, 128 } },
          std::vector<uint8>(6, 0),
          { 1, 0, 0, 1, 0, 0 } },
        { "marks set before stay", { { 200, 150 } }, { 1, 0, 0, 0, 0, 0 }, { 1, 0, 0, 0, 1, 0 } },
    };
    for (const auto& test : cases)
    {
        for (auto [x, y] : test.changed)
            at(x, y)[0] ^= 0x55;
        for (int y = 0; y < height; y += 7)
            at((y * 13) % width, y)[3] ^= 0xff; // the fourth byte alone changes nothing
        EXPECT_EQ(copy(test.marksBefore), test.expected) << test.what;
        for (auto [x, y] : test.changed)
            EXPECT_EQ(target.getPixelAt(x, y).getBlue(), at(x, y)[0]) << test.what;
        EXPECT_TRUE(allOpaque(target)) << test.what;
    }
}

TEST(ScreenCapture, CapturesAPatternOpaqueAndScaledDown)
{
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    Desktop::getInstance().getDisplays(); // the framework's X connection
    const uint32 colours[4] = { 0xff0000, 0x00ff00, 0x0000ff, 0xffffff };
    windows.quadrants({ 100, 100, 300, 150 }, colours);

    Capture same({ 0, 0, 300, 150 });
    ASSERT_TRUE(same.of({ 100, 100, 300, 150 }));
    // A display at scale 1.5: the 300 x 150 area goes into a 200 x 100 picture.
    Capture scaled({ 0, 0, 200, 100 });
    ASSERT_TRUE(scaled.of({ 100, 100, 300, 150 }));
    for (auto* capture : { &same, &scaled })
    {
        const auto& picture = capture->picture();
        const int w = picture.getWidth(), h = picture.getHeight();
        EXPECT_EQ(rgbAt(picture, w / 4, h / 4), colours[0]) << w;
        EXPECT_EQ(rgbAt(picture, 3 * w / 4, h / 4), colours[1]) << w;
        EXPECT_EQ(rgbAt(picture, w / 4, 3 * h / 4), colours[2]) << w;
        EXPECT_EQ(rgbAt(picture, 3 * w / 4, 3 * h / 4), colours[3]) << w;
        EXPECT_TRUE(allOpaque(picture)) << w;
    }

    // An area half off the screen: the part outside is black, the rest is the screen.
    const auto screen = Desktop::getInstance().getDisplays().getTotalBounds(false);
    windows.solid({ screen.getRight() - 50, 300, 50, 50 }, 0x808080);
    Capture edge({ 0, 0, 100, 50 });
    ASSERT_TRUE(edge.of({ screen.getRight() - 50, 300, 100, 50 }));
    EXPECT_EQ(rgbAt(edge.picture(), 25, 25), 0x808080u);
    EXPECT_EQ(rgbAt(edge.picture(), 75, 25), 0u);
    EXPECT_TRUE(allOpaque(edge.picture()));
}

TEST(ScreenCapture, KeepsWindowsAboveTheSharedOneAndExcludedOnesOutOfThePicture)
{
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    Desktop::getInstance().getDisplays();
    ASSERT_TRUE(ScreenCapture::compositionAvailable());

    // Bottom to top: a foreign window below the shared one, the shared one, a foreign window and one
    // of the program's own above it.
    const uint32 below = 0x0000ff, shared = 0xff0000, above = 0x00ff00;
    windows.solid({ 50, 50, 100, 100 }, below);
    const auto sharedWindow = windows.solid({ 100, 100, 200, 200 }, shared);
    windows.solid({ 250, 250, 100, 100 }, above);
    OwnWindow own({ 120, 120, 40, 40 }, Colours::yellow);
    const Rectangle<int> area(50, 50, 300, 300);
    // Pixels of the area: under the foreign window above, under the own window, and the part of
    // the window below that the shared one does not cover.
    const Point<int> underAbove(225, 225), underOwn(90, 90), belowPart(25, 25);

    Capture capture(area);
    ASSERT_TRUE(runLoopUntil(
        [&] { return capture.of(area) && rgbAt(capture.picture(), underOwn.x, underOwn.y) == 0xffff00; }, 5000))
        << "the own window did not show";
    EXPECT_EQ(rgbAt(capture.picture(), underAbove.x, underAbove.y), above);

    const Array<void*> share { handle(sharedWindow) };
    // Composing: the windows above the shared one are kept out, the one below is not.
    ASSERT_TRUE(capture.of(area, share, { own.window() }));
    EXPECT_EQ(rgbAt(capture.picture(), underAbove.x, underAbove.y), shared);
    EXPECT_EQ(rgbAt(capture.picture(), underOwn.x, underOwn.y), shared);
    EXPECT_EQ(rgbAt(capture.picture(), belowPart.x, belowPart.y), below);
    EXPECT_TRUE(allOpaque(capture.picture()));

    // Excluded without a share: only the own window goes.
    ASSERT_TRUE(capture.of(area, {}, { own.window() }));
    EXPECT_EQ(rgbAt(capture.picture(), underOwn.x, underOwn.y), shared);
    EXPECT_EQ(rgbAt(capture.picture(), underAbove.x, underAbove.y), above);

    // Hiding instead of composing: the own window is hidden for the moment and shown again; the
    // other application's window is not touched, so it stays in the picture.
    ASSERT_TRUE(capture.of(area, share, { own.window() }, true));
    EXPECT_EQ(rgbAt(capture.picture(), underOwn.x, underOwn.y), shared);
    EXPECT_EQ(rgbAt(capture.picture(), underAbove.x, underAbove.y), above);
    EXPECT_TRUE(runLoopUntil([&] { return own.isShowing() && platform::isWindowViewable(own.window()); }, 2000));
}

TEST(ScreenCapture, AWindowThatIsGoneFailsTheCaptureCleanly)
{
    if (!runsOnPrivateDisplay())
        return;
    TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    Desktop::getInstance().getDisplays();
    const auto sharedWindow = windows.solid({ 100, 100, 100, 100 }, 0xff0000);
    const auto excluded = windows.solid({ 120, 120, 20, 20 }, 0x00ff00);
    const Rectangle<int> area(100, 100, 100, 100);
    Capture capture(area);
    ASSERT_TRUE(capture.of(area, { handle(sharedWindow) }));

    // An excluded window that went away is simply not there.
    windows.destroy(excluded);
    EXPECT_TRUE(capture.of(area, { handle(sharedWindow) }, { handle(excluded) }));

    // The shared window gone: no new picture, and the last one stays.
    windows.destroy(sharedWindow);
    EXPECT_FALSE(capture.of(area, { handle(sharedWindow) }));
    EXPECT_EQ(rgbAt(capture.picture(), 50, 50), 0xff0000u);
}
} // namespace tavesk::test
