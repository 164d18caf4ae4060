/*
 * Opens the text dialog and the colour dialog on a running message loop, works them through their
 * buttons, keys and moves, and checks what reaches a listener. The fixture's services record which
 * dialog is current, and the listener collects the posted messages as plain values. A click or key
 * only starts the closing, so a test waits for the window to go, then for the message, and only
 * then reads the results. Where nothing may be posted, the loop runs for a fixed time before the
 * list is checked for being empty.
 */
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "platform/WindowManager.h"
#include "support/MessageLoop.h"
#include "ui/ColorSelectorComponent.h"
#include "ui/GenericDialogComponent.h"
#include "ui/ThemeFixture.h"

#include <gtest/gtest.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::ThemeFixture;

namespace
{
// A copy of one message's values, still readable once the message itself is gone.
struct Result
{
    int id, param1, param2;
    String text1;
    // Tells a second text that is empty from one that was not sent, which a String alone could
    // not.
    bool hasText2;
};

// Keeps every VQMessage it is sent.
struct ResultListener : MessageListener
{
    void handleMessage(const Message& message) override
    {
        // Messages of other types are dropped, so the size of the list counts VQMessages only.
        if (auto* m = dynamic_cast<const VQMessage*>(&message))
        {
            auto first = m->take1<String>();
            auto second = m->take2<String>();
            // A missing first text is stored as an empty string; for the second only its presence
            // is kept.
            results.push_back({ m->id, m->param1, m->param2, first != nullptr ? *first : String(), second != nullptr });
        }
    }
    std::vector<Result> results;
};

KeyPress returnKey(ModifierKeys modifiers = {})
{
    return KeyPress(KeyPress::returnKey, modifiers, '\r');
}
} // namespace

class Dialogs : public ThemeFixture
{
protected:
    // Runs before the listener and the base's services are destroyed, so a dialog that was handed
    // pointers to them goes first. It matters when a failed ASSERT leaves a test early, and for
    // the monitor test, which ends with its dialog open.
    ~Dialogs() override
    {
        if (auto* open = services.getCurrentDialog())
            delete open;
        runLoopFor(50);
    }

    // Only for dialogs made by GenericDialogComponent::showDialog: with other content the cast
    // gives null, which is dereferenced here. The colour tests do their own cast.
    GenericDialogComponent& contentOf(DialogWindow* dialog)
    {
        return *dynamic_cast<GenericDialogComponent*>(dialog->getContentComponent());
    }

    // The SafePointer turns null when the window is deleted, so this waits for the deletion
    // itself, for up to 3000 ms, and not just for the window to be hidden.
    bool closed(Component::SafePointer<DialogWindow>& dialog)
    {
        return runLoopUntil([&] { return dialog == nullptr; }, 3000);
    }

    ResultListener listener;
};

TEST_F(Dialogs, RenameFileHasOneCheckBoxAndPostsTheTextWithIt)
{
    Component::SafePointer<DialogWindow> dialog = GenericDialogComponent::showDialog(
        "Rename file", 105, &listener, "Name:", "report.pdf", {}, {}, "Make this Read-Only", {}, {}, false, &services);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(services.getCurrentDialog(), dialog.getComponent());
    auto& content = contentOf(dialog);
    EXPECT_EQ(content.getRowCount(), 6);
    EXPECT_EQ(content.getTextField().getText(), "report.pdf");
    EXPECT_TRUE(content.getOption(0).isVisible());
    EXPECT_FALSE(content.getOption(0).getToggleState());
    EXPECT_FALSE(content.getOption(1).isVisible());
    // One square per row, cut to whole pixels after multiplying: a scaling of 40.02 would give
    // 240.12, so 240.
    EXPECT_EQ(content.getHeight(), (int) (6.0f * getSquareScaling()));

    // Set without a notification, so the result below can only be right if the dialog reads the
    // box's state itself.
    content.getOption(0).setToggleState(true, dontSendNotification);
    content.getTextField().setText("report-2.pdf");
    // triggerClick only posts the click; nothing happens until the loop runs in closed().
    content.getOkButton().triggerClick();
    EXPECT_TRUE(closed(dialog));
    runLoopUntil([&] { return !listener.results.empty(); }, 2000);
    ASSERT_EQ(listener.results.size(), 1u);
    const auto& r = listener.results[0];
    EXPECT_EQ(r.id, 105);
    EXPECT_EQ(r.param1, 1);
    EXPECT_EQ(r.param2, 1);
    EXPECT_EQ(r.text1, "report-2.pdf");
    EXPECT_TRUE(r.hasText2) << "an empty second text";
    EXPECT_EQ(services.getCurrentDialog(), nullptr);
}

TEST_F(Dialogs, ExclusiveChoicesStartOnTheFirstAndReturnPostsTheChosenOne)
{
    Component::SafePointer<DialogWindow> dialog =
        GenericDialogComponent::showDialog("Create a new office file", 106, &listener, "Name:", "", {}, {}, "Document",
                                           "Spreadsheet", "Presentation", true, &services);
    ASSERT_NE(dialog, nullptr);
    auto& content = contentOf(dialog);
    EXPECT_EQ(content.getRowCount(), 8);
    EXPECT_TRUE(content.getOption(0).getToggleState());
    content.getOption(2).setToggleState(true, sendNotificationSync);
    EXPECT_FALSE(content.getOption(0).getToggleState()) << "the choices exclude each other";

    // Handed straight to the content with the text field as its origin, so the test does not
    // depend on which window has the focus.
    content.keyPressed(returnKey(ModifierKeys::shiftModifier), &content.getTextField());
    runLoopFor(200);
    EXPECT_NE(dialog, nullptr) << "shift+Return does not close";
    EXPECT_TRUE(listener.results.empty());

    content.keyPressed(returnKey(), &content.getTextField());
    EXPECT_TRUE(closed(dialog));
    runLoopUntil([&] { return !listener.results.empty(); }, 2000);
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0].param1, 0);
    // The third choice, option 2 counted from zero, is posted as 3.
    EXPECT_EQ(listener.results[0].param2, 3);
}

TEST_F(Dialogs, WithoutOptionsTheDialogHasFiveRowsAndCancelOrEscapePostNothing)
{
    for (const bool escape : { false, true })
    {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        Component::SafePointer<DialogWindow> dialog = GenericDialogComponent::showDialog(
            "Name of screenshot", 107, &listener, "Name:", "shot", {}, {}, {}, {}, {}, false, &services);
        ASSERT_NE(dialog, nullptr);
        auto& content = contentOf(dialog);
        EXPECT_EQ(content.getRowCount(), 5);
        // Cut to an int before multiplying, unlike the height in the first test: a scaling of
        // 40.02 gives 40, so the field is at 40 and the buttons at 120.
        const int r = (int) getSquareScaling();
        EXPECT_EQ(content.getTextField().getY(), r);
        EXPECT_EQ(content.getOkButton().getY(), 3 * r);
        EXPECT_EQ(content.getCancelButton().getY(), 3 * r);

        // keyPressed is called through Component, where it is public; being virtual, it still
        // reaches the dialog's own handling.
        if (escape)
            static_cast<Component&>(*dialog).keyPressed(KeyPress(KeyPress::escapeKey));
        else
            content.getCancelButton().triggerClick();
        EXPECT_TRUE(closed(dialog));
        EXPECT_EQ(services.getCurrentDialog(), nullptr);
    }
    // One wait serves both passes, as a message from either would still be in the list.
    runLoopFor(100);
    EXPECT_TRUE(listener.results.empty());
}

TEST_F(Dialogs, TheFieldTakesTheKeysWhenTheWindowIsActivatedAfterTheDialogsOwnGrab)
{
    Component::SafePointer<DialogWindow> dialog = GenericDialogComponent::showDialog(
        "Upload a snapshot to Files", 106, &listener, "Name:", {}, {}, {}, {}, {}, {}, false, &services);
    ASSERT_NE(dialog, nullptr);
    auto& content = contentOf(dialog);
    // A window manager slower than the dialog's timer: the focus comes later, from outside.
    content.stopTimer();
    auto* peer = dialog->getPeer();
    ASSERT_NE(peer, nullptr);
    platform::activateWindow(peer->getNativeHandle());
    // Two stages: the native window gets the focus first, and the text field can take the keys
    // only after that.
    ASSERT_TRUE(runLoopUntil([&] { return peer->isFocused(); }, 3000));
    EXPECT_TRUE(runLoopUntil([&] { return content.getTextField().hasKeyboardFocus(false); }, 2000));

    // Keys as the window gets them: typing fills the field, Escape closes without a result.
    peer->handleKeyPress(KeyPress('s', {}, 's'));
    // The field started empty, so a lone "s" shows that the key went through the window to the
    // field.
    EXPECT_EQ(content.getTextField().getText(), "s");
    peer->handleKeyPress(KeyPress(KeyPress::escapeKey));
    EXPECT_TRUE(closed(dialog));
    runLoopFor(100);
    EXPECT_TRUE(listener.results.empty());
}

TEST_F(Dialogs, TheColourDialogOpensOnDarkBlueAndPostsAnOpaqueColour)
{
    Component::SafePointer<DialogWindow> dialog =
        ColorSelectorComponent::showDialog("Select Draw Color", &listener, &services);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(services.getCurrentDialog(), dialog.getComponent());
    auto* content = dynamic_cast<ColorSelectorComponent*>(dialog->getContentComponent());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getSelector().getCurrentColour().getARGB(), 0xff000067u);
    const auto s = getSquareScaling();
    // Twelve squares wide, but never wider than the primary display's user area.
    EXPECT_EQ(dialog->getWidth(),
              jmin((int) (12.0f * s), Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getWidth()));

    // Alpha 0x20 is mostly transparent; the posted colour must have 0xff in its place.
    content->getSelector().setCurrentColour(Colour(0x20a0b0c0));
    content->getOkButton().triggerClick();
    EXPECT_TRUE(closed(dialog));
    runLoopUntil([&] { return !listener.results.empty(); }, 2000);
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0].id, 103);
    // param1 is a signed int, and an opaque colour makes it negative. Without the cast the shift
    // would carry the sign along and give -1 instead of 0xff.
    EXPECT_EQ((uint32) listener.results[0].param1 >> 24, 0xffu);
    EXPECT_EQ(listener.results[0].param2, 0);
    EXPECT_EQ(services.getCurrentDialog(), nullptr);
}

TEST_F(Dialogs, EscapeOrCancelOnTheColourDialogClearsTheCurrentDialogAndPostsNothing)
{
    for (const bool escape : { false, true })
    {
        Component::SafePointer<DialogWindow> dialog =
            ColorSelectorComponent::showDialog("Select Draw Color", &listener, &services);
        ASSERT_NE(dialog, nullptr);
        auto* content = dynamic_cast<ColorSelectorComponent*>(dialog->getContentComponent());
        if (escape)
            static_cast<Component&>(*dialog).keyPressed(KeyPress(KeyPress::escapeKey));
        else
            content->getCancelButton().triggerClick();
        EXPECT_TRUE(closed(dialog)) << escape;
        EXPECT_EQ(services.getCurrentDialog(), nullptr) << escape;
    }
    runLoopFor(100);
    EXPECT_TRUE(listener.results.empty());
}

TEST_F(Dialogs, TheContentIsLaidOutAgainWhenTheDialogMovesOntoAnotherScaleOrTheDesktopsScaleChanges)
{
    using framework::ScopedMonitors;
    framework::getMonitors();
    // Two monitors side by side, meeting at x = 960, with the scales 1 and 1.5.
    const ScopedMonitors two({ { { 0, 0, 960, 1080 }, { 0, 0, 960, 1080 }, 1.0f, 96.0f, true },
                               { { 960, 0, 960, 1080 }, { 960, 0, 960, 1080 }, 1.5f, 144.0f, false } });
    Component::SafePointer<DialogWindow> dialog = GenericDialogComponent::showDialog(
        "Name of screenshot", 107, &listener, "Name:", "shot", {}, {}, {}, {}, {}, false, &services);
    ASSERT_NE(dialog, nullptr);
    auto& content = contentOf(dialog);

    // Checked at once: a window manager may move the window again later.
    dialog->setTopLeftPosition(100, 100);
    EXPECT_EQ(content.getWidth(), 480);
    // At x = 1100 the whole dialog is on the second monitor, so its width goes from 480 to 480 *
    // 1.5 = 720.
    dialog->setTopLeftPosition(1100, 100);
    EXPECT_EQ(content.getWidth(), 720) << "on the monitor at 1.5";
    EXPECT_EQ(dialog->getContentComponent()->getWidth(), 720);

    // The desktop's scale changed under a window that stays where it is (as the monitor watch
    // tells every window).
    const ScopedMonitors one({ { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 2.0f, 192.0f, true } });
    // Nothing moves here, so the call stands in for the notice; at scale 2 the width becomes 480 *
    // 2 = 960.
    static_cast<Component&>(*dialog).parentSizeChanged();
    EXPECT_EQ(content.getWidth(), 960);
}
