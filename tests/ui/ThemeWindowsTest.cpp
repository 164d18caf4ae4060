#include "framework/DisplayScale.h"
#include "framework/ScaledAlertWindow.h"
#include "ui/ThemeFixture.h"
#include "ui/TitleBarStatusIcons.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::ScopedDisplayScale;
using tavesk::test::ThemeFixture;

namespace
{
constexpr uint32 titleBarGrey = 0xff808080, barGreen = 0xff90ee90;

// A document window of the program's, not on the desktop; its own title bar is 30 high.
struct Window : DocumentWindow
{
    explicit Window(const String& name, int buttons = closeButton) : DocumentWindow(name, Colours::white, buttons)
    {
        setTitleBarHeight(30);
        setBounds(0, 0, 400, 300);
    }
};

int differingPixels(const Image& a, const Image& b, Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                ++count;
    return count;
}
} // namespace

class ThemeWindows : public ThemeFixture
{
protected:
    ThemeWindows() { services.mainWindow = &mainWindow; }

    Image titleBar(DocumentWindow& window, int width = 400, int height = 30)
    {
        Image image(Image::ARGB, width, height, true);
        Graphics g(image);
        theme.drawDocumentWindowTitleBar(window, g, width, height, 0, width, nullptr, false);
        return image;
    }

    // Title-bar drawing reads the main display: one of scale 1 for every case.
    ScopedDisplayScale display { 1.0 };
    Window mainWindow { "Tavesk" };
};

TEST_F(ThemeWindows, ConnectionBarsShowTheLevelInTheMainWindowOnly)
{
    // A 30-high bar: unit 6, bar width 4, step 5, top 3. Bar i spans x 6i .. 6i + 4 and ends at y 28.
    for (const int level : { 0, 3, 5, 99 })
    {
        SCOPED_TRACE(level);
        services.level = level;
        const auto image = titleBar(mainWindow);
        for (int i = 1; i <= 5; ++i)
        {
            const auto inside = image.getPixelAt(i * 6 + 2, 3 + (5 - i) * 5 + i * 5 / 2).getARGB();
            EXPECT_EQ(inside, jmin(level, 5) >= i ? barGreen : titleBarGrey) << "bar " << i;
            // Every bar has its edge drawn, filled or not.
            EXPECT_NE(image.getPixelAt(i * 6, 26).getARGB(), titleBarGrey) << "bar " << i;
        }
        EXPECT_EQ(image.getPixelAt(32, 1).getARGB(), titleBarGrey) << "bar 5 starts at y 3";
    }

    services.level = 5;
    Window chat("Chat");
    const auto image = titleBar(chat);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(image.getPixelAt(i * 6 + 2, 3 + (5 - i) * 5 + i * 5 / 2).getARGB(), titleBarGrey);
}

TEST_F(ThemeWindows, StatusIconsFollowTheFlagsInTheMainWindowOnly)
{
    // s = 29.6 (the square unit on a display of scale 1); icon count c starts at x 25.6 c + 42.
    services.flags = 0;
    const auto none = titleBar(mainWindow);
    const Rectangle<int> first(42, 4, 22, 22), second(67, 4, 22, 22);

    struct Case
    {
        int flags;
        bool inFirst, inSecond;
    };
    for (const auto& c : { Case { 0x2, true, false }, Case { 0xA, true, true }, Case { 0x1, false, false },
                           Case { 0x1000, false, false } })
    {
        SCOPED_TRACE(String::toHexString(c.flags));
        services.flags = c.flags;
        const auto image = titleBar(mainWindow);
        EXPECT_EQ(differingPixels(image, none, first) > 20, c.inFirst);
        EXPECT_EQ(differingPixels(image, none, second) > 20, c.inSecond);
    }

    // The icons are tinted with the title text colour.
    services.flags = 0x2;
    const auto image = titleBar(mainWindow);
    int tinted = 0;
    for (int y = first.getY(); y < first.getBottom(); ++y)
        for (int x = first.getX(); x < first.getRight(); ++x)
            tinted += image.getPixelAt(x, y).getARGB() == 0xffffffff ? 1 : 0;
    EXPECT_GT(tinted, 20);

    Window chat("Chat");
    services.flags = 0;
    const auto chatWithout = titleBar(chat);
    services.flags = 0xffe;
    EXPECT_EQ(differingPixels(titleBar(chat), chatWithout, { 0, 0, 120, 30 }), 0);
}

TEST_F(ThemeWindows, StatusIconsAreRenderedOncePerSizeAndTint)
{
    services.flags = 0xffe;
    titleBar(mainWindow);
    auto& icons = theme.getStatusIcons();
    const int firstPaint = icons.getRenderCount();
    EXPECT_EQ(firstPaint, 11);

    for (int level = 0; level < 5; ++level)
    {
        services.level = level;
        titleBar(mainWindow);
    }
    EXPECT_EQ(icons.getRenderCount(), firstPaint) << "a repaint for a new level renders nothing";

    services.setRecord(R"({"titlebartext":"0xff00ff00"})");
    titleBar(mainWindow);
    EXPECT_EQ(icons.getRenderCount(), firstPaint + 11) << "a new tint renders them again";
}

TEST_F(ThemeWindows, TitleBarButtonsArePlacedFromTheTitleBarHeight)
{
    std::unique_ptr<Button> close(theme.createDocumentWindowButton(DocumentWindow::closeButton));
    std::unique_ptr<Button> minimise(theme.createDocumentWindowButton(DocumentWindow::minimiseButton));
    std::unique_ptr<Button> maximise(theme.createDocumentWindowButton(DocumentWindow::maximiseButton));
    std::unique_ptr<Button> help(theme.createDocumentWindowButton(8));
    ASSERT_TRUE(close && minimise && maximise && help);
    EXPECT_EQ(help->getName(), "help");
    EXPECT_EQ(std::unique_ptr<Button>(theme.createDocumentWindowButton(3)), nullptr);

    close->setEnabled(false);
    theme.positionDocumentWindowButtons(mainWindow, 0, 0, 400, 32, minimise.get(), maximise.get(), close.get(),
                                        help.get(), false);
    EXPECT_EQ(close->getBounds(), Rectangle<int>(372, 5, 24, 24));
    EXPECT_EQ(maximise->getX(), 344);
    EXPECT_EQ(minimise->getX(), 318);
    EXPECT_EQ(help->getX(), 292);
    EXPECT_TRUE(close->isEnabled()) << "laying out enables the buttons again";

    theme.positionDocumentWindowButtons(mainWindow, 0, 0, 400, 32, minimise.get(), maximise.get(), close.get(),
                                        help.get(), true);
    EXPECT_EQ(close->getX(), 4);
    EXPECT_EQ(minimise->getX(), 32);
    EXPECT_EQ(maximise->getX(), 58);
    EXPECT_EQ(help->getX(), 84);
}

TEST_F(ThemeWindows, SizesFromTheSquareUnitAreClampedWhateverTheConfigurationSays)
{
    struct Case
    {
        const char* record;
        float buttonFont;
        int titleBar;
    };
    // The square unit is the factor x 16 x 1.85 on a display of scale 1.
    for (const auto& c : { Case { "{}", 14.0f, 29 }, Case { R"({"squarescaling":"1.5"})", 21.0f, 44 },
                           // The factor itself is held to 0.1 ... 10 before any size is made from it, and further so
                           // that the title bar and toolbar band of the 768 high main window take half of it at most.
                           Case { R"({"squarescaling":"abc"})", 1.4f, 2 }, Case { R"({"squarescaling":"0"})", 1.4f, 2 },
                           Case { R"({"squarescaling":"-1"})", 1.4f, 2 },
                           Case { R"({"squarescaling":"1e9"})", 14.0f * (float) (768.0 / 6.0 / 29.6), 127 } })
    {
        SCOPED_TRACE(c.record);
        services.setRecord(c.record);
        TextButton button("x");
        EXPECT_FLOAT_EQ(theme.getFontForTextButton(button).getHeight(), c.buttonFont);
        EXPECT_EQ(theme.getDefaultTitleBarHeight(), c.titleBar);
        EXPECT_EQ(theme.getAlertWindowButtonHeight(), c.titleBar);
    }
}

TEST_F(ThemeWindows, AlertIconIsASquareWithTheSignCutOut)
{
    struct Case
    {
        MessageBoxIconType type;
        uint32 colour;
    };
    for (const auto& c :
         { Case { MessageBoxIconType::QuestionIcon, 0xffb69900 }, Case { MessageBoxIconType::WarningIcon, 0xffa05555 },
           Case { MessageBoxIconType::InfoIcon, 0xff555580 }, Case { MessageBoxIconType::NoIcon, 0xffededed } })
    {
        SCOPED_TRACE((int) c.type);
        AlertWindow alert("Tavesk", "Cannot communicate with the server.", c.type);
        alert.setColour(AlertWindow::backgroundColourId, Colour(0xffededed));
        alert.addButton("OK", 1);
        const auto image = alert.createComponentSnapshot(alert.getLocalBounds());

        // The icon square is 2 x 29.6 = 59 pixels from (5, 5); its corner at 8 is inside it.
        EXPECT_EQ(image.getPixelAt(9, 9).getARGB(), c.colour);
        if (c.type == MessageBoxIconType::NoIcon)
            continue;
        // The sign is a hole: along the square's middle row some pixels show the background.
        int holes = 0;
        for (int x = 10; x < 59; ++x)
            holes += image.getPixelAt(x, 34).getARGB() == 0xffededed ? 1 : 0;
        EXPECT_GT(holes, 0);
    }
}

TEST_F(ThemeWindows, ShortFirstAlertLineIsCentredAcrossTheAlert)
{
    AlertWindow alert("Tavesk", "the message starts beside the icon", MessageBoxIconType::InfoIcon);
    alert.setColour(AlertWindow::backgroundColourId, Colours::white);
    alert.setColour(AlertWindow::textColourId, Colours::black);
    alert.addButton("OK", 1);
    const auto image = alert.createComponentSnapshot(alert.getLocalBounds());

    // The leftmost dark pixel right of the icon (which ends at 5 + 59) of the first two runs of
    // rows with text above the button.
    std::vector<int> lines;
    int current = -1;
    for (int y = 5; y < image.getHeight() / 2 && lines.size() < 2; ++y)
    {
        int leftmost = -1;
        for (int x = 66; x < image.getWidth() && leftmost < 0; ++x)
            if (image.getPixelAt(x, y).getBrightness() < 0.4f)
                leftmost = x;
        if (leftmost >= 0)
            current = current < 0 ? leftmost : jmin(current, leftmost);
        else if (current >= 0)
        {
            lines.push_back(current);
            current = -1;
        }
    }
    ASSERT_EQ(lines.size(), 2u);
    const int firstLine = lines[0], secondLine = lines[1];
    // The box's first line is its title, which clears the icon.
    EXPECT_GT(firstLine, image.getWidth() / 2 - 50) << "centred";
    EXPECT_LT(secondLine, 80) << "at f + 10";
}

TEST_F(ThemeWindows, AnEndlessMessageIsCutToWhatTheBoxHasRoomForAtItsScale)
{
    framework::getMonitors();
    const framework::ScopedMonitors scaled({ { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1.5f, 144.0f, true } });
    std::unique_ptr<AlertWindow> box(theme.createAlertWindow("Tavesk", String::repeatedString("line\n", 5000), "Okay",
                                                             {}, {}, MessageBoxIconType::InfoIcon, 1, nullptr));
    auto* alert = dynamic_cast<framework::ScaledAlertWindow*>(box.get());
    ASSERT_NE(alert, nullptr);
    alert->setVisible(true);
    ASSERT_FLOAT_EQ(alert->getScale(), 1.5f);

    const auto textBottom = 16.0f + (float) (int) (24.0f * 1.5f) + alert->getTextLayout().getHeight();
    EXPECT_LE(textBottom, (float) alert->getHeight()) << "the text, cut for its scaled font, ends inside the box";
    EXPECT_LE(alert->getHeight(), 1080);
}
