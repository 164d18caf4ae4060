/*
 * Checks how the theme sizes and paints labels, scroll bars, menus, level meters and tooltips,
 * mostly by calling its methods directly and reading numbers or pixels back. Sizes depend on the
 * configuration record and on a scale, so tests set the record in the shared services and fake the
 * display's scale for as long as a scoped object lives. A window with a fake peer supplies the
 * scale for components that are placed inside it. The last test opens a real menu, which needs an
 * X display and a running message loop, and is skipped where there is no display.
 */
#include "framework/MenuItemTooltips.h"
#include "support/FakePeer.h"
#include "support/MessageLoop.h"
#include "ui/ThemeFixture.h"

#include <cstdlib>

using namespace juce;
using namespace tavesk;
using tavesk::test::ScopedDisplayScale;
using tavesk::test::ThemeFixture;

namespace
{
// A component whose window reports the given scale, without a display.
struct ScaledWindow : Component
{
    // The scale is stored before the body runs, because addToDesktop() calls createNewPeer() at
    // once and that reads it. The call reaches the override below even from the constructor, as
    // this class is the one being built.
    explicit ScaledWindow(double windowScale) : scale(windowScale)
    {
        setBounds(0, 0, 200, 100);
        addToDesktop(0);
    }
    // Gives up the peer while this part of the object still exists, rather than leaving it to the
    // base destructor.
    ~ScaledWindow() override { removeFromDesktop(); }
    ComponentPeer* createNewPeer(int styleFlags, void*) override
    {
        // The component takes ownership of the peer and deletes it when it leaves the desktop.
        return new tavesk::test::FakePeer(*this, styleFlags, scale);
    }
    double scale;
};
} // namespace

using ThemeControls = ThemeFixture;

TEST_F(ThemeControls, FontsFollowSquareScalingAndTheScaleDrawnOn)
{
    struct Case
    {
        const char* squareScaling;
        double scale;
        float height;
    };
    // Heights are 14 times the square scaling times the scale: 14 * 1.5 * 2.0 = 42 and 14 * 1.0 *
    // 1.5 = 21.
    for (const auto& c : { Case { "1.0", 1.0, 14.0f }, Case { "1.5", 2.0, 42.0f }, Case { "1.0", 1.5, 21.0f } })
    {
        SCOPED_TRACE(String(c.squareScaling) + " at " + String(c.scale));
        services.setRecord(String(R"({"squarescaling":")") + c.squareScaling + "\"}");
        // The popup menu and tooltip fonts are asked for without a component, so they cannot take
        // their scale from the window. The display is therefore given the same one.
        const ScopedDisplayScale display(c.scale);
        ScaledWindow window(c.scale);

        // Declared after the window, so they are destroyed first and take themselves out of it
        // while it still exists.
        TextButton button("x");
        ComboBox box;
        Label label;
        window.addAndMakeVisible(button);
        window.addAndMakeVisible(box);
        window.addAndMakeVisible(label);

        EXPECT_FLOAT_EQ(theme.getFontForTextButton(button).getHeight(), c.height);
        EXPECT_FLOAT_EQ(theme.getComboBoxFont(box).getHeight(), c.height);
        EXPECT_FLOAT_EQ(theme.getLabelFont(label).getHeight(), c.height);
        EXPECT_FLOAT_EQ(theme.getPopupMenuFont().getHeight(), c.height);
        EXPECT_FLOAT_EQ(theme.getTooltipFont().getHeight(), c.height);
        EXPECT_EQ(theme.getTooltipFont().getTypefaceName(), "Verdana") << "the configured name; drawn in a fallback";

        // Scroll bars follow the display alone.
        EXPECT_EQ(theme.getDefaultScrollbarWidth(), (int) (25.0 * c.scale));
        // In the second case the width is 50 and not 75, since square scaling does not count. At
        // 1.5 the product 37.5 is cut to 37.
        EXPECT_EQ(theme.getDefaultScrollbarWidth(&window), (int) (25.0 * c.scale));
    }
}

TEST_F(ThemeControls, AlertFontsUseTheTextHeightAroundTheSavedMainWindow)
{
    const ScopedDisplayScale display(1.5);
    services.setRecord(R"({"squarescaling":"2"})");
    // Alerts start from 16 instead of 14: 2 * 16 * 1.5 = 48.
    EXPECT_FLOAT_EQ(theme.getAlertWindowMessageFont().getHeight(), 2.0f * 16.0f * 1.5f);
    EXPECT_FLOAT_EQ(theme.getAlertWindowFont().getHeight(), 2.0f * 16.0f * 1.5f);

    services.setConfiguration(nullptr);
    // The services may have no configuration at all. The theme then has to do without one and use
    // a square scaling of 1, which gives 24.
    EXPECT_FLOAT_EQ(theme.getAlertWindowMessageFont().getHeight(), 16.0f * 1.5f) << "no configuration yet";
}

TEST_F(ThemeControls, ScrollBarsDrawATrackAndAThumbOnlyWhenThereIsOne)
{
    ScrollBar bar(true);
    bar.setColour(ScrollBar::backgroundColourId, Colours::white);
    bar.setColour(ScrollBar::thumbColourId, Colours::black);
    // The thumb starts at y = 10 in each call. With a size of 40 it reaches to 50, so y = 30 lies
    // on it and y = 80 on the bare track.
    const auto paint = [&](int thumbSize)
    {
        Image image(Image::ARGB, 20, 100, true);
        Graphics g(image);
        theme.drawScrollbar(g, bar, 0, 0, 20, 100, true, 10, thumbSize, false, false);
        return image;
    };

    const auto empty = paint(0);
    // A thumb size of 0 leaves out the track as well as the thumb.
    for (const int y : { 5, 50, 95 })
        EXPECT_EQ(empty.getPixelAt(10, y).getARGB(), 0xffffffffu) << "only the background";

    const auto withThumb = paint(40);
    // Black over white at 70 % leaves a brightness of about 0.3, and at 15 % about 0.85, which is
    // why the track is tested between 0.8 and 0.9.
    EXPECT_LT(withThumb.getPixelAt(10, 30).getBrightness(), 0.5f) << "the thumb at 70 %";
    EXPECT_GT(withThumb.getPixelAt(10, 80).getBrightness(), 0.8f) << "the track at 15 %";
    EXPECT_LT(withThumb.getPixelAt(10, 80).getBrightness(), 0.9f);
    EXPECT_EQ(withThumb.getPixelAt(2, 80).getARGB(), 0xffffffffu) << "the track is a thin band";
}

TEST_F(ThemeControls, MenuSeparatorsAreADarkAndALightRow)
{
    Image image(Image::ARGB, 100, 10, true);
    {
        Graphics g(image);
        // A mid grey ground lets both lines show: black darkens it and white lightens it, while on
        // black or white one of the two would be lost.
        g.fillAll(Colour(0xff808080));
        theme.drawPopupMenuItem(g, { 0, 0, 100, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    EXPECT_EQ(image.getPixelAt(50, 4).getARGB(), 0xff808080u);
    EXPECT_LT(image.getPixelAt(50, 5).getRed(), 0x80) << "0x33000000 at y = 5";
    EXPECT_GT(image.getPixelAt(50, 6).getRed(), 0x80) << "0x66ffffff at y = 6";
    EXPECT_EQ(image.getPixelAt(50, 7).getARGB(), 0xff808080u);
    EXPECT_EQ(image.getPixelAt(2, 5).getARGB(), 0xff808080u) << "from x 5.5";

    int width = 0, height = 0;
    theme.getIdealPopupMenuItemSize({}, true, 0, width, height);
    // Without a standard height a separator is 10 high; with one it takes half, so 24 gives 12.
    EXPECT_EQ(width, 50);
    EXPECT_EQ(height, 10);
    theme.getIdealPopupMenuItemSize({}, true, 24, width, height);
    EXPECT_EQ(height, 12);
}

TEST_F(ThemeControls, MenuItemsAreOneLineWithAnEllipsisCappedAtHalfTheMainWindow)
{
    const ScopedDisplayScale display(1.0);
    int width = 0, height = 0;
    theme.getIdealPopupMenuItemSize("Share", false, 24, width, height);
    EXPECT_EQ(height, 24);
    // Measured while no main window is set, so there is no cap. The same text must have the same
    // width again once there is one.
    const auto plain = width;

    const String longText = String::repeatedString("Share the desktop ", 20);
    DocumentWindow main("Tavesk", Colours::white, 0);
    main.setSize(300, 200);
    // The services keep a plain pointer to a local window. It is set back to null below, before
    // the window is destroyed at the end of the test.
    services.mainWindow = &main;
    theme.getIdealPopupMenuItemSize(longText, false, 24, width, height);
    // Half of the main window's 300. The cap is an upper limit only, so "Share" keeps its own
    // width.
    EXPECT_EQ(width, 150);
    theme.getIdealPopupMenuItemSize("Share", false, 24, width, height);
    EXPECT_EQ(width, plain);
    services.mainWindow = nullptr;

    // Highlighted and inactive: the highlight at full strength, the text faint.
    theme.setColour(PopupMenu::highlightedBackgroundColourId, Colour(0xff0000ff));
    Image image(Image::ARGB, 200, 24, true);
    {
        Graphics g(image);
        theme.drawPopupMenuItem(g, { 0, 0, 200, 24 }, false, false, true, false, false, longText, {}, nullptr, nullptr);
    }
    // An inactive item is still highlighted in the full colour; only its text is weakened.
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), 0xff0000ffu);
    EXPECT_EQ(image.getPixelAt(199, 12).getAlpha(), 0) << "the item keeps its 1-pixel margin";
}

TEST_F(ThemeControls, LevelMetersLightBlocksByRoundedLevel)
{
    // 96 wide: blocks of 10 from x 3, each drawn 8 wide from its own x + 1.
    const auto blocks = [&](float level)
    {
        Image image(Image::ARGB, 96, 20, true);
        {
            Graphics g(image);
            theme.drawLevelMeter(g, 96, 20, level);
        }
        String lit;
        for (int i = 0; i < 9; ++i)
        {
            // Samples the middle of each block: 3 for the margin, 10 for each block before it,
            // then 5.
            const auto pixel = image.getPixelAt(3 + i * 10 + 5, 10);
            // Strong red with little green is the lit red block; otherwise less than 200 of green
            // means lit, and more means unlit.
            lit += pixel.getRed() > 200 && pixel.getGreen() < 100 ? "r" : pixel.getGreen() < 200 ? "g" : ".";
        }
        return lit;
    };
    EXPECT_EQ(blocks(0.0f), ".........");
    EXPECT_EQ(blocks(0.5f), "gggg.....") << "4.5 rounds to the even 4";
    // The level is multiplied by the nine blocks and rounded: 0.6 * 9 = 5.4 lights 5. At full
    // level all nine are lit and the last one is red.
    EXPECT_EQ(blocks(0.6f), "ggggg....");
    EXPECT_EQ(blocks(1.0f), "ggggggggr");
}

TEST_F(ThemeControls, TooltipsAreOneAndAHalfLinesHighAndOneHeightWiderThanTheirText)
{
    const ScopedDisplayScale display(1.0);
    int width = 0, height = 0;
    theme.getTooltipSize("Share your screen", width, height);
    EXPECT_EQ(height, 21);
    // The extra width is one tooltip height, 21, which is 14 * 1.5 at a scale of 1. It is shared
    // by both sides of the text.
    EXPECT_EQ(width, 21 + roundToInt(theme.getTooltipFont().getStringWidthFloat("Share your screen")));
}

TEST_F(ThemeControls, OpenMenusAreDrawnByTheThemeAndTheirItemsAnswerTheirTooltips)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    theme.setColour(PopupMenu::backgroundColourId, Colours::white);
    PopupMenu menu;
    // Two items carry the same text with different tooltips, so a tooltip looked up by its item's
    // text would give the wrong answer for one of them. "Eraser" is added the framework's own way
    // and has none.
    framework::addItem(menu, 1, "Pen", true, true, {}, "Draw freehand");
    menu.addSeparator();
    framework::addItem(menu, 2, "Pen", true, false, {}, "Draw straight lines");
    menu.addItem(3, "Eraser", false);
    menu.showMenuAsync(PopupMenu::Options().withTargetScreenArea({ 400, 300, 1, 1 }));

    Component* window = nullptr;
    // The menu window is made by the framework and not handed out, so it is searched for among the
    // desktop's windows by name. It has to be showing too, as its size and contents are used next.
    ASSERT_TRUE(tavesk::test::runLoopUntil(
        [&]
        {
            for (int i = 0; i < Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = Desktop::getInstance().getComponent(i); c->getName() == "menu" && c->isShowing())
                    window = c;
            return window != nullptr;
        },
        3000));

    StringArray tips;
    // Visits a component before its children and these in order, so the tooltips arrive in the
    // order of the menu. It is a std::function because it has to call itself by name.
    std::function<void(Component&)> collect = [&](Component& c)
    {
        if (auto* item = dynamic_cast<framework::TooltipMenuItem*>(&c))
            tips.add(item->getTooltip());
        for (auto* child : c.getChildren())
            collect(*child);
    };
    collect(*window);
    EXPECT_EQ(tips, StringArray({ "Draw freehand", "Draw straight lines" }));

    const auto image = window->createComponentSnapshot(window->getLocalBounds());
    EXPECT_EQ(image.getPixelAt(0, window->getHeight() / 2).getARGB(), 0xffe8e8e8u) << "the outline";
    EXPECT_EQ(image.getPixelAt(3, window->getHeight() - 3).getARGB(), 0xffffffffu) << "the background";

    // Dismissed, the menu window goes on a later message.
    Component::SafePointer<Component> open(window);
    PopupMenu::dismissAllActiveMenus();
    // Waits until the window is gone and no animation is left, so neither outlives the theme that
    // draws them or shows up in a later test.
    tavesk::test::runLoopUntil([&] { return open == nullptr && !Desktop::getInstance().getAnimator().isAnimating(); },
                               3000);
}
