/*
 * Checks the services MainApp gives the rest of the program: scaling, configuration state, status
 * values, component lookup, the current dialog and message boxes. Most tests open an app through
 * the AppTest fixture and, where a window matters, give it a ScaledWindow whose fake peer reports
 * a chosen scale and records repaints. Message box tests find the alert through the modal
 * component, press its buttons and run the message loop until the callback has stored a result.
 * Windows handed to setMainWindow belong to the app, so tests that end with one drop it by setting
 * null.
 */
#include "app/AppFixture.h"
#include "framework/DisplayScale.h"
#include "support/FakePeer.h"
#include "support/MessageLoop.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::AppTest;
using tavesk::test::FakePeer;
using tavesk::test::runLoopUntil;

namespace
{
// A document window with its own title bar on a peer of the chosen scale.
class ScaledWindow final : public DocumentWindow
{
public:
    // The base class is told not to go on the desktop itself: during its constructor a virtual
    // call would not reach createNewPeer below, and scale would not be set yet. addToDesktop runs
    // here instead, when both are ready.
    explicit ScaledWindow(double scaleToReport, Rectangle<int> area = { 100, 100, 400, 300 })
        : DocumentWindow("Tavesk", Colours::white, DocumentWindow::allButtons, false), scale(scaleToReport)
    {
        // The window draws its own title bar, which puts that area inside the component, where its
        // repaints reach the fake peer.
        setUsingNativeTitleBar(false);
        setDropShadowEnabled(false);
        setBounds(area);
        addToDesktop(getDesktopWindowStyleFlags());
        setVisible(true);
    }

    ComponentPeer* createNewPeer(int styleFlags, void*) override { return new FakePeer(*this, styleFlags, scale); }
    // Valid only while the window is on the desktop; after removeFromDesktop there is no peer to
    // refer to.
    FakePeer& fakePeer() { return *static_cast<FakePeer*>(getPeer()); }

private:
    double scale;
};

Displays::Display displayOfScale(double scale)
{
    // The braces zero the remaining fields, so userArea is empty and the work area puts no limit
    // on the scaling unless a test fills it in.
    Displays::Display display {};
    display.isMain = true;
    display.scale = scale;
    return display;
}

TextButton* findButton(Component& alert, const String& text)
{
    // Looks at direct children only and compares the shown text, so an absent or differently
    // labelled button gives null.
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<TextButton*>(child); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}

AlertWindow* currentAlert()
{
    // Null both when nothing is modal and when the modal component is not an alert, so it also
    // serves to test that a box has gone.
    return dynamic_cast<AlertWindow*>(Component::getCurrentlyModalComponent());
}
} // namespace

TEST(DisplayScale, TextHeightAndMainDisplay)
{
    for (const double scale : { 1.0, 1.25, 2.0 })
        EXPECT_FLOAT_EQ(getTextHeight(displayOfScale(scale)), 16.0f * (float) scale) << scale;

    // An empty list has no main display, an unmarked one falls back to its first entry, and a
    // marked entry wins wherever it stands.
    Array<Displays::Display> displays;
    EXPECT_EQ(getMainDisplay(displays), nullptr);

    auto first = displayOfScale(1.0), second = displayOfScale(2.0);
    first.isMain = second.isMain = false;
    displays.add(first, second);
    EXPECT_EQ(getMainDisplay(displays)->scale, 1.0) << "the first record when none is marked";

    displays.getReference(1).isMain = true;
    EXPECT_EQ(getMainDisplay(displays)->scale, 2.0);
}

TEST_F(AppTest, SquareScalingIsTheConfiguredFactorTimesTheMainDisplaysTextHeight)
{
    auto& app = openApp();

    // Record text (null: no configuration yet), then the factor at display scales 1, 1.25 and 2.
    struct Case
    {
        const char* record;
        float atScaleOne;
    };
    // A factor of 1 gives 29.6 at scale 1, which is 1.85 times the text height of 16. A missing
    // key, a key in other case and "nan" count as 1. Text that is no number and hugely negative
    // values end at the floor of 0.1, so 2.96; huge values end at 128.
    for (const auto& c : { Case { nullptr, 29.6f }, Case { "{}", 29.6f }, Case { R"({"squarescaling":"1"})", 29.6f },
                           Case { R"({"squarescaling":"1.5"})", 44.4f }, Case { R"({"squarescaling":"0.75"})", 22.2f },
                           Case { R"({"squarescaling":2})", 59.2f }, Case { R"({"squarescaling":"abc"})", 2.96f },
                           Case { R"({"SQUARESCALING":"3"})", 29.6f }, Case { R"({"squarescaling":1e30})", 128.0f },
                           Case { R"({"squarescaling":-1e30})", 2.96f }, Case { R"({"squarescaling":"nan"})", 29.6f },
                           Case { R"({"squarescaling":1e308})", 128.0f }, Case { R"({"squarescaling":"4"})", 118.4f } })
    {
        SCOPED_TRACE(c.record != nullptr ? c.record : "(no configuration)");
        app.replaceConfiguration(c.record != nullptr ? std::make_shared<const Configuration>(c.record) : nullptr);

        // The limits grow with the display as well: the 128 of the huge factors is expected to be
        // 160 at scale 1.25 and 256 at scale 2.
        for (const double scale : { 1.0, 1.25, 2.0 })
            EXPECT_NEAR(getSquareScaling(displayOfScale(scale)), c.atScaleOne * (float) scale, 1.0e-4f) << scale;

        const auto* main = getMainDisplay(Desktop::getInstance().getDisplays().displays);
        ASSERT_NE(main, nullptr) << "the tests run on an X server";
        EXPECT_FLOAT_EQ(getSquareScaling(), getSquareScaling(*main));
    }

    // The main window fits the work area: its title bar and toolbar band take half of it at most,
    // where it is lower than the window.
    app.replaceConfiguration(std::make_shared<const Configuration>(R"({"squarescaling":"1e30"})"));
    // The limit is a sixth of the work area's height: 600 gives 100, below the general cap of 128.
    // A height of 6000 would allow 1000, so there the cap of 128 decides.
    auto low = displayOfScale(1.0);
    low.userArea = { 0, 0, 1280, 600 };
    EXPECT_FLOAT_EQ(getSquareScaling(low), 100.0f);
    low.userArea = { 0, 0, 1280, 6000 };
    EXPECT_FLOAT_EQ(getSquareScaling(low), 128.0f);
}

TEST_F(AppTest, ConfigurationIsValidOnlyWhenItsTextParsed)
{
    auto& app = openApp();
    EXPECT_FALSE(app.isConfigurationValid()) << "no configuration yet";

    struct Case
    {
        const char* record;
        bool valid;
    };
    // Empty text counts as valid, unlike having no configuration at all; cut-off JSON and an HTML
    // error page do not.
    for (const auto& c : { Case { "", true }, Case { R"({"brand":"Acme"})", true }, Case { R"({"brand":)", false },
                           Case { "<html>502</html>", false } })
    {
        app.replaceConfiguration(std::make_shared<const Configuration>(c.record));
        EXPECT_EQ(app.isConfigurationValid(), c.valid) << c.record;
    }
}

TEST_F(AppTest, WindowScalingTakesTheScaleOfTheComponentsWindow)
{
    auto& app = openApp();
    // The expected values are products of this main display value and a window's scale. With a
    // main window at 1.5 and another at 3, a component inside the other gets three times square
    // and a loose one 1.5 times.
    const auto square = getSquareScaling();

    Component loose;
    EXPECT_FLOAT_EQ(app.getWindowScaling(&loose), square) << "no window and no main window";
    EXPECT_FLOAT_EQ(app.getWindowScaling(nullptr), square);

    for (const double mainScale : { 1.0, 1.5, 2.0 })
    {
        SCOPED_TRACE(mainScale);
        app.setMainWindow(std::make_unique<ScaledWindow>(mainScale));

        ScaledWindow other(3.0);
        Component inside;
        other.setContentNonOwned(&inside, false);

        EXPECT_FLOAT_EQ(app.getWindowScaling(&inside), square * 3.0f) << "its own window wins";
        EXPECT_FLOAT_EQ(app.getWindowScaling(&other), square * 3.0f);
        EXPECT_FLOAT_EQ(app.getWindowScaling(&loose), square * (float) mainScale);
        EXPECT_FLOAT_EQ(app.getWindowScaling(nullptr), square * (float) mainScale);

        // Leaving the desktop deletes the peer, and with it the only source of the window's scale,
        // so the factor falls back to 1.
        app.getMainWindow()->removeFromDesktop();
        EXPECT_FLOAT_EQ(app.getWindowScaling(&loose), square) << "a main window off the desktop has no scale";
        // inside is declared after other and is destroyed before it, so the window lets go of its
        // content first.
        other.clearContentComponent();
    }

    app.setMainWindow(nullptr);
}

TEST_F(AppTest, StatusChangesRepaintTheMainWindowsTitleBar)
{
    auto& app = openApp();
    app.setStatusFlags(0x1);
    app.setConnectionLevel(3);
    EXPECT_EQ(app.getStatusFlags(), 0x1) << "without a main window the values are still kept";

    app.setMainWindow(std::make_unique<ScaledWindow>(1.0));
    auto& window = *static_cast<ScaledWindow*>(app.getMainWindow());
    const auto titleBar = window.getTitleBarArea();
    // With an empty area the repaint checks below would prove nothing.
    ASSERT_FALSE(titleBar.isEmpty());

    // Each writer reads the set, changes its own bits and writes it back.
    struct Step
    {
        int set, clear, expected;
    };
    // The set starts at 0x1 and carries over from step to step: adding 0x800 gives 0x801, adding
    // 0x90 gives 0x891, clearing 0x800 leaves 0x91, and adding 0x1000 while clearing 0x80 ends at
    // 0x1011.
    for (const auto& step : { Step { 0x800, 0, 0x801 }, Step { 0x80 | 0x10, 0, 0x891 }, Step { 0, 0x800, 0x91 },
                              Step { 0x1000, 0x80, 0x1011 } })
    {
        // Emptied before each change, so a repaint left from an earlier step or from showing the
        // window cannot satisfy the check.
        window.fakePeer().repainted.clearQuick();
        app.setStatusFlags((app.getStatusFlags() | step.set) & ~step.clear);
        EXPECT_EQ(app.getStatusFlags(), step.expected);
        EXPECT_TRUE(window.fakePeer().repainted.contains(titleBar));
    }

    // The level starts at 3, so each of these values is a real change, 0 included.
    for (const int level : { 5, 0, 4 })
    {
        window.fakePeer().repainted.clearQuick();
        app.setConnectionLevel(level);
        EXPECT_EQ(app.getConnectionLevel(), level);
        EXPECT_TRUE(window.fakePeer().repainted.contains(titleBar));
    }

    app.setMainWindow(nullptr);
}

TEST(FindComponentByName, SearchesDepthFirstInChildOrder)
{
    // root ("target")
    //   panel ─ inner ─ target (deep)
    //   target (second)
    //   list ─ target (third)
    Component root("target"), panel("panel"), inner("inner"), deep("target"), second("target"), list("list"),
        third("target");
    root.addChildComponent(panel);
    panel.addChildComponent(inner);
    inner.addChildComponent(deep);
    root.addChildComponent(second);
    root.addChildComponent(list);
    list.addChildComponent(third);

    struct Case
    {
        Component* searchRoot;
        const char* name;
        Component* expected;
    };
    // The search root itself is not a candidate: root is named "target" too, yet the answer is
    // deep, and inner does not find itself. Names are compared with case, and an empty name or a
    // null root finds nothing.
    for (const auto& c :
         { Case { &root, "target", &deep }, Case { &root, "inner", &inner }, Case { &root, "list", &list },
           Case { &list, "target", &third }, Case { &inner, "inner", nullptr }, Case { &root, "Target", nullptr },
           Case { &root, "", nullptr }, Case { nullptr, "target", nullptr } })
        EXPECT_EQ(MainApp::findComponentByName(c.searchRoot, c.name), c.expected) << c.name;

    // Child order decides, not the order the children were added in.
    second.toBack();
    // toBack makes second the first child, so it is now reached before panel and the deep target
    // below it.
    EXPECT_EQ(MainApp::findComponentByName(&root, "target"), &second);
}

TEST_F(AppTest, CurrentDialogIsTheLastOneOpenedUntilClearedOrGone)
{
    auto& app = openApp();
    EXPECT_EQ(app.getCurrentDialog(), nullptr);

    auto first = std::make_unique<Component>("first");
    auto second = std::make_unique<Component>("second");
    app.setCurrentDialog(first.get());
    app.setCurrentDialog(second.get());
    EXPECT_EQ(app.getCurrentDialog(), second.get());
    // Clearing does not bring the earlier dialog back, although first still exists: only one
    // dialog is remembered, not a stack.
    app.setCurrentDialog(nullptr);
    EXPECT_EQ(app.getCurrentDialog(), nullptr);

    // A dialog that goes without its OK or Cancel leaves nothing behind to be used.
    app.setCurrentDialog(first.get());
    // The app does not own the dialog, so the test can delete it; the app must then answer null
    // and not a dangling pointer.
    first.reset();
    EXPECT_EQ(app.getCurrentDialog(), nullptr);
}

TEST_F(AppTest, ClosingFlagStaysSet)
{
    auto& app = openApp();
    EXPECT_FALSE(app.isClosing());
    app.setClosing(true);
    app.setClosing(true);
    EXPECT_TRUE(app.isClosing());
}

TEST_F(AppTest, MessageBoxesUseTheThemeDefaultsAndReportTheChosenButton)
{
    auto& app = openApp();
    // Native boxes would not be components, and currentAlert and findButton could not see them.
    ASSERT_FALSE(LookAndFeel::getDefaultLookAndFeel().isUsingNativeAlertWindows());

    // Optional, because 0 is a real answer and has to differ from no answer yet.
    std::optional<int> result;
    const auto record = [&result](int r) { result = r; };

    // One button: "Okay" unless the caller names it.
    struct OneButton
    {
        const char* given;
        const char* shown;
    };
    for (const auto& c : { OneButton { "", "Okay" }, OneButton { "Quit", "Quit" } })
    {
        result.reset();
        app.showMessageBoxAsync(MessageBoxIconType::WarningIcon, "Tavesk", "Something happened", c.given, nullptr,
                                ModalCallbackFunction::create(record));
        ASSERT_TRUE(runLoopUntil([] { return currentAlert() != nullptr; }, 5000));
        EXPECT_EQ(currentAlert()->getName(), "Tavesk");
        auto* button = findButton(*currentAlert(), c.shown);
        ASSERT_NE(button, nullptr) << c.shown;
        // The click is delivered through the message queue, so the result can only appear once the
        // loop runs.
        button->triggerClick();
        ASSERT_TRUE(runLoopUntil([&] { return result.has_value(); }, 5000));
        EXPECT_EQ(currentAlert(), nullptr);
    }

    // Two buttons: the first answers 1, the second and a dismissal 0; with a callback the call returns 0 at once.
    struct TwoButtons
    {
        const char* first;
        const char* second;
        const char* press;
        int expected;
    };
    for (const auto& c : { TwoButtons { "", "", "Okay", 1 }, TwoButtons { "", "", "Cancel", 0 },
                           TwoButtons { "Leave", "Stay", "Leave", 1 }, TwoButtons { "Leave", "Stay", nullptr, 0 } })
    {
        SCOPED_TRACE(c.press != nullptr ? c.press : "(dismissed)");
        result.reset();
        // The 0 expected here is not the user's choice: the row that presses "Okay" gets 0 from
        // the call as well, and its 1 arrives later through the callback.
        EXPECT_EQ(app.showOkCancelBox(MessageBoxIconType::QuestionIcon, "Tavesk", "Sure?", c.first, c.second, nullptr,
                                      ModalCallbackFunction::create(record)),
                  0);
        ASSERT_TRUE(runLoopUntil([] { return currentAlert() != nullptr; }, 5000));
        auto* alert = currentAlert();
        ASSERT_NE(findButton(*alert, *c.first != 0 ? c.first : "Okay"), nullptr);
        ASSERT_NE(findButton(*alert, *c.second != 0 ? c.second : "Cancel"), nullptr);

        // A row without a button sends Escape. The cast calls through Component's keyPressed, and
        // the virtual call still lands in the alert.
        if (c.press != nullptr)
            findButton(*alert, c.press)->triggerClick();
        else
            static_cast<Component*>(alert)->keyPressed(KeyPress(KeyPress::escapeKey));

        ASSERT_TRUE(runLoopUntil([&] { return result.has_value(); }, 5000));
        EXPECT_EQ(*result, c.expected);
    }
}

TEST_F(AppTest, BlockingMessageBoxAlwaysOffersOkay)
{
    auto& app = openApp();
    String shownButtons;
    // showMessageBox does not return until the box closes, so the code that inspects and closes it
    // has to be queued beforehand and run from inside the box's own loop.
    Timer::callAfterDelay(50,
                          [&shownButtons]
                          {
                              if (auto* alert = currentAlert())
                              {
                                  for (auto* child : alert->getChildren())
                                      if (auto* button = dynamic_cast<TextButton*>(child))
                                          shownButtons << button->getButtonText() << ";";
                                  // Ends the modal state, which lets the blocked showMessageBox
                                  // call return.
                                  alert->exitModalState(0);
                              }
                          });

    app.showMessageBox(MessageBoxIconType::InfoIcon, "Tavesk", "Done", "Close", nullptr);
    // The caller asked for "Close", yet the one button reads "Okay": the blocking form ignores the
    // given text, unlike showMessageBoxAsync.
    EXPECT_EQ(shownButtons, "Okay;");
}

TEST_F(AppTest, BoxesWithoutAParentSitOverTheMainWindow)
{
    auto& app = openApp();
    // Placed off to one side, with its centre at 40 + 150 = 190 and 60 + 100 = 160, so a box
    // centred on a screen of usual size would miss it. The checks allow a distance of 2 for
    // rounding.
    app.setMainWindow(std::make_unique<ScaledWindow>(1.0, Rectangle<int>(40, 60, 300, 200)));
    const auto mainCentre = app.getMainWindow()->getScreenBounds().getCentre();

    app.showMessageBoxAsync(MessageBoxIconType::InfoIcon, "Tavesk", "Over the main window", {}, nullptr, nullptr);
    ASSERT_TRUE(runLoopUntil([] { return currentAlert() != nullptr; }, 5000));
    EXPECT_LE(currentAlert()->getScreenBounds().getCentre().getDistanceFrom(mainCentre), 2);
    currentAlert()->exitModalState(0);
    // The first box has to be gone before the custom one opens, since currentAlert reports just
    // the topmost modal component.
    ASSERT_TRUE(runLoopUntil([] { return currentAlert() == nullptr; }, 5000));

    // A ready-made alert is placed over the main window too, and deleted when it is dismissed.
    std::optional<int> result;
    auto* custom = new AlertWindow("Custom", "With its own controls", MessageBoxIconType::NoIcon);
    // 7 is the value this button returns; it differs from the 0 and 1 of the standard boxes, so it
    // shows that the alert's own result is passed through.
    custom->addButton("Go", 7);
    custom->addTextEditor("note", "typed by the user");
    // Turns null when the alert is deleted, which is how the test sees that the app has disposed
    // of it.
    Component::SafePointer<AlertWindow> watch(custom);

    app.showCustomAlertAsync(custom, nullptr, ModalCallbackFunction::create([&result](int r) { result = r; }));
    ASSERT_EQ(currentAlert(), custom);
    EXPECT_LE(custom->getScreenBounds().getCentre().getDistanceFrom(mainCentre), 2);
    findButton(*custom, "Go")->triggerClick();
    // Waits for both the callback and the deletion, so the test does not depend on which of them
    // comes first.
    ASSERT_TRUE(runLoopUntil([&] { return result.has_value() && watch == nullptr; }, 5000));
    EXPECT_EQ(*result, 7);

    app.setMainWindow(nullptr);
}
