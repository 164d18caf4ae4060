// The controller's side windows, its prompts with their "do not show again" switches, and the
// answers of its boxes.
#include "support/RunningAppServices.h"
#include "framework/Monitors.h"
#include "session/SessionFixture.h"
#include "ui/MediaWindow.h"

namespace tavesk::test
{
using namespace juce;
using namespace tavesk;

namespace
{
// A controller that notes every message id it is handed before it handles it.
class NotingController : public BrowserController
{
public:
    using BrowserController::BrowserController;
    void handleMessage(const Message& message) override
    {
        // Other kinds of message can pass through here too, and only a VQMessage carries an id, so
        // the rest are forwarded without being noted.
        if (auto* command = dynamic_cast<const VQMessage*>(&message))
            ids.add(command->id);
        BrowserController::handleMessage(message);
    }
    // Kept in order of arrival, duplicates included. It is never emptied by the controller, so a
    // test that waits for an id clears it first.
    Array<int> ids;
};

// Matches the exact button text and gives null when no button bears it. The tests click the result
// straight away, so they must first know that the alert is up and has that button.
TextButton* buttonNamed(AlertWindow& alert, const String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<TextButton*>(child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Gives the texts in child order, which the comparison in the tests depends on. A ToggleButton is
// not a TextButton, so the "do not show again" switch is left out of the list.
StringArray buttonTexts(AlertWindow& alert)
{
    StringArray texts;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<TextButton*>(child))
            texts.add(button->getButtonText());
    return texts;
}

// Looks only at the first custom component. An alert without one, or with another type in that
// place, gives null, which the tests read as "no switch".
ToggleButton* toggleOf(AlertWindow& alert)
{
    return alert.getNumCustomComponents() > 0 ? dynamic_cast<ToggleButton*>(alert.getCustomComponent(0)) : nullptr;
}
} // namespace

class WindowMessagesTest : public SessionTest
{
protected:
    // The controller receives a raw pointer to the main component, so the component is stored
    // first. The cast is sound because the last entry was created as a NotingController just above
    // it.
    NotingController& makeNoting()
    {
        components.push_back(std::make_unique<MainComponent>(nullptr, &tavesk::test::RunningAppServices::instance()));
        auto* main = components.back().get();
        // The main component stands for the main window on the screen.
        main->setBounds(50, 60, 600, 450);
        main->addToDesktop(0);
        controllers.push_back(
            std::make_unique<NotingController>(main, String(), tavesk::test::RunningAppServices::instance()));
        return static_cast<NotingController&>(*controllers.back());
    }

    // Posting only queues the message, and the queue takes ownership of it. Nothing happens until
    // the message loop runs, so each test must run the loop before it looks at the outcome.
    static void post(BrowserController& controller, int id, int param1 = 0, int param2 = 0)
    {
        controller.postMessage(new VQMessage(id, param1, param2, nullptr, nullptr));
    }
    // The text is allocated on the heap and travels with its own deleter. The target is passed as
    // a bare pointer, with null meaning that the prompt belongs to no window.
    static void prompt(BrowserController& controller, int promptId, int kind, Component* target = nullptr)
    {
        controller.postMessage(new VQMessage(BrowserController::SHOWPROMPT, promptId, kind, new String("Text"), target,
                                             attachmentDeleterFor<String>(), nullptr));
    }
    // A borrowed pointer, null while no alert is up. Fetch it again after running the loop, since
    // the alert may have been deleted or replaced meanwhile.
    static AlertWindow* alertOf(BrowserController& controller) { return controller.state().windows.alertWindow.get(); }
};

TEST_F(WindowMessagesTest, ChatOpensBesideTheMainWindowAndClosesThroughTheController)
{
    auto& controller = makeNoting();
    auto& app = MainApp::getApp();
    post(controller, BrowserController::OPENCHAT);
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.chatWindow != nullptr; }, 2000));
    auto* chat = dynamic_cast<MediaWindow*>(controller.state().windows.chatWindow.get());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->getName(), "Chat");
    EXPECT_EQ(chat->getCloseMessageId(), BrowserController::CHATWINDOWCLOSED);
    // Right of the main window, a third of its width and its height as its content.
    EXPECT_EQ(chat->getPosition(), Point<int>(650, 60));
    // The main window is 600 by 450 at x = 50, so the chat starts at 50 + 600 = 650 and its
    // content is 600 / 3 = 200 wide.
    EXPECT_EQ(chat->getContentComponent()->getLocalBounds(), Rectangle<int>(200, 450));
    EXPECT_FALSE(chat->isAlwaysOnTop());
    // Masked so that only the chat's own bit counts, whatever other status flags are set.
    EXPECT_EQ(app.getStatusFlags() & 0x8, 0x8);
    auto* chatButton = controller.getMainComponent()->getToolbarButton(3);
    EXPECT_TRUE(chatButton->getToggleState());

    // Its close button asks the application's controller (none here) to close it.
    post(controller, BrowserController::CHATWINDOWCLOSED);
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.chatWindow == nullptr; }, 2000));
    EXPECT_EQ(app.getStatusFlags() & 0x8, 0);
    EXPECT_FALSE(chatButton->getToggleState());

    // Closed before its page was due: the page goes nowhere. A second close does nothing.
    post(controller, BrowserController::OPENCHAT);
    // All three messages are queued before the loop runs again, so the window is opened and closed
    // with no pause in between.
    post(controller, BrowserController::CHATWINDOWCLOSED);
    post(controller, BrowserController::CHATWINDOWCLOSED);
    // A fixed wait, because the expected outcome is that nothing happens and there is no condition
    // to wait for.
    runLoopFor(800);
    EXPECT_EQ(controller.state().windows.chatWindow, nullptr);
}

TEST_F(WindowMessagesTest, ChatMeasuredOffAScaledMainWindowIsNotScaledTwice)
{
    framework::getMonitors();
    const Rectangle<int> display(0, 0, 1920, 1080);
    // Must be in place before the windows are created and stay alive until the end of the test,
    // hence a named local.
    const framework::ScopedMonitors scaled({ { display, display, 1.5f, 144.0f, true } });
    auto& controller = makeNoting();
    controller.getMainComponent()->setBounds(50, 60, 900, 450);
    post(controller, BrowserController::OPENCHAT);
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.chatWindow != nullptr; }, 2000));
    auto* chat = dynamic_cast<MediaWindow*>(controller.state().windows.chatWindow.get());
    ASSERT_NE(chat, nullptr);
    ASSERT_FLOAT_EQ(chat->getWindowScale(), 1.5f);
    // A third of 900 is 300 on the scaled screen, and 300 / 1.5 = 200 is the width before scaling.
    EXPECT_EQ(chat->getInitialBounds().getWidth(), 200);
    // Scaling 200 by 1.5 gives back the 300 that was measured. Without the division above, the
    // content would come out at 450.
    EXPECT_EQ(chat->getContentComponent()->getLocalBounds(), Rectangle<int>(300, 450));
}

TEST_F(WindowMessagesTest, ChatOnTopWhenConfiguredAndReplacedWhenOpenedAgain)
{
    app->replaceConfiguration(std::make_shared<const Configuration>(R"({"brand":"Acme","version":"3.124","fqdn":")"
                                                                    + site() + R"(","chattopmost":1})"));
    auto& controller = makeNoting();
    post(controller, BrowserController::OPENCHAT);
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.chatWindow != nullptr; }, 2000));
    // A safe pointer turns null when its component is deleted. Comparing raw addresses could
    // mislead, as the new window may be allocated where the old one was.
    Component::SafePointer<Component> first(controller.state().windows.chatWindow.get());
    EXPECT_TRUE(first->isAlwaysOnTop());
    post(controller, BrowserController::OPENCHAT);
    ASSERT_TRUE(runLoopUntil([&] { return first == nullptr; }, 2000));
    // Opening the chat twice leaves a window open, unlike the tutorial, where the second message
    // closes it.
    EXPECT_NE(controller.state().windows.chatWindow, nullptr);
}

TEST_F(WindowMessagesTest, TutorialToggles)
{
    auto& controller = makeNoting();
    post(controller, BrowserController::OPENTUTORIAL);
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.tutorialWindow != nullptr; }, 2000));
    EXPECT_EQ(controller.state().windows.tutorialWindow->getName(), "Tutorial");
    post(controller, BrowserController::OPENTUTORIAL);
    ASSERT_TRUE(runLoopUntil([&] { return controller.state().windows.tutorialWindow == nullptr; }, 2000));
    // Neither window is open at this point, so both closing messages must pass without effect.
    post(controller, BrowserController::TUTORIALCLOSED);
    post(controller, BrowserController::TRANSLATECLOSED);
    runLoopFor(600);
    EXPECT_EQ(controller.state().windows.tutorialWindow, nullptr);
}

TEST_F(WindowMessagesTest, PromptsAreTitledAndButtonedByIdAndKind)
{
    // The title follows the kind: 1 and 3 give the brand, 2 the warning, 7 the hint. Id 0 brings
    // neither switch nor buttons.
    struct Case
    {
        int promptId, kind;
        const char* title;
        const char* toggle; // null: none
        StringArray buttons;
    };
    // One controller serves all rows, so each row has to dismiss its alert before the next; a
    // prompt sent while one is up would have to wait.
    auto& controller = makeNoting();
    for (const auto& c :
         std::initializer_list<Case> { { -8192, 3, "Acme", "Don't show this information again", { "Okay", "Cancel" } },
                                       { 8195, 2, "WARNING!", "Don't show this warning again", { "Okay" } },
                                       { 8193, 1, "Acme", "Don't show this information again", { "Okay" } },
                                       { 8196, 7, "Hint", "Don't show this prompt again", { "Okay" } },
                                       { 0, 2, "WARNING!", nullptr, {} } })
    {
        prompt(controller, c.promptId, c.kind);
        ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) != nullptr; }, 2000)) << c.promptId;
        auto& alert = *alertOf(controller);
        EXPECT_EQ(alert.getName(), c.title) << c.promptId;
        EXPECT_EQ(buttonTexts(alert), c.buttons) << c.promptId;
        auto* toggle = toggleOf(alert);
        if (c.toggle == nullptr)
            EXPECT_EQ(toggle, nullptr);
        else
        {
            ASSERT_NE(toggle, nullptr);
            EXPECT_EQ(toggle->getButtonText(), c.toggle);
            // The alert writes a custom component's name above it: the text would show twice.
            EXPECT_EQ(toggle->getName(), String()) << c.promptId;
            // The switch carries the prompt's id with its sign, so -8192 stays negative.
            EXPECT_EQ(toggle->getCommandID(), c.promptId);
        }
        // Escape: the alert goes, nothing is kept and nothing is asked for.
        alert.exitModalState(0);
        // The alert goes only once the loop has run. The row with id 0 has no button to click,
        // which is why the rows are ended by code.
        ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) == nullptr; }, 2000)) << c.promptId;
    }
    // The second argument is the value returned when nothing is stored, so 1 means the prompt was
    // not switched off. The sign is part of the key.
    EXPECT_EQ(MainApp::getApp().getIntSetting("hint-8192", 1), 1);
}

TEST_F(WindowMessagesTest, ATickedPromptIsNotShownAgainAndOkayPostsANegativeId)
{
    auto& controller = makeNoting();
    auto& app = MainApp::getApp();
    app.setSetting("prompts", 1);

    prompt(controller, -8192, 3);
    ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) != nullptr; }, 2000));
    // Cancel answers 1: nothing is posted and nothing kept.
    buttonNamed(*alertOf(controller), "Cancel")->triggerClick();
    ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) == nullptr; }, 2000));
    // An id posted by the answer would arrive after the alert has gone. Without this extra run the
    // next check could pass too early.
    runLoopFor(50);
    EXPECT_FALSE(controller.ids.contains(-8192));
    EXPECT_EQ(app.getIntSetting("hint-8192", 1), 1);

    // The prompt of the window that went off-screen, ticked: it is stored and not offered again.
    post(controller, BrowserController::WINDOWOFFSCREEN);
    ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) != nullptr; }, 2000));
    EXPECT_EQ(alertOf(controller)->getName(), "WARNING!");
    // No click notification is sent, so the stored value has to come from the switch's state when
    // the alert is answered.
    toggleOf(*alertOf(controller))->setToggleState(true, dontSendNotification);
    buttonNamed(*alertOf(controller), "Okay")->triggerClick();
    ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) == nullptr; }, 2000));
    // The default is 1, so a 0 can only have been stored by the ticked answer.
    EXPECT_EQ(app.getIntSetting("hint8195", 1), 0);
    post(controller, BrowserController::WINDOWOFFSCREEN);
    runLoopFor(200);
    EXPECT_EQ(alertOf(controller), nullptr);

    // Hints off: nothing even while the prompt's own switch is on.
    app.setSetting("hint8195", 1);
    app.setSetting("prompts", 0);
    post(controller, BrowserController::WINDOWOFFSCREEN);
    runLoopFor(200);
    EXPECT_EQ(alertOf(controller), nullptr);

    // Okay on a negative id posts that id to the controller.
    controller.ids.clear();
    // The general switch is still 0 from the step above, yet this prompt must appear: that switch
    // holds back the off-screen warning, not this one.
    prompt(controller, -7, 1);
    ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) != nullptr; }, 2000));
    buttonNamed(*alertOf(controller), "Okay")->triggerClick();
    EXPECT_TRUE(runLoopUntil([&] { return controller.ids.contains(-7); }, 2000));
}

TEST_F(WindowMessagesTest, APromptWaitsForTheAlertOnViewAndIsDroppedWhenItsWindowGoes)
{
    auto& controller = makeNoting();
    prompt(controller, 8193, 2);
    ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) != nullptr; }, 2000));
    Component::SafePointer<AlertWindow> first(alertOf(controller));

    auto window = std::make_unique<DocumentWindow>("Draw", Colours::black, 0);
    window->addToDesktop(0);
    prompt(controller, 8194, 2, window.get());
    prompt(controller, 8196, 3);
    runLoopFor(100);
    EXPECT_EQ(alertOf(controller), first.getComponent());
    // Both later prompts are waiting, including the one tied to the window, which still exists at
    // this point.
    EXPECT_EQ(controller.prompts().getNumWaiting(), 2);

    // The first waiting prompt spoke of a window that has gone: the next one shows instead.
    window.reset();
    buttonNamed(*first, "Okay")->triggerClick();
    // Right after the click the alert may still be the first one, or none at all, so both cases
    // are ruled out before going on.
    ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) != nullptr && alertOf(controller) != first; }, 3000));
    // The title tells which prompt came up: 8196 has kind 3 and bears the brand, while the dropped
    // 8194 has kind 2 and would read "WARNING!".
    EXPECT_EQ(alertOf(controller)->getName(), "Acme");
    EXPECT_EQ(controller.prompts().getNumWaiting(), 0);

    // A message naming a component that has already gone shows nothing.
    buttonNamed(*alertOf(controller), "Okay")->triggerClick();
    ASSERT_TRUE(runLoopUntil([&] { return alertOf(controller) == nullptr; }, 2000));
    auto gone = std::make_unique<Component>();
    // This pointer dangles after the reset below. The test only hands its address on and never
    // reads through it.
    auto* stale = gone.get();
    gone.reset();
    prompt(controller, 8194, 2, stale);
    runLoopFor(200);
    EXPECT_EQ(alertOf(controller), nullptr);
}

TEST_F(WindowMessagesTest, TheQuitBoxWithAControllerSignsOut)
{
    auto& controller = makeNoting();
    // Calls the box's callback directly with answer 1, so no box is shown and the results can be
    // checked without running the loop.
    BrowserController::quitCallback(1, &controller, controller.parts().services);
    EXPECT_EQ(browserOf(controller).lastAddress, site());
    // Answer 1 with a controller leads the browser back to the site and leaves the application
    // running.
    EXPECT_FALSE(MainApp::getApp().isClosing());
}
} // namespace tavesk::test
