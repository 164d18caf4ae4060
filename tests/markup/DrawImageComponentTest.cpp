// The markup overlay's strokes: what a stroke sends, what it paints, how undo, redraw and the
// whiteboard change the picture, the dashed previews, and members' input that is out of range;
// and the markup view's size and scroll position in its window.
#include "MarkupFixture.h"

#include "support/MessageLoop.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::MarkupFixture;

namespace
{
const std::string colour = std::to_string((int) 0xff3cb44bu);

std::string segment(int fromx, int fromy, int tox, int toy, int type, const std::string& width, int timestamp)
{
    return "{\"color\":" + colour + ",\"fromx\":" + std::to_string(fromx) + ",\"fromy\":" + std::to_string(fromy)
           + ",\"timestamp\":" + std::to_string(timestamp) + ",\"tox\":" + std::to_string(tox)
           + ",\"toy\":" + std::to_string(toy) + ",\"type\":" + std::to_string(type) + ",\"width\":" + width + "}";
}

class DrawImageComponentTest : public MarkupFixture
{
};

// A window on a display of scale 1.5, made with the stored bounds of a 200 x 100 picture.
class ScaledWindow : public BaseWindow
{
public:
    ScaledWindow() : BaseWindow("Draw Window", Colours::white, 0, { 0, 0, 200, 100 }, 0, nullptr) {}
    float getWindowScale() const override { return 1.5f; }
};
} // namespace

TEST_F(DrawImageComponentTest, AFreehandDragSendsASegmentPerStepAndOneAtTheRelease)
{
    stroke({ { 20, 10 }, { 40, 10 }, { 60, 20 }, { 80, 20 } });
    const int timestamp = overlay().lastTimestampOf("ann");
    ASSERT_NE(timestamp, 0);
    const std::vector<std::string> expected { segment(20, 10, 40, 10, 0, "5.000000", timestamp),
                                              segment(40, 10, 60, 20, 0, "5.000000", timestamp),
                                              segment(60, 20, 80, 20, 0, "5.000000", timestamp),
                                              segment(80, 20, 80, 20, 0, "5.000000", timestamp) };
    EXPECT_EQ(host.of("Draw"), expected);
    // The pointer is reported with the stroke's timestamp, tool and width.
    const auto ts = String(timestamp);
    EXPECT_EQ(host.mouse.front(), "down 20 10 " + ts + " 0 5");
    EXPECT_EQ(host.mouse.back(), "up 80 20 " + ts + " 0 5");
    EXPECT_EQ(pixel(50, 15), Colour(0xff3cb44b));
    EXPECT_EQ(pixel(50, 40), Colours::white);
}

TEST_F(DrawImageComponentTest, ShapesSendOneSegmentAtTheReleaseOverTheirBox)
{
    struct Case
    {
        int tool;
        std::string width;
    };
    // Dragged from the bottom right to the top left: the box is sent from its top left.
    for (const auto& c : { Case { 1, "5.000000" }, Case { 2, "5" }, Case { 3, "5" } })
    {
        host.sent.clear();
        controller.setTool(c.tool);
        stroke({ { 150, 80 }, { 120, 60 }, { 100, 40 } });
        const int timestamp = overlay().lastTimestampOf("ann");
        const auto expected = c.tool == 1 ? segment(150, 80, 100, 40, 1, c.width, timestamp)
                                          : segment(100, 40, 150, 80, c.tool, c.width, timestamp);
        EXPECT_EQ(host.of("Draw"), std::vector<std::string> { expected }) << c.tool;
        EXPECT_FALSE(overlay().hasPreview()) << c.tool;
    }
    // The rectangle's bands lie inside its box.
    EXPECT_EQ(pixel(101, 60), Colour(0xff3cb44b));
    EXPECT_EQ(pixel(99, 60), Colours::white);
}

TEST_F(DrawImageComponentTest, ADraggedShapeIsPreviewedDashedOnACopy)
{
    controller.setTool(1);
    const ModifierKeys left(ModifierKeys::leftButtonModifier);
    overlay().mouseDown(event({ 10, 50 }, left));
    overlay().mouseDrag(event({ 190, 50 }, left));
    ASSERT_TRUE(overlay().hasPreview());
    const auto& preview = overlay().getPreviewImage();
    // Five drawn, five skipped, starting with a dash at the press point (a one-pixel line on a
    // pixel edge shades the two rows it straddles).
    const auto drawn = [&](int x) { return preview.getPixelAt(x, 50).getBrightness() < 0.6f; };
    EXPECT_TRUE(drawn(12));
    EXPECT_EQ(preview.getPixelAt(17, 50), Colours::white);
    EXPECT_TRUE(drawn(22));
    EXPECT_EQ(preview.getPixelAt(27, 50), Colours::white);
    EXPECT_EQ(pixel(12, 50), Colours::white);
    EXPECT_TRUE(host.of("Draw").empty());
}

TEST_F(DrawImageComponentTest, UndoTakesBackOnlyThatMembersStrokeAndRedrawsTheRest)
{
    stroke({ { 20, 20 }, { 60, 20 } });
    const int own = overlay().lastTimestampOf("ann");
    // Bob's stroke carries the same timestamp: his machine's clock is not ours.
    const Colour bob(0xff4363d8);
    overlay().startDraw({ 0.1f, 0.7f }, bob, 5.0f, 0, "bob", own);
    overlay().endDraw({}, { 0.3f, 0.7f }, bob, 5.0f, 0, "bob", own, true, true);
    ASSERT_EQ(pixel(40, 20), Colour(0xff3cb44b));
    ASSERT_EQ(pixel(40, 70), bob);

    overlay().restoreImage();
    overlay().removeStrokes(own, "ann");
    overlay().redrawAll();
    EXPECT_EQ(pixel(40, 20), Colours::white);
    EXPECT_EQ(pixel(40, 70), bob);
    EXPECT_EQ(overlay().lastTimestampOf("ann"), 0);
    // An undo of nothing changes nothing.
    const auto before = overlay().getStrokes().size();
    overlay().removeStrokes(0, "bob");
    EXPECT_EQ(overlay().getStrokes().size(), before);
}

TEST_F(DrawImageComponentTest, ARedrawPaintsThePictureAgainStrokeForStroke)
{
    stroke({ { 20, 20 }, { 40, 30 }, { 60, 20 } });
    controller.setTool(3);
    stroke({ { 100, 10 }, { 180, 90 } });
    // A replayed segment is kept too, so an undo's redraw does not lose it.
    overlay().replaySegment({ 0.1f, 0.9f }, { 0.9f, 0.9f }, Colour(0xff911eb4), 3.0f, 1, "cem", 7);
    const Point<int> probes[] = { { 20, 20 },  { 40, 30 },  { 60, 20 },  { 140, 12 },
                                  { 102, 50 }, { 140, 50 }, { 100, 90 }, { 5, 5 } };
    std::vector<Colour> painted;
    for (const auto& p : probes)
        painted.push_back(pixel(p.x, p.y));

    overlay().restoreImage();
    EXPECT_EQ(pixel(40, 30), Colours::white);
    overlay().redrawAll();
    for (size_t i = 0; i < std::size(probes); ++i)
        EXPECT_EQ(pixel(probes[i].x, probes[i].y), painted[i]) << probes[i].toString();

    // The whiteboard is part of the list: after a redraw the board is white again, with what
    // came after it on top.
    overlay().clearWhiteboard("ann");
    overlay().replaySegment({ 0.5f, 0.1f }, { 0.5f, 0.2f }, Colour(0xff911eb4), 3.0f, 1, "cem", 8);
    overlay().restoreImage();
    overlay().redrawAll();
    EXPECT_EQ(pixel(40, 30), Colours::white);
    EXPECT_EQ(pixel(100, 15), Colour(0xff911eb4));
}

TEST_F(DrawImageComponentTest, OutOfRangeInputIsHeldToTheOverlay)
{
    // A press at the corner is a point like any other: its stroke starts there.
    stroke({ { 0, 0 }, { 0, 0 } });
    EXPECT_EQ(host.of("Draw").back(), segment(0, 0, 0, 0, 0, "5.000000", overlay().lastTimestampOf("ann")));
    EXPECT_EQ(pixel(0, 0), Colour(0xff3cb44b));

    struct Case
    {
        float width;
        int type;
        float expectedWidth;
    };
    // Absurd widths from members are held to the line-width range; an unknown type is freehand.
    for (const auto& c : { Case { 1.0e9f, 0, 99.0f }, Case { std::nanf(""), 1, 1.0f }, Case { -4.0f, 9, 1.0f } })
    {
        overlay().startDraw({ 2.0f, -1.0f }, Colours::red, c.width, c.type, "bob", 3);
        overlay().endDraw({}, { 9.0f, 9.0f }, Colours::red, c.width, c.type, "bob", 3, true, true);
        const auto& last = overlay().getStrokes().back();
        EXPECT_EQ(last.width, c.expectedWidth);
        EXPECT_EQ(last.type, c.type == 1 ? 1 : 0);
        EXPECT_EQ(last.to, Point<float>(1.0f, 1.0f));
    }
    // A member's move without a stroke of theirs draws nothing.
    const auto count = overlay().getStrokes().size();
    overlay().continueDraw({ 0.5f, 0.5f }, Colours::blue, "dan", 1);
    EXPECT_EQ(overlay().getStrokes().size(), count);
}

TEST_F(DrawImageComponentTest, AnOverlayWithoutPictureOrSizeTakesInputWithoutPainting)
{
    overlay().setImage(Image());
    view.setSize(0, 0);
    stroke({ { 0, 0 }, { 10, 10 } });
    overlay().replaySegment({ 0.5f, 0.5f }, { 1.0f, 1.0f }, Colours::red, 5.0f, 2, "bob", 2);
    overlay().redrawAll();
    overlay().clearWhiteboard();
    EXPECT_TRUE(host.of("Draw").empty());
    EXPECT_EQ(overlay().toFraction({ 5.0f, 5.0f }), Point<float>());
}

TEST_F(DrawImageComponentTest, TheViewSizesTheOverlayByTheWindowsScaleAndZoomAndItsWindowKeepsTheScroll)
{
    ScaledWindow window;
    DrawComponent drawn(&window, controller);
    drawn.getDrawImageComponent()->setImage(whitePicture(200, 100));
    window.setContentNonOwned(&drawn, false);
    window.setContentComponentSize(150, 90);
    EXPECT_EQ(drawn.getDrawImageComponent()->getBounds().getWidth(), 300);
    EXPECT_EQ(drawn.getDrawImageComponent()->getBounds().getHeight(), 150);

    // Zoomed in twice as far, the overlay and the window's content follow.
    window.setMagnify(2.0f);
    EXPECT_TRUE(tavesk::test::runLoopUntil([&] { return drawn.getDrawImageComponent()->getWidth() == 600; }, 3000));
    EXPECT_EQ(drawn.getDrawImageComponent()->getHeight(), 300);
    // The window manager's answers to the window's earlier sizes can still come in and reshape the
    // content for a moment: the content ends at the zoomed size.
    EXPECT_TRUE(tavesk::test::runLoopUntil([&] { return drawn.getBounds().getWidth() == 600; }, 3000));
    EXPECT_EQ(drawn.getBounds().getHeight(), 300);

    // Scrolled, the window keeps the view's position in logical pixels; its stored size stays.
    window.setContentComponentSize(150, 90);
    drawn.getViewport().setViewPosition(90, 60);
    EXPECT_TRUE(
        tavesk::test::runLoopUntil([&] { return window.getInitialBounds() == Rectangle<int>(60, 40, 200, 100); }, 3000))
        << window.getInitialBounds().toString();

    // Inline, the view sizes by the scale of the window it lies in, which keeps its bounds.
    Component page;
    window.setContentNonOwned(&page, false);
    DrawComponent inlineView(&page, controller);
    inlineView.getDrawImageComponent()->setImage(whitePicture(200, 100));
    page.addAndMakeVisible(inlineView);
    inlineView.setSize(150, 90);
    EXPECT_EQ(inlineView.getDrawImageComponent()->getWidth(), 300);
    inlineView.getViewport().setViewPosition(30, 30);
    tavesk::test::runLoopFor(100);
    EXPECT_EQ(window.getInitialBounds(), Rectangle<int>(60, 40, 200, 100));
    window.clearContentComponent();
}
