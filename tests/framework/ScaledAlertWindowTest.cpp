/*
 * Checks that an alert box scales its layout with its monitor, lays itself out again when a part
 * is added through the base class, and moves back onto a display that has turned. Each test
 * installs its own monitor list with ScopedMonitors, builds an alert under it and compares the
 * bounds of the box and its children with figures worked out from the scale. Without a DISPLAY
 * variable the tests skip themselves.
 */
#include "framework/Monitors.h"
#include "framework/ScaledAlertWindow.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace juce;
using namespace tavesk;
using tavesk::framework::Monitor;
using tavesk::framework::ScaledAlertWindow;
using tavesk::framework::ScopedMonitors;
using tavesk::test::runLoopUntil;

namespace
{
// The window scale needs a peer, and so an X display.
bool canShowAlerts()
{
    return std::getenv("DISPLAY") != nullptr;
}

Monitor wholeScreen(Rectangle<int> area, float scale)
{
    // Both rectangles are the same, so the whole screen is open to the alert. The fourth value
    // follows the scale: 1.5 gives 144.
    return { area, area, scale, 96.0f * scale, true };
}

// One of each kind of row, and two buttons.
template <typename Alert>
void fillAlert(Alert& alert, double& progress)
{
    // As a template this calls the functions of the type passed in, so whatever ScaledAlertWindow
    // declares for itself is used for it, and AlertWindow's own for the plain alert.
    alert.addTextEditor("name", "report.pdf", "Name:");
    alert.addComboBox("kind", { "Document", "Picture" }, "Kind:");
    alert.addTextBlock("A text block long enough to be laid out over more than one line of the box.");
    alert.addProgressBarComponent(progress);
    alert.addButton("OK", 1);
    alert.addButton("Cancel", 0);
}

// The alert's size and where each of its parts is.
std::map<String, Rectangle<int>> alertParts(const AlertWindow& alert)
{
    // Local bounds start at 0, 0, and children are placed relative to the alert, so two alerts
    // compare equal wherever they stand on the screen.
    std::map<String, Rectangle<int>> parts { { "alert", alert.getLocalBounds() } };
    for (auto* child : alert.getChildren())
    {
        // Buttons are keyed by their text, the other parts by kind. A second part with the same
        // key would overwrite the first, which is why fillAlert adds one of each.
        if (auto* button = dynamic_cast<TextButton*>(child))
            parts[button->getButtonText()] = child->getBounds();
        else if (auto* editor = dynamic_cast<TextEditor*>(child))
            parts[editor->isReadOnly() ? "block" : "editor"] = child->getBounds();
        else if (dynamic_cast<ComboBox*>(child) != nullptr)
            parts["combo"] = child->getBounds();
        else if (dynamic_cast<ProgressBar*>(child) != nullptr)
            parts["bar"] = child->getBounds();
    }
    return parts;
}
} // namespace

class ScaledAlert : public ::testing::Test
{
protected:
    ScaledAlert() { framework::getMonitors(); }
};

TEST_F(ScaledAlert, AtScaleOneItIsTheFrameworksLayoutAndItsGapsAndRowsGrowWithTheScale)
{
    if (!canShowAlerts())
        GTEST_SKIP() << "no X display";

    // Declared outside the loop because each bar refers to this variable and not to a copy.
    double progress = 0.5;
    // At 1.5 the measures below stay whole, while 1.25 leaves fractions to cut off.
    for (const float s : { 1.0f, 1.5f, 1.25f })
    {
        SCOPED_TRACE(s);
        // Declared before the alert, so it is destroyed after it and the alert spends its whole
        // life on this monitor.
        const ScopedMonitors monitors({ wholeScreen({ 0, 0, 1920, 1080 }, s) });
        ScaledAlertWindow alert("Rename file", "The file's new name:", MessageBoxIconType::QuestionIcon);
        fillAlert(alert, progress);
        ASSERT_FLOAT_EQ(alert.getScale(), s);
        alert.updateLayout(false);
        // A part that was not found reads as an empty rectangle through operator[], so a missing
        // row fails the checks below.
        auto parts = alertParts(alert);

        if (s == 1.0f)
        {
            AlertWindow framework("Rename file", "The file's new name:", MessageBoxIconType::QuestionIcon);
            fillAlert(framework, progress);
            EXPECT_EQ(parts, alertParts(framework));
        }

        // Cuts the fraction off, one measure at a time: at 1.25 the gap of 10 gives 12 and the
        // label of 18 gives 22, together 34, where scaling their sum of 28 would give 35.
        const auto scaled = [s](float pixels) { return (int) (pixels * s); };
        EXPECT_GE(parts["alert"].getWidth(), scaled(350.0f));
        // The width loses a gap on both sides but the height only the one at the top, so the text
        // area reaches the alert's bottom edge.
        EXPECT_EQ(alert.getTextArea(),
                  Rectangle<int>(scaled(10.0f), scaled(10.0f), parts["alert"].getWidth() - 2 * scaled(10.0f),
                                 parts["alert"].getHeight() - scaled(10.0f)));
        EXPECT_EQ(parts["editor"].getHeight(), scaled(22.0f));
        EXPECT_EQ(parts["editor"].getX(), alert.proportionOfWidth(0.1f));
        EXPECT_EQ(parts["combo"].getY() - parts["editor"].getBottom(), scaled(10.0f) + scaled(18.0f))
            << "the gap and the combo box's label";
        EXPECT_EQ(parts["block"].getWidth(), (int) ((float) parts["alert"].getWidth() * 0.8f));
        EXPECT_EQ(parts["bar"].getY() - parts["block"].getBottom(), scaled(10.0f));
        EXPECT_EQ(parts["bar"].getHeight(), scaled(22.0f));
        EXPECT_EQ(parts["Cancel"].getX() - parts["OK"].getRight(), scaled(16.0f));
        EXPECT_EQ(parts["OK"].getBottom(), alert.proportionOfHeight(0.95f));
    }
}

TEST_F(ScaledAlert, APartAddedThroughTheFrameworksInterfaceIsLaidOutAgainAtTheScale)
{
    if (!canShowAlerts())
        GTEST_SKIP() << "no X display";

    const ScopedMonitors monitors({ wholeScreen({ 0, 0, 1920, 1080 }, 2.0f) });
    ScaledAlertWindow alert("Tavesk", "Connecting", MessageBoxIconType::NoIcon);
    // JUCE's functions for adding parts are not virtual, so a call through this reference runs
    // AlertWindow's own version.
    AlertWindow& framework = alert;
    double progress = -1.0;
    framework.addProgressBarComponent(progress);
    auto* bar = alert.getChildren().getLast();
    ASSERT_NE(dynamic_cast<ProgressBar*>(bar), nullptr);
    // The row of 22 doubles to 44. The new layout arrives through the message loop, hence the
    // wait.
    EXPECT_TRUE(runLoopUntil([&] { return bar->getHeight() == 44; }, 3000)) << bar->getHeight();
    EXPECT_GE(alert.getWidth(), 700);

    // Shown, it is laid out at once at the scale of the monitor it is on.
    framework.addButton("Cancel", 0);
    alert.setVisible(true);
    EXPECT_EQ(bar->getHeight(), 44);
    EXPECT_EQ(alertParts(alert)["Cancel"].getBottom(), alert.proportionOfHeight(0.95f));
}

TEST_F(ScaledAlert, AnOrientationChangeFitsItIntoTheUserAreaOfItsDisplayAgain)
{
    if (!canShowAlerts())
        GTEST_SKIP() << "no X display";

    const ScopedMonitors landscape({ wholeScreen({ 0, 0, 1920, 1080 }, 1.0f) });
    ScaledAlertWindow alert("Tavesk", "The screen turns under this box.", MessageBoxIconType::InfoIcon);
    alert.addButton("Okay", 1);
    alert.setVisible(true);
    // Inside the landscape screen, but to the right of the portrait one, which ends at 1080.
    alert.setTopLeftPosition(1500, 900);

    // Replaces the landscape list while that one is still in scope; the two are undone in reverse
    // order.
    const ScopedMonitors portrait({ wholeScreen({ 0, 0, 1080, 1920 }, 1.0f) });
    framework::ComponentHooks& hooks = alert;
    hooks.orientationChanged();
    EXPECT_TRUE(Rectangle<int>(0, 0, 1080, 1920).contains(alert.getBounds())) << alert.getBounds().toString();
    // A box 400 wide would go from x 1500 to 680. Its y of 900 already fits a height of 1920 and
    // stays.
    EXPECT_EQ(alert.getRight(), 1080) << "moved only as far as it must";
    EXPECT_EQ(alert.getY(), 900);
}
