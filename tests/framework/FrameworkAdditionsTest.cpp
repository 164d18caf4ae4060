// The program's additions to the framework: window style flags, the tooltip's window under the
// pointer, menu items with tooltips and the text editor's selection callback.
#include "framework/ButtonColours.h"
#include "framework/ComponentHooks.h"
#include "framework/SelectionTextEditor.h"
#include "framework/MenuItemTooltips.h"
#include "framework/PointerTarget.h"
#include "framework/WindowStyle.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace juce;
using namespace tavesk;
namespace fw = tavesk::framework;

namespace
{
// Only asks whether DISPLAY is set, without opening a connection. Tests that need a native window
// call it first and skip when it says no.
bool hasDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}

// What xprop says of the window's properties, as a window manager reads them.
String xprop(const Component& window, const char* properties)
{
    ChildProcess process;
    // xprop takes the window id as a number, so the handle is turned into an integer and printed
    // in decimal. If xprop cannot be started, the result is an empty string.
    const auto id = String((pointer_sized_uint) window.getPeer()->getNativeHandle());
    if (!process.start("xprop -id " + id + " " + properties))
        return {};
    return process.readAllProcessOutput();
}

// Bounds and visibility are set before the window joins the desktop, so the native window is made
// with them. Its handle can be used from the end of the constructor until the destructor takes the
// window off again.
struct ShownWindow : Component
{
    ShownWindow(Rectangle<int> bounds, int styleFlags)
    {
        setBounds(bounds);
        setVisible(true);
        fw::addToDesktopWithStyle(*this, styleFlags);
    }
    ~ShownWindow() override { removeFromDesktop(); }
};
} // namespace

TEST(WindowStyleFlags, AddedFlagsStayClearOfTheFrameworksAndMapToItsOwn)
{
    for (const int flag : { fw::pointerToolWindowStyle, fw::layeredWindowStyle, fw::topmostWindowStyle })
    {
        EXPECT_EQ(flag & ComponentPeer::windowIsSemiTransparent, 0);
        // The mask is 4096 - 1, so an added flag has to lie at bit 12 or above and, by the check
        // before this one, off the semi-transparent bit.
        EXPECT_EQ(flag & ((1 << 12) - 1), 0) << "the framework's flags are bits 0 to 11 and 30";
    }

    const int framed = ComponentPeer::windowHasTitleBar | ComponentPeer::windowAppearsOnTaskbar
                       | ComponentPeer::windowHasCloseButton | ComponentPeer::windowIgnoresKeyPresses;
    // The tool flag strips the title bar, task bar entry and close button the caller asked for,
    // but leaves windowIgnoresKeyPresses alone. Without an added flag the same set passes through
    // unchanged.
    EXPECT_EQ(fw::frameworkStyleFlagsFor(framed | fw::pointerToolWindowStyle), ComponentPeer::windowIgnoresKeyPresses)
        << "a bare popup, off the task bar";
    EXPECT_EQ(fw::frameworkStyleFlagsFor(fw::layeredWindowStyle), ComponentPeer::windowIsSemiTransparent);
    EXPECT_EQ(fw::frameworkStyleFlagsFor(fw::topmostWindowStyle), 0);
    EXPECT_EQ(fw::frameworkStyleFlagsFor(framed), framed);
}

TEST(WindowStyleFlags, ToolPopupIsAnUndecoratedUtilityWindowOffTheTaskBar)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display";

    // The title bar and task bar flags are asked for together with the added ones, and the added
    // ones must win.
    ShownWindow tool({ 50, 50, 40, 40 },
                     ComponentPeer::windowHasTitleBar | ComponentPeer::windowAppearsOnTaskbar | fw::addedStyleFlags);
    ASSERT_NE(tool.getPeer(), nullptr);
    EXPECT_TRUE(tool.isVisible());
    EXPECT_TRUE(tool.isAlwaysOnTop());
    const auto properties = xprop(tool, "_NET_WM_WINDOW_TYPE _NET_WM_STATE _MOTIF_WM_HINTS");
    EXPECT_TRUE(properties.contains("_NET_WM_WINDOW_TYPE_UTILITY")) << properties;
    EXPECT_TRUE(properties.contains("_NET_WM_STATE_SKIP_TASKBAR")) << properties;
    EXPECT_TRUE(properties.contains("_NET_WM_STATE_SKIP_PAGER")) << properties;
    EXPECT_TRUE(properties.contains("_NET_WM_STATE_ABOVE")) << properties;
    // In the Motif hints the first number says which fields count, 0x2 being the decorations
    // field, and the third is that field: 0x0 asks for no frame.
    EXPECT_TRUE(properties.contains("0x2, 0x0, 0x0, 0x0")) << "no decorations: " << properties;

    // The same two framework flags without the added ones show that the utility type and the task
    // bar hint come from the added flags.
    ShownWindow plain({ 100, 50, 40, 40 }, ComponentPeer::windowHasTitleBar | ComponentPeer::windowAppearsOnTaskbar);
    const auto plainProperties = xprop(plain, "_NET_WM_WINDOW_TYPE _NET_WM_STATE");
    EXPECT_FALSE(plainProperties.contains("UTILITY")) << plainProperties;
    EXPECT_FALSE(plainProperties.contains("SKIP_TASKBAR")) << plainProperties;
}

TEST(PointerTarget, TheTipBelongsToOurWindowReallyUnderThePointer)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display";

    // The first window spans 200 to 400 on both axes and the second 250 to 350, so the point (300,
    // 300) lies in both and geometry alone cannot tell which one is meant.
    ShownWindow below({ 200, 200, 200, 200 }, 0), above({ 250, 250, 100, 100 }, 0);
    Component belowChild, aboveChild;
    below.addAndMakeVisible(belowChild);
    belowChild.setBounds(below.getLocalBounds());
    above.addAndMakeVisible(aboveChild);
    aboveChild.setBounds(above.getLocalBounds());

    const Point<float> inBoth(300.0f, 300.0f);
    // Handle 1 belongs to none of our windows. The lookup passes over it and goes on to the next
    // handle, which leads to the covering window and from there to its child at the point.
    const std::vector<void*> underPointer { (void*) 1, above.getPeer()->getNativeHandle() };

    EXPECT_EQ(fw::componentForTooltip(&belowChild, underPointer, inBoth, false), &aboveChild) << "covered";
    EXPECT_EQ(fw::componentForTooltip(&belowChild, underPointer, inBoth, true), &belowChild) << "a button is down";
    EXPECT_EQ(fw::componentForTooltip(nullptr, underPointer, inBoth, false), &aboveChild);
    EXPECT_EQ(fw::componentForTooltip(&aboveChild, underPointer, inBoth, false), &aboveChild) << "same window";
    EXPECT_EQ(fw::componentForTooltip(&belowChild, { (void*) 1 }, inBoth, false), &belowChild)
        << "another program's window changes nothing";
    EXPECT_EQ(fw::componentForTooltip(&belowChild, {}, inBoth, false), &belowChild);
}

TEST(MenuItemTooltips, EachItemCarriesItsOwnTooltip)
{
    PopupMenu menu;
    // Two items share the text "Pen", so a tip looked up by text would be wrong for one of them.
    // The third has an empty tip and becomes a plain item.
    fw::addItem(menu, 1, "Pen", true, false, {}, "Draw freehand");
    fw::addItem(menu, 2, "Pen", true, true, {}, "Draw straight lines");
    fw::addItem(menu, 3, "Eraser", false, false, {}, {});
    Slider slider;
    fw::addCustomItem(menu, 4, slider, 120, 24, "Line width");

    PopupMenu::MenuItemIterator items(menu);
    StringArray tips;
    while (items.next())
    {
        auto& item = items.getItem();
        // A plain item has no custom component. The dynamic_cast of a null pointer gives null, so
        // such an item is listed as "(plain)".
        auto* custom = dynamic_cast<fw::TooltipMenuItem*>(item.customComponent.get());
        tips.add(custom != nullptr ? custom->getTooltip() : String("(plain)"));
    }
    EXPECT_EQ(tips, StringArray({ "Draw freehand", "Draw straight lines", "(plain)", "Line width" }));
    EXPECT_EQ(slider.getTooltip(), "Line width") << "the pointer rests on the wrapped component";

    // Copies of a menu share the items, tooltips included.
    PopupMenu copy(menu);
    PopupMenu::MenuItemIterator copied(copy);
    ASSERT_TRUE(copied.next());
    EXPECT_EQ(copied.getItem().itemID, 1);
    EXPECT_EQ(dynamic_cast<fw::TooltipMenuItem*>(copied.getItem().customComponent.get())->getTooltip(),
              "Draw freehand");
}

TEST(ComponentHooks, SelectionListenersHearEachChangeOnce)
{
    struct Listener : fw::TextEditorSelectionListener
    {
        void textEditorSelectionChanged(TextEditor& editor) override
        {
            // The region is read when the callback runs, not when the selection was set. { 0, 5 }
            // is recorded as "0-5".
            const auto region = editor.getHighlightedRegion();
            seen.add(String(region.getStart()) + "-" + String(region.getEnd()));
        }
        StringArray seen;
    };

    fw::SelectionTextEditor editor;
    // The text has to be there before anything is selected, since the editor keeps a selection
    // within its text. These 12 characters have room for both ranges used below, 0 to 5 and 6 to
    // 9.
    editor.setText("paste and go");
    Listener first, second;
    editor.addListener(&first);
    editor.addListener(&second);

    // The news comes once the change is handled, once per change.
    editor.setHighlightedRegion({ 0, 5 });
    // Setting the same range again must not add a second notice. Both listeners are still silent
    // here because the message loop has not run since the change.
    editor.setHighlightedRegion({ 0, 5 });
    EXPECT_TRUE(first.seen.isEmpty());
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return second.seen.size() == 1; }, 2000));
    // Removed before the next change, the first listener must end with "0-5" alone while the
    // second one also gets "6-9".
    editor.removeListener(&first);
    editor.setHighlightedRegion({ 6, 9 });
    ASSERT_TRUE(tavesk::test::runLoopUntil([&] { return second.seen.size() == 2; }, 2000));
    // The wait above ends at the second notice; this extra time lets a surplus one arrive and be
    // caught by the comparisons.
    tavesk::test::runLoopFor(50);

    EXPECT_EQ(first.seen, StringArray({ "0-5" }));
    EXPECT_EQ(second.seen, StringArray({ "0-5", "6-9" }));

    // The component hooks do nothing unless a component takes them.
    fw::ComponentHooks hooks;
    hooks.orientationChanged();
    hooks.keyboardDidShow({ 0, 0, 10, 10 });
}

TEST(ButtonColours, StandbyIsAComponentProperty)
{
    TextButton button;
    EXPECT_FALSE(fw::isStandby(button)) << "absent reads as false";
    fw::setStandby(button, true);
    EXPECT_TRUE(fw::isStandby(button));
    // Painting with transparent black draws nothing, so a caller can use the result without asking
    // first whether the colour was set.
    EXPECT_EQ(fw::findColourOrTransparent(button, fw::TextButtonColours::buttonOverColourId), Colours::transparentBlack)
        << "an id nobody set";
}
