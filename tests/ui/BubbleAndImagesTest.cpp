/*
 * Checks the hint bubble, the message box and the image components by their bounds, their text and
 * their pixels. The HintBubble tests share a shown target window and one bubble, which is shown
 * again and again with other texts, times and placements. Hiding and fading run on timers, so
 * those tests wait on the message loop. The image component tests need no window and read pixels
 * straight from images in memory.
 */
#include "core/OutsideText.h"
#include "support/MessageLoop.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/ImageComponents.h"
#include "ui/ThemeFixture.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::ScopedDisplayScale;
using tavesk::test::ThemeFixture;

namespace
{
// A shown window on the virtual display, with the content the bubble points at in its upper half.
struct TargetWindow : Component
{
    TargetWindow()
    {
        setBounds(300, 300, 400, 200);
        addAndMakeVisible(content);
        // The lower half of the window stays free, so a bubble can be below the content and still
        // over the window.
        content.setBounds(0, 0, 400, 100);
        setOpaque(true);
        addToDesktop(ComponentPeer::windowIsTemporary);
        setVisible(true);
    }
    ~TargetWindow() override { removeFromDesktop(); }
    void paint(Graphics& g) override { g.fillAll(Colours::white); }

    Component content;

    // A press and release of the left button in the window, as the X server delivers them.
    void click()
    {
        auto* peer = getPeer();
        const auto time = Time::getMillisecondCounter();
        // Goes in through the peer, and so takes the framework's whole path for mouse input. The
        // point lies in the content, not on the bubble.
        peer->handleMouseEvent(MouseInputSource::InputSourceType::mouse, { 10.0f, 10.0f },
                               ModifierKeys::leftButtonModifier, MouseInputSource::defaultPressure, 0.0f, time);
        // No modifiers means that no button is held any more, which the framework takes as the
        // release. It comes one millisecond later than the press.
        peer->handleMouseEvent(MouseInputSource::InputSourceType::mouse, { 10.0f, 10.0f }, {},
                               MouseInputSource::defaultPressure, 0.0f, time + 1);
    }
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return tavesk::test::runLoopUntil(condition, timeoutMs);
}
} // namespace

class HintBubble : public ThemeFixture
{
protected:
    HintBubble() { bubble.addToDesktop(ComponentPeer::windowIsTemporary); }
    // A fade runs on a stand-in window of the framework's, which must be gone before the display.
    ~HintBubble() override
    {
        // This body runs before the members and the base fixture are torn down, so the loop can
        // still finish a fade here.
        waitFor([] { return !Desktop::getInstance().getAnimator().isAnimating(); }, 2000);
    }

    // Declared before the bubble, so the target outlives it.
    TargetWindow target;
    CustomBubbleMessage bubble;
};

TEST_F(HintBubble, HidesAtOnceAtAClickAndFadesWhenItsTimeIsUp)
{
    bubble.showAt(&target.content, AttributedString("Your internet connection has failed."), 5000);
    ASSERT_TRUE(bubble.isVisible());
    target.click();
    // Its time is 5 s; a click removes it at the next timer tick (77 ms), however slow the machine.
    EXPECT_TRUE(waitFor([&] { return !bubble.isVisible(); }, 3000)) << "removed by the click";

    // Taken before the bubble is shown, so the measured span cannot come out shorter than the
    // bubble's own time.
    const auto shown = Time::getMillisecondCounter();
    bubble.showAt(&target.content, AttributedString("Click here to view a Tutorial!"), 300);
    ASSERT_TRUE(bubble.isVisible());
    EXPECT_TRUE(waitFor([&] { return !bubble.isVisible(); }, 2000));
    // The difference of two unsigned counters stays right even when the counter wraps in between.
    EXPECT_GE(Time::getMillisecondCounter() - shown, 300u) << "its time, then the fade";
}

TEST_F(HintBubble, TextFollowsTheTargetDisplaysScale)
{
    for (const auto& [scale, height] : { std::pair { 1.0, 14.0f }, std::pair { 1.5, 21.0f } })
    {
        const ScopedDisplayScale display(scale);
        AttributedString text;
        // Size and colour of the given text are no guide: the bubble uses its own height of 14
        // times the display's scale, so 21 at 1.5, whatever the 40 here says.
        text.append("Co-browsing disabled", Font(40.0f), Colours::red);
        bubble.showAt(&target.content, text, 1000);
        EXPECT_FLOAT_EQ(bubble.getFontHeight(), height);
        EXPECT_EQ(bubble.getText(), "Co-browsing disabled");
    }
}

TEST_F(HintBubble, PlacementWithinTheTargetKeepsTheBubbleInsideIt)
{
    // Without an arrow the bubble needs no room beside its text, and the flag holds it within the
    // content's 400 by 100 pixels.
    bubble.setArrowSize(0.0f);
    bubble.setAllowedPlacement(BubbleComponent::below | CustomBubbleMessage::keptWithinTarget);
    bubble.showAt(&target.content, AttributedString("The server reports an error."), 1000);
    EXPECT_TRUE(target.content.getScreenBounds().contains(bubble.getScreenBounds()));

    bubble.setArrowSize(5.0f);
    // Without the flag the bubble may leave its target and goes under the content's lower edge.
    bubble.setAllowedPlacement(BubbleComponent::below);
    bubble.showAt(&target.content, AttributedString("The server reports an error."), 1000);
    EXPECT_GT(bubble.getScreenBounds().getCentreY(), target.content.getScreenBounds().getBottom())
        << "below the target";

    // Having no target is allowed: the text is still taken over.
    bubble.showAt(nullptr, AttributedString("nothing"), 1000);
    EXPECT_EQ(bubble.getText(), "nothing");
}

namespace
{
// The pixels of the bubble's yellow in a picture of its white window: where x, y shows one, and
// the columns from the first to the last.
bool isYellow(const Image& shot, int x, int y)
{
    const auto colour = shot.getPixelAt(x, y);
    // White and greys have as much blue as red, so the difference is 0; yellow lacks blue. The
    // margin of 16 passes over very faint tints.
    return colour.getRed() - colour.getBlue() > 16;
}
int yellowWidth(const Image& shot)
{
    // Starts with an empty range. If nothing is yellow in a picture 400 wide, the result is -1 -
    // 400 + 1, so -400, and the check for more than 100 fails as it should.
    int first = shot.getWidth(), last = -1;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (isYellow(shot, x, y))
                first = jmin(first, x), last = jmax(last, x);
    return last - first + 1;
}
} // namespace

// Without a compositing manager the bubble is drawn inside its target's window: a target at the
// window's right edge, with room above it and without, gets the whole bubble inside the window,
// its arrow still on the target.
TEST_F(HintBubble, ABubbleInsideItsTargetsWindowLiesWhollyInsideIt)
{
    if (Desktop::canUseSemiTransparentWindows())
        GTEST_SKIP() << "a compositing manager runs: the bubble is a window of its own";
    Component button;
    target.addAndMakeVisible(button);
    const auto show = [&](int x, int y)
    {
        button.setBounds(x, y, 22, 22);
        bubble.setAllowedPlacement(BubbleComponent::above);
        bubble.showAt(&button, AttributedString("Click here to view a Tutorial!"), 5000);
        // The snapshot contains the window's children, so it shows the bubble only while that is
        // drawn inside the window.
        return target.createComponentSnapshot(target.getLocalBounds());
    };
    // Its width where it has room on every side.
    const auto width = yellowWidth(show(189, 100));
    ASSERT_GT(width, 100);

    // At 100 there is room for the bubble above the target; at 22 there is not, and it has to go
    // beside it.
    for (const int top : { 100, 22 })
    {
        SCOPED_TRACE(top);
        const auto shot = show(target.getWidth() - 22, top);
        ASSERT_EQ(bubble.getParentComponent(), &target);
        EXPECT_TRUE(target.getLocalBounds().contains(bubble.getBounds())) << bubble.getBounds().toString();
        EXPECT_GE(yellowWidth(shot), width) << "none of it cut off";
        // Ten pixels are taken off each side first, as the arrow at the bubble's edge may come
        // close to the target.
        EXPECT_FALSE(bubble.getBounds().reduced(10).intersects(button.getBounds())) << "the target stays in view";

        // The arrow: above the target where there is room, else beside it.
        bool pointed = false;
        // Goes along the whole side of the target, two pixels outside it: its upper side for an
        // arrow from above, its left side for one from beside.
        for (int along = 0; along < 22; ++along)
            pointed = pointed
                      || (top == 100 ? isYellow(shot, button.getX() + along, button.getY() - 2)
                                     : isYellow(shot, button.getX() - 2, button.getY() + along));
        EXPECT_TRUE(pointed) << "the arrow reaches the target";
    }
}

TEST_F(HintBubble, ABubbleThatDeletesItselfClearsItsWeakReferences)
{
    auto* own = new CustomBubbleMessage();
    own->addToDesktop(ComponentPeer::windowIsTemporary);
    WeakReference<CustomBubbleMessage> note(own);
    // Nothing here deletes the bubble: it does so itself once its 100 ms are up. The weak
    // reference turns null only if the class clears its references on destruction.
    own->showAt(&target.content, AttributedString("A note"), 100, true, true);
    EXPECT_TRUE(waitFor([&] { return note == nullptr; }, 2000));
}

namespace
{
// Texts a server may send: one endless word, and more short lines than any screen holds.
const String& endlessWord()
{
    // Static, so the ten million characters are built once and shared by the tests.
    static const String text = String::repeatedString("w", 10 * 1024 * 1024);
    return text;
}
const String& endlessLines()
{
    static const String text = String::repeatedString("line\n", 5000);
    return text;
}

Rectangle<int> screenOf(const Component& component)
{
    // The user area leaves out panels, so it is the room a window can really use.
    return Desktop::getInstance().getDisplays().getDisplayForRect(component.getScreenBounds())->userArea;
}
} // namespace

TEST_F(HintBubble, AnEndlessTextIsCutToWhatFitsTheRoomItHas)
{
    for (const auto* text : { &endlessWord(), &endlessLines() })
    {
        bubble.setAllowedPlacement(BubbleComponent::above | BubbleComponent::below);
        bubble.showAt(&target.content, AttributedString(*text), 1000);
        EXPECT_TRUE(screenOf(target).contains(bubble.getScreenBounds())) << bubble.getScreenBounds().toString();
        EXPECT_TRUE(bubble.getText().endsWith("..."));
        // The allowance of 1000 is for the breaks put into long words, which add characters to the
        // text after it is cut.
        EXPECT_LT(bubble.getText().length(), maxNoticeChars + 1000) << "cut, its long words broken";

        // The room is now the content's 100 pixels of height instead of the screen, so the same
        // text has to be cut much shorter.
        bubble.setAllowedPlacement(BubbleComponent::below | CustomBubbleMessage::keptWithinTarget);
        bubble.showAt(&target.content, AttributedString(*text), 1000);
        EXPECT_TRUE(target.content.getScreenBounds().contains(bubble.getScreenBounds()));
        EXPECT_GT(bubble.getHeight(), 20) << "what fits is shown";
    }
}

TEST_F(HintBubble, AMessageBoxShowsWhatFitsTheScreen)
{
    for (const auto* text : { &endlessWord(), &endlessLines() })
    {
        // The caller owns the returned window. The long text serves as title and as message, so
        // both have to be cut.
        std::unique_ptr<AlertWindow> box(
            theme.createAlertWindow(*text, *text, "Okay", {}, {}, MessageBoxIconType::InfoIcon, 1, &target));
        ASSERT_NE(box, nullptr);
        EXPECT_LE(box->getHeight(), screenOf(target).getHeight());
        EXPECT_LE(box->getWidth(), screenOf(target).getWidth());
        // The 3 are the dots added after the cut.
        EXPECT_LE(box->getName().length(), maxNoticeChars + 3) << "the title is cut too";
        EXPECT_TRUE(box->getName().endsWith("..."));
    }
    std::unique_ptr<AlertWindow> box(theme.createAlertWindow("Tavesk", "Cannot communicate with the server.", "Okay",
                                                             {}, {}, MessageBoxIconType::InfoIcon, 1, &target));
    EXPECT_EQ(box->getName(), "Tavesk") << "a short title stands";
}

TEST(ImageComponents, KeptCopyUndoesWhatWasPaintedIntoTheShownImage)
{
    BaseImageComponent view;
    EXPECT_EQ(view.getName(), "BaseImageComponent");
    // Restoring before an image was ever set must do nothing and leave the image invalid.
    view.restoreImage();
    EXPECT_FALSE(view.getImage().isValid()) << "nothing kept yet";

    Image picture(Image::ARGB, 640, 480, true);
    picture.clear(picture.getBounds(), Colours::white);
    view.setTopLeftPosition(7, 9);
    view.setImage(picture);
    // The size follows the image while the position stays as it was set.
    EXPECT_EQ(view.getBounds(), Rectangle<int>(7, 9, 640, 480));

    // The second round shows that restoring does not use up the kept copy, nor let later painting
    // reach it.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        {
            // An Image is a handle to shared pixels, so painting into this one changes what the
            // view shows. The inner scope ends the Graphics before the pixels are read.
            Image shown = view.getImage();
            Graphics g(shown);
            g.setColour(Colours::black);
            // A thickness of 3 around y 100 covers 98.5 to 101.5, so row 100 is wholly black with
            // no blending.
            g.drawLine(0.0f, 100.0f, 640.0f, 100.0f, 3.0f);
        }
        EXPECT_EQ(view.getImage().getPixelAt(320, 100).getARGB(), 0xff000000u);
        view.restoreImage();
        EXPECT_EQ(view.getImage().getPixelAt(320, 100).getARGB(), 0xffffffffu);
    }

    // An image without pixels shrinks the view to nothing but leaves it in its place.
    view.setImage(Image());
    EXPECT_EQ(view.getBounds(), Rectangle<int>(7, 9, 0, 0));
}

TEST(ImageComponents, PictureButtonsRecolourByCoverage)
{
    const char circle[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">
        <circle cx="12" cy="12" r="10" fill="#000"/></svg>)";
    const char greySquare[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
        <rect x="10" y="10" width="30" height="30" fill="#333333"/></svg>)";
    const auto white = Colours::white, dark = Colour(0xff202020);

    // The size leaves out the closing zero byte of the literal.
    ImageButtonSVG round(circle, sizeof(circle) - 1);
    const auto image = round.createImage({ 0, 0, 24, 24 }, { 0.0f, 0.0f, 24.0f, 24.0f }, white, dark);
    EXPECT_EQ(image.getPixelAt(12, 12), white);
    EXPECT_EQ(image.getPixelAt(0, 0), dark);
    bool mixed = false;
    // Going from the left edge to the middle crosses the rim once, where partly covered pixels mix
    // the two colours.
    for (int x = 0; x < 12; ++x)
    {
        const auto pixel = image.getPixelAt(x, 12);
        mixed = mixed || (pixel != white && pixel != dark);
    }
    EXPECT_TRUE(mixed) << "the rim blends";

    // The drawn parts, not the canvas, fill the destination; any opaque colour becomes the foreground.
    ImageButtonSVG square(greySquare, sizeof(greySquare) - 1);
    // The square of 30 by 30 is stretched to the whole destination, so pixels 4 to 19 are white
    // and 3 and 20 are background. If the canvas of 100 were fitted instead, the square would
    // reach only from about 5.6 to 10.4.
    const auto placed = square.createImage({ 0, 0, 24, 24 }, { 4.0f, 4.0f, 16.0f, 16.0f }, white, dark);
    EXPECT_EQ(placed.getPixelAt(4, 4), white);
    EXPECT_EQ(placed.getPixelAt(19, 19), white);
    EXPECT_EQ(placed.getPixelAt(3, 12), dark);
    EXPECT_EQ(placed.getPixelAt(20, 12), dark);

    ImageButtonSVG broken("<html></html>", 13);
    EXPECT_FALSE(broken.hasDrawing());
    // Without a drawing the image is still made, filled with the background alone.
    EXPECT_EQ(broken.createImage({ 0, 0, 8, 8 }, { 0.0f, 0.0f, 8.0f, 8.0f }, white, dark).getPixelAt(4, 4), dark);
}
