// The main component's band: what it is made of, its layout, the buttons' clicks and states, the
// faded ends of the toolbar, the message relay and the progress bar.
#include "framework/HelpCursor.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponentFixture.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::MainComponentFixture;

namespace
{
// A null component becomes "none" and others "x y width height", so a missing component fails an
// expectation with readable text instead of being dereferenced.
String boundsOf(const Component* c)
{
    return c == nullptr ? String("none") : c->getBounds().toString();
}

class MainComponentTest : public MainComponentFixture
{
};

TEST_F(MainComponentTest, LaysOutTheNavigationRowAndTheToolbarRow)
{
    // The bounds are texts as boundsOf() gives them. The neighbours leave one pixel free on either
    // side of the address bar: Home ends at 120, so the bar starts at 121, and with Go at 1120 it
    // is 1120 - 1 - 121 = 998 wide. The progress bar takes its 200 pixels and one more gap out of
    // that, which leaves 797.
    struct Case
    {
        const char* name;
        int showMenu; // -1: no setting stored
        bool progress;
        // Two rows of 40 give 79, not 80, so the last pixel row of the toolbar buttons (y 40,
        // height 40) falls outside the viewport. With the row off the buttons keep their place at
        // y 40, below a band of 40.
        int bandHeight;
        const char* go;
        const char* settings;
        const char* menu; // "none" while hidden
        const char* address;
        const char* progressBar;
    };
    const Case cases[] = {
        { "toolbar row on", 1, false, 79, "1120 0 40 40", "1160 0 40 40", "none", "121 0 998 40", "none" },
        { "toolbar row off", 0, false, 40, "1080 0 40 40", "1120 0 40 40", "1160 0 40 40", "121 0 958 40", "none" },
        { "progress shown", 1, true, 79, "1120 0 40 40", "1160 0 40 40", "none", "121 0 797 40", "919 0 200 40" },
        // The band reads a missing setting as on, the navigation row as off.
        { "no setting", -1, false, 79, "1080 0 40 40", "1120 0 40 40", "1160 0 40 40", "121 0 958 40", "none" },
    };
    for (const auto& c : cases)
    {
        // Settings outlive the components made from them, so without this the last case would
        // still find the "showmenu" of the case before it and not test a missing one.
        services.settings.clear();
        // Stored ahead of make(), so that the component finds the value whenever it reads it.
        if (c.showMenu >= 0)
            services.setSetting("showmenu", c.showMenu);
        auto& content = make();
        // Called for both values, so a case with false also checks that hiding a bar that was not
        // shown does no harm to the layout.
        content.showProgressBar(c.progress);
        // Any number of layouts give the same bounds.
        content.resized();
        content.resized();

        EXPECT_EQ(boundsOf(content.getNavButton(MainComponent::backButton)), "0 0 40 40") << c.name;
        EXPECT_EQ(boundsOf(content.getNavButton(MainComponent::forwardButton)), "40 0 40 40") << c.name;
        EXPECT_EQ(boundsOf(content.getNavButton(MainComponent::homeButton)), "80 0 40 40") << c.name;
        EXPECT_EQ(boundsOf(content.getNavButton(MainComponent::goButton)), c.go) << c.name;
        EXPECT_EQ(boundsOf(content.getNavButton(MainComponent::settingsButton)), c.settings) << c.name;
        // A hidden button may still have bounds, so visibility is asked first and a hidden one
        // counts as "none". The progress bar below is treated the same way.
        auto* menu = content.getNavButton(MainComponent::menuButton);
        EXPECT_EQ(menu->isVisible() ? boundsOf(menu) : String("none"), c.menu) << c.name;
        EXPECT_EQ(boundsOf(&content.getAddressBar()), c.address) << c.name;
        auto& bar = content.getProgressBar();
        EXPECT_EQ(bar.isVisible() ? boundsOf(&bar) : String("none"), c.progressBar) << c.name;
        EXPECT_EQ(content.getToolbarViewport().getBounds().toString(), "0 0 1200 " + String(c.bandHeight)) << c.name;

        // Columns of 1201 / 11 pixels; the one whose start falls a pixel past its neighbour's end
        // is made a pixel wider to the left.
        const int xs[] = { 0, 109, 218, 327, 436, 545, 654, 764, 873, 982, 1091 };
        // Button i starts at i * 1201 / 11, rounded down, and is 109 wide. Button 5 starts at 545
        // and ends at 654, but 6 * 1201 / 11 is 655, so button 6 starts at 654 and is 110 wide to
        // close the gap. It then ends at 764, where button 7 starts.
        for (int i = 0; i < MainComponent::toolbarButtonCount; ++i)
            EXPECT_EQ(boundsOf(content.getToolbarButton(i)), String(xs[i]) + " 40 " + (i == 6 ? "110" : "109") + " 40")
                << c.name << " button " << i;
    }

    // Hiding the bar gives the address bar its room back.
    services.setSetting("showmenu", 1);
    auto& content = make();
    content.showProgressBar(true);
    content.showProgressBar(false);
    EXPECT_EQ(boundsOf(&content.getAddressBar()), "121 0 998 40");
    // The last column starts at 1091 and is 109 wide, so the row ends exactly at the band's right
    // edge.
    EXPECT_EQ(content.getToolbarButton(10)->getRight(), 1200);
}

TEST_F(MainComponentTest, ConfiguredLabelsAndTooltipsReplaceTheDefaultsItemByItem)
{
    // Far more labels than there are buttons, each already in quotes so that joining them with
    // commas gives the inside of a JSON array.
    StringArray hundred;
    for (int i = 0; i < 100; ++i)
        hundred.add("\"B" + String(i) + "\"");
    struct Case
    {
        const char* name;
        // A piece of JSON that goes between the configuration's first member and its closing
        // brace, so it must have no comma at its end.
        String members;
        StringArray labels;
    };
    const StringArray defaults { "Sign In",  "Sessions", "Invite", "Chat",   "Markup", "Files",
                                 "Bookmark", "Sync",     "Manage", "Office", "Help" };
    // Changes a copy of the defaults, so a case names just the labels it expects to differ and the
    // defaults stay whole for the next case.
    auto with = [&](std::initializer_list<std::pair<int, const char*>> changes)
    {
        auto labels = defaults;
        for (const auto& [index, text] : changes)
            labels.set(index, text);
        return labels;
    };
    // An item that is empty or no text keeps the default of its own position but still counts as a
    // position: in ["",{},[],null,"Talk"] the text is item 4, so it is "Chat", "Markup" and the
    // other defaults up to index 3 that stay and index 4 that changes. A value that is not an
    // array changes nothing, and items past the eleventh are ignored.
    const Case cases[] = {
        { "one item", R"("tbbuttons":["Log on"])", with({ { 0, "Log on" } }) },
        { "not an array", R"("tbbuttons":"Log on")", defaults },
        { "an object", R"("tbbuttons":{"0":"Log on"})", defaults },
        { "empty and non-text items", R"("tbbuttons":["",{},[],null,"Talk"])", with({ { 4, "Talk" } }) },
        { "a number is no text", R"("tbbuttons":[7])", defaults },
        { "100 items", "\"tbbuttons\":[" + hundred.joinIntoString(",") + "]",
          with({ { 0, "B0" },
                 { 1, "B1" },
                 { 2, "B2" },
                 { 3, "B3" },
                 { 4, "B4" },
                 { 5, "B5" },
                 { 6, "B6" },
                 { 7, "B7" },
                 { 8, "B8" },
                 { 9, "B9" },
                 { 10, "B10" } }) },
    };
    for (const auto& c : cases)
    {
        auto& content = make(R"({"squarescaling":"1.352",)" + c.members + "}");
        for (int i = 0; i < MainComponent::toolbarButtonCount; ++i)
        {
            // The label has to arrive both as the text drawn and as the component's name, so both
            // are compared.
            EXPECT_EQ(content.getToolbarButton(i)->getButtonText(), c.labels[i]) << c.name << " " << i;
            EXPECT_EQ(content.getToolbarButton(i)->getName(), c.labels[i]) << c.name << " " << i;
        }
    }

    // Tooltips follow the same rule as labels: the empty first item leaves the default, the second
    // replaces it, and buttons past the end of a short list keep theirs.
    auto& content = make(R"({"squarescaling":"1.352","tbbtips":["","Your sessions"],"navbtips":["Previous"]})");
    EXPECT_EQ(content.getToolbarButton(0)->getTooltip(), "Sign-in with your username/email and password");
    EXPECT_EQ(content.getToolbarButton(1)->getTooltip(), "Your sessions");
    EXPECT_EQ(content.getToolbarButton(7)->getComponentID(), "SYNC");
    EXPECT_EQ(content.getNavButton(0)->getTooltip(), "Previous");
    EXPECT_EQ(content.getNavButton(3)->getTooltip(), "Navigate to the page in the URL bar");
    EXPECT_EQ(content.getNavButton(5)->getName(), "Menu");
    EXPECT_EQ(content.getNavButton(5)->getComponentID(), "MENU");
    // The valid indices are 0 to 10. One past the end and a negative one both give null, so a
    // caller can test the result instead of checking the range first.
    EXPECT_EQ(content.getToolbarButton(11), nullptr);
    EXPECT_EQ(content.getToolbarButton(-1), nullptr);
}

TEST_F(MainComponentTest, NavigationPicturesAreDrawnInTheirStatesColoursAtTwiceTheButtonSize)
{
    auto& content =
        make(R"({"squarescaling":"1.352","navbuttonnormal":"0xFF102030","navbuttontextnormal":"0xFFF0E0D0",)"
             R"("navbuttonhover":"0xFF405060","navbuttonactive":"0xFF708090"})");
    for (int i = 0; i < MainComponent::navButtonCount; ++i)
    {
        // getNavButton() gives a plain button, while the pictures belong to ImageButton. The
        // assertion ends the test on a wrong type, before the pointer is used.
        auto* button = dynamic_cast<ImageButton*>(content.getNavButton(i));
        ASSERT_NE(button, nullptr);
        const auto normal = button->getNormalImage();
        // The buttons are laid out 40 wide, so 80 is the doubled size. The loops below rely on it
        // for their range.
        ASSERT_EQ(normal.getWidth(), 80) << i;
        // A pixel next to the corner lies outside the glyph and so shows the background colour of
        // that state.
        EXPECT_EQ(normal.getPixelAt(1, 1), Colour(0xFF102030)) << i;
        EXPECT_EQ(button->getOverImage().getPixelAt(1, 1), Colour(0xFF405060)) << i;
        EXPECT_EQ(button->getDownImage().getPixelAt(1, 1), Colour(0xFF708090)) << i;

        // Some of every picture is the glyph.
        int glyph = 0;
        // Counts pixels of exactly the text colour. Those blended with the background at the
        // glyph's smooth edges do not count, which is why the limit is as low as 30 of 6400.
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                glyph += normal.getPixelAt(x, y) == Colour(0xFFF0E0D0) ? 1 : 0;
        EXPECT_GT(glyph, 30) << i;
    }
}

TEST_F(MainComponentTest, ToolbarStateFollowsTheControllersSession)
{
    auto& content = make();
    // One digit per button, button 0 first, so a whole row is compared at once: "10000000001"
    // means that buttons 0 and 10 are enabled and the nine between them are not.
    const auto enabled = [&]
    {
        String states;
        for (int i = 0; i < MainComponent::toolbarButtonCount; ++i)
            states << (content.getToolbarButton(i)->isEnabled() ? "1" : "0");
        return states;
    };

    content.updateToolbarButtons(false, 2);
    EXPECT_EQ(enabled(), "10000000001");
    EXPECT_EQ(content.getToolbarButton(0)->getButtonText(), "Sign In");
    // The mask covers two separate bits, 0x100 and 0x002. The checks below find both set with
    // buttons 1 and 8 toggled on, and 0x100 alone once button 1 is off while 8 is still on.
    EXPECT_EQ(services.flags & 0x102, 0);

    // With the session's cookies present button 1 becomes enabled as well, though it is not yet
    // toggled on.
    controller.cookies = "tavesk.sid=a; tavesk.sid.sig=b;";
    content.updateToolbarButtons(false, 2);
    EXPECT_EQ(enabled(), "11000000001");
    EXPECT_FALSE(content.getToolbarButton(1)->getToggleState());

    controller.cookiesSet = true;
    controller.managed = true;
    // The toggle state of button 0 decides its label in the next update. It is set without
    // notification so that no click handling runs.
    content.getToolbarButton(0)->setToggleState(true, dontSendNotification);
    content.updateToolbarButtons(true, 2);
    EXPECT_EQ(enabled(), "11111111111");
    EXPECT_EQ(content.getToolbarButton(0)->getButtonText(), "Sign out");
    EXPECT_TRUE(content.getToolbarButton(1)->getToggleState());
    EXPECT_TRUE(content.getToolbarButton(8)->getToggleState());
    EXPECT_EQ(services.flags & 0x102, 0x102);

    // The invite page keeps button 2 as it was.
    content.updateToolbarButtons(false, 3);
    // Buttons 3 to 9 go off again, while button 2 keeps the enabled state from the update before.
    // The check therefore depends on following the one that enabled all the buttons.
    EXPECT_EQ(enabled(), "11100000001");

    // With managed off, locked on and the cookies gone, button 8 still reads as toggled on, while
    // button 1 loses its state together with its bit in the flags.
    controller.managed = false;
    controller.locked = true;
    controller.cookies.clear();
    content.updateToolbarButtons(false, 2);
    EXPECT_TRUE(content.getToolbarButton(8)->getToggleState());
    EXPECT_FALSE(content.getToolbarButton(1)->getToggleState());
    EXPECT_EQ(services.flags & 0x102, 0x100);

    // A configured label replaces "Sign In" but not "Sign out": the toggled button shows the fixed
    // text, and toggling it back brings "Enter" again, not the built-in default.
    auto& relabelled = make(R"({"squarescaling":"1.352","tbbuttons":["Enter","","","","","","","","","","","",""]})");
    relabelled.getToolbarButton(0)->setToggleState(true, dontSendNotification);
    relabelled.updateToolbarButtons(false, 2);
    EXPECT_EQ(relabelled.getToolbarButton(0)->getButtonText(), "Sign out");
    relabelled.getToolbarButton(0)->setToggleState(false, dontSendNotification);
    relabelled.updateToolbarButtons(false, 2);
    EXPECT_EQ(relabelled.getToolbarButton(0)->getButtonText(), "Enter");
}

TEST_F(MainComponentTest, LeftClicksReachTheControllerAndOtherClicksAreIgnored)
{
    auto& content = make();
    content.setAddressText("example.com/page");
    for (int i = 0; i < MainComponent::toolbarButtonCount; ++i)
        click(*content.getToolbarButton(i));
    click(*content.getNavButton(MainComponent::homeButton));
    click(*content.getNavButton(MainComponent::goButton));
    click(*content.getNavButton(MainComponent::settingsButton));
    // The calls are compared as one text, so their order and number count too. Settings goes
    // through the same call as the toolbar with number 13, and Menu below with 14, both beyond the
    // toolbar's own 0 to 10.
    EXPECT_EQ(controller.calls.joinIntoString("|"), "toolbar 0|toolbar 1|toolbar 2|toolbar 3|toolbar 4|toolbar 5|"
                                                    "toolbar 6|toolbar 7|toolbar 8|toolbar 9|toolbar 10|goHome|"
                                                    "goToUrl http://example.com/page|toolbar 13");

    // Drops the left clicks recorded above, so that anything found afterwards comes from a click
    // that should be ignored.
    controller.calls.clear();
    click(*content.getToolbarButton(3), ModifierKeys::rightButtonModifier);
    click(*content.getNavButton(MainComponent::goButton), ModifierKeys::middleButtonModifier);
    // A click with a key held and no mouse button: the keyboard's, as the framework reports it.
    auto* help = content.getToolbarButton(10);
    // The two steps of a click are made by hand, in the framework's order: clicked() with the
    // modifiers first, then the listener's buttonClicked(). The modifiers hold shift but no mouse
    // button, so the click must not get through.
    dynamic_cast<MainComponent::TBButton*>(help)->clicked(ModifierKeys(ModifierKeys::shiftModifier));
    content.buttonClicked(help);
    EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.joinIntoString("|");

    // The Menu button shows with the toolbar row off.
    services.setSetting("showmenu", 0);
    // A new component, because with the toolbar row on the Menu button is hidden.
    auto& oneRow = make();
    click(*oneRow.getNavButton(MainComponent::menuButton));
    EXPECT_EQ(controller.calls.joinIntoString("|"), "toolbar 14");
}

TEST_F(MainComponentTest, UnderTheSessionLockNavigationShowsTheNoticeAndTheRestStillReachesTheController)
{
    auto& content = make();
    controller.locked = true;
    for (const int nav : { MainComponent::backButton, MainComponent::forwardButton, MainComponent::homeButton,
                           MainComponent::goButton })
    {
        // Overwrites the bubble's text before every click. Otherwise the notice left by the
        // previous button would let the next one pass without showing its own.
        controller.bubble.showAt(nullptr, AttributedString("none"), 0);
        click(*content.getNavButton(nav));
        EXPECT_EQ(controller.bubble.getText(), MainComponent::lockNotice) << nav;
    }
    // The calls were not cleared in the loop, so this covers all four buttons at once.
    EXPECT_TRUE(controller.calls.isEmpty()) << controller.calls.joinIntoString("|");
    EXPECT_EQ(controller.bubble.getArrowSize(), 5.0f);

    click(*content.getNavButton(MainComponent::settingsButton));
    click(*content.getToolbarButton(4));
    EXPECT_EQ(controller.calls.joinIntoString("|"), "toolbar 13|toolbar 4");
}

TEST_F(MainComponentTest, InHelpModeAClickOpensTheHelpAboutTheButtonInsteadOfPressingIt)
{
    auto& content = make();
    content.setAddressText("example.com");
    // The lock does not stand in the way of help.
    controller.locked = true;
    struct Case
    {
        Button* button;
        const char* text;
    };
    // Go and Back would show the lock notice on a normal click, Chat and Settings would reach the
    // controller; in help mode all four must take the same path.
    const Case cases[] = {
        { content.getNavButton(MainComponent::goButton), "Go" },
        { content.getNavButton(MainComponent::backButton), "Back" },
        { content.getToolbarButton(3), "Chat" },
        { content.getNavButton(MainComponent::settingsButton), "Settings" },
    };
    for (const auto& c : cases)
    {
        controller.calls.clear();
        controller.bubble.showAt(nullptr, AttributedString("none"), 0);
        // Has to be started anew for each case, since the click ends the mode.
        framework::startHelpCursorMode();
        click(*c.button);
        // Exactly one call is expected. A button that also acted would add a "goToUrl" or
        // "toolbar" entry to the text.
        EXPECT_EQ(controller.calls.joinIntoString("|"), "menuCommand 62") << c.text;
        EXPECT_EQ(controller.lastActionText, c.text);
        // The placeholder is still there, so no lock notice was shown although the lock is on.
        EXPECT_EQ(controller.bubble.getText(), "none") << c.text;
        EXPECT_FALSE(framework::isHelpCursorActive()) << c.text;
    }

    // The mode ended with that click: the next one acts.
    controller.locked = false;
    // With the lock off as well, the same Go and Chat buttons now do their normal work, which
    // shows that nothing of the help mode is left.
    controller.calls.clear();
    click(*content.getNavButton(MainComponent::goButton));
    click(*content.getToolbarButton(3));
    EXPECT_EQ(controller.calls.joinIntoString("|"), "goToUrl http://example.com|toolbar 3");
}

TEST_F(MainComponentTest, GoCompletesTheAddressUnlessItBeginsWithASchemeInSmallLetters)
{
    struct Case
    {
        const char* typed;
        const char* sent;
    };
    const Case cases[] = {
        { "example.com", "http://example.com" },
        { "https://example.com/a", "https://example.com/a" },
        { "HTTPS://example.com", "http://HTTPS://example.com" },
        { "file:///tmp/a.html", "file:///tmp/a.html" },
        { "file://host/a", "http://file://host/a" },
        { "", "http://" },
        { "javascript:alert(1)", "http://javascript:alert(1)" },
    };
    auto& content = make();
    for (const auto& c : cases)
    {
        controller.calls.clear();
        content.setAddressText(c.typed);
        click(*content.getNavButton(MainComponent::goButton));
        EXPECT_EQ(controller.calls.joinIntoString("|"), String("goToUrl ") + c.sent) << c.typed;
    }
}

TEST_F(MainComponentTest, ToolbarButtonsFadeOnlyAtEndsBeyondWhichMoreToolbarLies)
{
    // Button and visible area share the holder's coordinates, and column counts from the button's
    // left edge. Opacity is the distance to the visible edge over 80: button 100, column 60 and
    // visible left 120 give 40 / 80 = 0.5. On the right, button 600 and column 50 are 70 pixels
    // from the edge at 720, so 0.875. A single hidden pixel at either end does not start a fade.
    struct Case
    {
        const char* name;
        Rectangle<int> button;
        Rectangle<int> visible;
        int holderWidth;
        int column;
        float alpha;
    };
    // W = 80 columns of fade, over the top 40 rows; the pictures are fully opaque at first.
    const Case cases[] = {
        { "at the start: no left fade", { 0, 40, 109, 40 }, { 0, 0, 1200, 79 }, 1200, 0, 1.0f },
        { "scrolled by one: no left fade", { 0, 40, 109, 40 }, { 1, 0, 1200, 79 }, 1201, 1, 1.0f },
        { "scrolled: the visible left edge is clear", { 100, 40, 109, 40 }, { 120, 0, 600, 79 }, 1200, 20, 0.0f },
        { "scrolled: halfway in", { 100, 40, 109, 40 }, { 120, 0, 600, 79 }, 1200, 60, 0.5f },
        { "scrolled: past the fade", { 100, 40, 109, 40 }, { 120, 0, 600, 79 }, 1200, 108, 1.0f },
        { "more to the right: fading out", { 650, 40, 109, 40 }, { 120, 0, 600, 79 }, 1200, 69, 1.0f / 80.0f },
        { "more to the right: fade start", { 600, 40, 109, 40 }, { 120, 0, 600, 79 }, 1200, 40, 1.0f },
        { "more to the right: just inside", { 600, 40, 109, 40 }, { 120, 0, 600, 79 }, 1200, 50, 0.875f },
        { "holder one pixel wider: no right fade", { 650, 40, 109, 40 }, { 0, 0, 719, 79 }, 720, 68, 1.0f },
        { "inside, far from both edges", { 400, 40, 109, 40 }, { 120, 0, 800, 79 }, 1200, 50, 1.0f },
    };
    for (const auto& c : cases)
    {
        Image picture(Image::ARGB, c.button.getWidth(), c.button.getHeight(), true);
        // Starting from full opacity, whatever is missing afterwards was taken by the fade alone.
        picture.clear(picture.getBounds(), Colours::red);
        MainComponent::fadeEdges(picture, c.button, c.visible, c.holderWidth, 80, 40);
        // The tolerance allows for opacity kept in 8 bits, yet is smaller than 1 / 80 = 0.0125, so
        // the faintest column is still told from a fully clear one. Rows 0 and 39 are the first
        // and last of the fade height.
        EXPECT_NEAR(picture.getPixelAt(c.column, 0).getFloatAlpha(), c.alpha, 0.01f) << c.name;
        EXPECT_NEAR(picture.getPixelAt(c.column, 39).getFloatAlpha(), c.alpha, 0.01f) << c.name;
    }

    // Rows below the fade height stay opaque.
    Image tall(Image::ARGB, 109, 60, true);
    // Taller than the fade height, to have rows on both sides of its limit. Column 20 is at the
    // visible left edge (100 + 20 = 120), where the fade is strongest: row 39 is clear and row 40
    // untouched.
    tall.clear(tall.getBounds(), Colours::red);
    MainComponent::fadeEdges(tall, { 100, 40, 109, 60 }, { 120, 0, 600, 79 }, 1200, 80, 40);
    EXPECT_EQ(tall.getPixelAt(20, 39).getAlpha(), 0);
    EXPECT_EQ(tall.getPixelAt(20, 40).getAlpha(), 255);

    // The layout's holder is as wide as the band: nothing fades.
    auto& content = make();
    EXPECT_EQ(content.getToolbarVisibleArea().getX(), 0);
    Image picture(Image::ARGB, 109, 40, true);
    picture.clear(picture.getBounds(), Colours::red);
    // Button 10 ends at the band's right edge, so its column 108 is the last one visible and would
    // be nearly clear if a right fade were applied.
    content.fadeToolbarEdges(content.getToolbarButton(10)->getBoundsInParent(), picture);
    EXPECT_EQ(picture.getPixelAt(108, 0).getAlpha(), 255);
}

TEST_F(MainComponentTest, MessagesAndTheDisplayFitCommandReachTheController)
{
    auto& content = make();
    content.postMessage(new VQMessage(120, 7, 8, std::make_unique<String>("carried")));
    // The message is delivered by the message loop, not within postMessage(), so the loop has to
    // run. The assertion ends the test when nothing arrives in time.
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return !controller.calls.isEmpty(); }, 2000));
    EXPECT_EQ(controller.calls[0], "message 120 7 8 carried");

    struct Case
    {
        const char* name;
        int prompts; // -1: not stored
        int hint;    // -1: not stored
        bool posted;
    };
    // The two settings have opposite defaults: a missing "prompts" counts as off, a missing
    // "hint8196" as on. The message needs both to be on.
    const Case cases[] = {
        { "prompts on, hint never answered", 1, -1, true },
        { "hint turned off", 1, 0, false },
        { "prompts off", 0, -1, false },
        { "prompts never set", -1, 1, false },
    };
    for (const auto& c : cases)
    {
        controller.calls.clear();
        services.settings.clear();
        if (c.prompts >= 0)
            services.setSetting("prompts", c.prompts);
        if (c.hint >= 0)
            services.setSetting("hint8196", c.hint);
        content.handleCommandMessage(BaseWindow::fittedToDisplayCommandId);
        // The neighbouring command id must do nothing. If it were taken for the fit command, the
        // text below would hold the message twice.
        content.handleCommandMessage(BaseWindow::fittedToDisplayCommandId + 1);
        // Most cases expect that nothing comes, which cannot be waited for as an event, so the
        // loop runs for a fixed time.
        tavesk::test::runLoopFor(50);
        EXPECT_EQ(controller.calls.joinIntoString("|"),
                  c.posted ? "message 153 8196 2 " + String(MainComponent::lowScreenResolutionText) : String())
            << c.name;
        // The component is checked just where a message was sent, since the controller would
        // otherwise still hold the one from an earlier case.
        if (c.posted)
        {
            EXPECT_EQ(controller.promptComponent, &content);
        }
    }

    // Without a controller a message and what it carries are dropped.
    content.setController(nullptr);
    // The last case above left the list of calls empty, so a size of 0 after the loop has run
    // means that this message did not reach the controller.
    content.postMessage(new VQMessage(120, 0, 0, std::make_unique<String>("dropped")));
    tavesk::test::runLoopFor(20);
    EXPECT_EQ(controller.calls.size(), 0);
}

TEST_F(MainComponentTest, ProgressBarShownFromAWorkerThatTheMessageThreadWaitsFor)
{
    services.setSetting("showmenu", 1);
    auto& content = make();
    // The message thread waits for the worker to end; a worker that waited for the message thread
    // in turn would never end.
    std::thread worker([&] { content.showProgressBar(true); });
    // From here until the worker ends no message is delivered, so showProgressBar() has to return
    // without one.
    worker.join();
    // The shown state is known as soon as the call returns, whereas the bar itself becomes visible
    // later, when the loop runs again.
    EXPECT_TRUE(content.isProgressBarShown());
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return content.getProgressBar().isVisible(); }, 2000));
    EXPECT_EQ(boundsOf(&content.getProgressBar()), "919 0 200 40");
}

TEST_F(MainComponentTest, KeyChordsCrossAsActionNamesAndAnythingElseUnchanged)
{
    // The chord is matched whatever its case, but one that is not in the table comes back with its
    // case kept, as "Ctrl Q" does.
    const std::pair<const char*, const char*> toAction[] = {
        { "ctrl c", "copy to clipboard" },
        { "CTRL C", "copy to clipboard" },
        { "ctrl shift left", "extend selection word left" },
        { "f11", "full screen" },
        { "backspace", "backward delete" },
        { "control f6", "next window" },
        // Ctrl F6 pressed here is described with "ctrl": it crosses as it is.
        { "ctrl f6", "ctrl f6" },
        { "ctrl f", "find" },
        { "ctrl p", "print" },
        { "Ctrl Q", "Ctrl Q" },
        { "command c", "command c" },
        { "", "" },
    };
    for (const auto& [description, action] : toAction)
        EXPECT_EQ(MainComponent::keyDescriptionToAction(description), action) << description;

    // Unlike the chords, action names must match in case: "back" gives "alt left" while "Back"
    // comes back as it is. "next window" gives "control f6", spelled the way the other direction
    // accepts it.
    const std::pair<const char*, const char*> toKeys[] = {
        { "back", "alt left" },
        { "home page", "alt home" },
        { "next window", "control f6" },
        { "copy file", "ctrl drag" },
        { "Back", "Back" },
        { "find", "ctrl f" },
        { "print", "ctrl p" },
        { "full screen", "f11" },
        { "", "" },
        { "copy to clipboard", "ctrl c" },
    };
    for (const auto& [action, description] : toKeys)
        EXPECT_EQ(MainComponent::actionToKeyDescription(action), description) << action;
}
} // namespace
