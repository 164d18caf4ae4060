#include "ui/CustomLookAndFeel.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;

namespace
{
// A family no system has, and one this one has under a name written in another case.
constexpr const char* missingFamilies[] = { "Verdana", "Tavesk Missing Sans" };

bool isInstalled(const String& family)
{
    return Font::findAllTypefaceNames().contains(family);
}

// The theme as the framework's default look-and-feel, which is the one fonts are looked up on.
class ThemeTest : public ::testing::Test
{
protected:
    ThemeTest() { LookAndFeel::setDefaultLookAndFeel(&theme); }
    ~ThemeTest() override
    {
        LookAndFeel::setDefaultLookAndFeel(nullptr);
        Typeface::clearTypefaceCache();
    }

    CustomLookAndFeel theme { nullptr };
};

// A box of the start-up road's, black text on white; the colours are taken when the button lays
// the box out.
std::unique_ptr<AlertWindow> makeAlert()
{
    auto alert =
        std::make_unique<AlertWindow>("Tavesk", "Cannot communicate with the server.", MessageBoxIconType::NoIcon);
    alert->setColour(AlertWindow::backgroundColourId, Colours::white);
    alert->setColour(AlertWindow::outlineColourId, Colours::white);
    alert->setColour(AlertWindow::textColourId, Colours::black);
    alert->addButton("OK", 1);
    return alert;
}

// Dark pixels in the alert's message area, above its button.
int darkPixelsInMessageArea(AlertWindow& alert)
{
    int messageBottom = alert.getHeight();
    for (auto* child : alert.getChildren())
        if (dynamic_cast<TextButton*>(child) != nullptr)
            messageBottom = child->getY();
    const auto image = alert.createComponentSnapshot(alert.getLocalBounds());
    int dark = 0;
    for (int y = 2; y < messageBottom; ++y)
        for (int x = 2; x < image.getWidth() - 2; ++x)
            if (image.getPixelAt(x, y).getBrightness() < 0.5f)
                ++dark;
    return dark;
}
} // namespace

TEST_F(ThemeTest, AlertTextIsDrawnWhenTheConfiguredTypefaceIsMissing)
{
    ASSERT_TRUE(isInstalled(CustomLookAndFeel::fallbackTypefaceName));
    for (const auto* family : missingFamilies)
    {
        if (isInstalled(family))
            continue;
        SCOPED_TRACE(family);
        theme.setDefaultTypefaceName(family);
        EXPECT_EQ(theme.getDefaultTypefaceName(), family);

        EXPECT_GT(darkPixelsInMessageArea(*makeAlert()), 100);
    }
}

TEST_F(ThemeTest, MissingFamiliesFallBackWithOneLogLineEach)
{
    tavesk::test::LogCapture log(false);
    ASSERT_FALSE(isInstalled("Tavesk Missing Sans"));
    EXPECT_EQ(theme.installedTypefaceName("Tavesk Missing Sans"), "DejaVu Sans");
    EXPECT_EQ(theme.installedTypefaceName("Tavesk Missing Sans"), "DejaVu Sans");
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages()[0].contains("\"Tavesk Missing Sans\" is not installed"));

    // Installed families stand, in their installed spelling; generic names are the framework's.
    EXPECT_EQ(theme.installedTypefaceName("DejaVu Sans Mono"), "DejaVu Sans Mono");
    EXPECT_EQ(theme.installedTypefaceName("dejavu serif"), "DejaVu Serif");
    EXPECT_EQ(theme.installedTypefaceName(Font::getDefaultMonospacedFontName()), Font::getDefaultMonospacedFontName());
    EXPECT_EQ(theme.installedTypefaceName({}), String());
    EXPECT_EQ(log.messages().size(), 1);

    // A font that names the missing family itself is drawn in the fallback.
    const Font font("Tavesk Missing Sans", 14.0f, Font::plain);
    ASSERT_NE(font.getTypefacePtr(), nullptr);
    EXPECT_EQ(font.getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_GT(font.getStringWidth("Tavesk"), 0);
    EXPECT_EQ(log.messages().size(), 1);
}

TEST_F(ThemeTest, TheDefaultFontIsDrawnInTheConfiguredFamily)
{
    // Read ahead as at start-up: the first font asked for waits for the list.
    theme.readTypefacesAhead();
    struct Case
    {
        const char* configured;
        const char* drawn;
    };
    for (const auto& c : { Case { "DejaVu Serif", "DejaVu Serif" }, Case { "dejavu sans mono", "DejaVu Sans Mono" },
                           Case { "Tavesk Missing Sans", "DejaVu Sans" }, Case { "DejaVu Serif", "DejaVu Serif" } })
    {
        SCOPED_TRACE(c.configured);
        theme.setDefaultTypefaceName(c.configured);
        const Font font(14.0f);
        ASSERT_NE(font.getTypefacePtr(), nullptr);
        EXPECT_EQ(font.getTypefacePtr()->getName(), c.drawn);
    }
}
