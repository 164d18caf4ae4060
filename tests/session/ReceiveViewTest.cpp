// A received share as the controller shows it: which view each kind of share gets and what it
// hides meanwhile, the decoded blocks on their way into the view, when the picture counts as
// painted whole, and the paused state.
#include "SessionFixture.h"

#include "framework/Monitors.h"
#include "markup/DrawComponent.h"
#include "sync/ReceivedBlocks.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/SyncComponent.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::blockReady;
using tavesk::test::geometry;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;

namespace
{
constexpr const char* page = "https://example.test/page";

// A page view that is a component, as the engine's is.
class PageComponent : public Component, public AddressOnlyBrowser
{
};

class ReceiveViewTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        auto window = std::make_unique<DocumentWindow>("main", Colours::grey, 0);
        window->setBounds(50, 50, 640, 480);
        window->addToDesktop();
        window->setVisible(true);
        mainWindow = window.get();
        app->setMainWindow(std::move(window));

        controller = &makeController();
        // As the main window does: what is posted to the main component reaches the controller.
        main().setController(controller);
        ASSERT_TRUE(joinAs(*controller, "ann"));
        auto pageView = std::make_unique<PageComponent>();
        pageComponent = pageView.get();
        main().setBrowser(std::move(pageView));
        main().setAddressText(page);
    }
    void TearDown() override
    {
        controller->screenSync().receiver().StopSync();
        main().setController(nullptr);
        SessionTest::TearDown();
        app->setMainWindow(nullptr);
    }

    MainComponent& main() { return *controller->getMainComponent(); }
    SyncComponent* view() { return dynamic_cast<SyncComponent*>(main().getSyncComponent()); }

    // The picture the view shows, once the sync ticks have handed the blocks over.
    bool viewShows(Point<int> at, Colour colour)
    {
        return runLoopUntil(
            [&]
            {
                auto* shown = view();
                return shown != nullptr && controller->screenSync().receiver().getPendingDecodes() == 0
                       && tavesk::test::near(shown->getImageComponent().getImage(), at.x, at.y, colour);
            },
            5000);
    }

    // Blocks decoded and handed over, with a few ticks after the last one.
    void settle()
    {
        runLoopUntil(
            [&]
            {
                return controller->screenSync().receiver().getPendingDecodes() == 0
                       && controller->state().sync.received.getDirtyRect().isEmpty();
            },
            5000);
        runLoopFor(3 * BrowserController::syncTimerIntervalMs);
    }

    // The sharer's "Pause" event with its state, and the view's answer to it: a pause waits for
    // the blocks under way.
    void sharerPauses(bool paused)
    {
        controller->actions().handleMessage(
            VQMessage(BrowserController::ONPAUSE, 0, 0,
                      new String(paused ? R"({"state":"enabled"})" : R"({"state":"disabled"})"), nullptr));
        settle();
    }

    bool syncButtonOn() { return main().getToolbarButton(BrowserController::SYNC)->getToggleState(); }
    bool receivingBit() { return (app->getStatusFlags() & 0x80) != 0; }

    BrowserController* controller = nullptr;
    PageComponent* pageComponent = nullptr;
    DocumentWindow* mainWindow = nullptr;
};
} // namespace

TEST_F(ReceiveViewTest, EachKindOfShareGetsItsViewAndEndingItRestoresWhatItHid)
{
    struct Case
    {
        int type;
        bool inlineView, pageShown, mainWindowShown;
    };
    for (const auto& c : std::initializer_list<Case> {
             { SYNC_DOCUMENT, true, false, true },
             { SYNC_BROWSER, false, false, false },
             { SYNC_APPLICATION, false, true, true },
             { SYNC_DESKTOP, false, true, true },
             { 9, false, true, true },
         })
    {
        ASSERT_TRUE(controller->screenSync().receiver().startSync(geometry(300, 200, c.type))) << c.type;
        auto* shown = view();
        ASSERT_NE(shown, nullptr) << c.type;
        EXPECT_EQ(main().getSyncView() == shown, c.inlineView) << c.type;
        EXPECT_EQ(main().getSyncWindow() != nullptr, !c.inlineView) << c.type;
        if (auto* window = main().getSyncWindow())
        {
            EXPECT_EQ(window->getName(), "Sync Window");
        }
        EXPECT_EQ(shown->getImageComponent().getImageWidth(), 300.0f);
        EXPECT_EQ(pageComponent->isVisible(), c.pageShown) << c.type;
        EXPECT_EQ(mainWindow->isVisible(), c.mainWindowShown) << c.type;
        EXPECT_TRUE(syncButtonOn());
        EXPECT_TRUE(receivingBit());
        EXPECT_EQ(controller->state().sync.syncType, c.type);

        controller->screenSync().receiver().StopSync();
        EXPECT_EQ(main().getSyncComponent(), nullptr) << c.type;
        EXPECT_TRUE(pageComponent->isVisible()) << c.type;
        EXPECT_TRUE(mainWindow->isVisible()) << c.type;
        EXPECT_FALSE(syncButtonOn());
        EXPECT_FALSE(receivingBit());
    }
}

TEST_F(ReceiveViewTest, ThePictureIsWholeOnlyOnceItsPaintedBlocksCoverItAndAResizeStartsAgain)
{
    ASSERT_TRUE(controller->screenSync().receiver().startSync(geometry(256, 256, SYNC_DESKTOP)));
    // Two opposite corners span the picture but leave half of it unpainted.
    controller->screenSync().receiver().receiveBlockText(blockReady(0, 0, 1, 128, 128, Colours::red));
    controller->screenSync().receiver().receiveBlockText(blockReady(128, 128, 1, 128, 128, Colours::blue));
    EXPECT_TRUE(viewShows({ 200, 200 }, Colours::blue));
    EXPECT_TRUE(viewShows({ 10, 10 }, Colours::red));
    settle();
    EXPECT_FALSE(controller->screenSync().receiver().getReceiveFlushed());

    controller->screenSync().receiver().receiveBlockText(blockReady(128, 0, 1, 128, 128, Colours::green));
    controller->screenSync().receiver().receiveBlockText(blockReady(0, 128, 1, 128, 128, Colours::yellow));
    EXPECT_TRUE(runLoopUntil([&] { return controller->screenSync().receiver().getReceiveFlushed(); }, 5000));
    EXPECT_TRUE(viewShows({ 10, 200 }, Colours::yellow));
    // It stays whole while nothing new comes.
    runLoopFor(4 * BrowserController::syncTimerIntervalMs);
    EXPECT_TRUE(controller->screenSync().receiver().getReceiveFlushed());

    // A new geometry: a new view of the new size, and the test starts from nothing.
    // The old window is watched, not its address: a new one may well be made where it was.
    Component::SafePointer<Component> before(main().getSyncWindow());
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(controller->screenSync().receiver().resizeSync(geometry(384, 128, SYNC_DESKTOP)));
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(before, nullptr);
    EXPECT_NE(main().getSyncWindow(), nullptr);
    EXPECT_EQ(view()->getImageComponent().getImageWidth(), 384.0f);
    EXPECT_EQ(view()->getImageComponent().getImage().getPixelAt(10, 10).getAlpha(), 0);
    runLoopFor(3 * BrowserController::syncTimerIntervalMs);
    EXPECT_FALSE(controller->screenSync().receiver().getReceiveFlushed());
}

TEST_F(ReceiveViewTest, SuspendedBlocksAreDroppedAndThePausedStateWaitsForMarkupToEnd)
{
    ASSERT_TRUE(controller->screenSync().receiver().startSync(geometry(128, 128, SYNC_DOCUMENT)));
    auto& shown = *view();
    shown.setSize(400, 300);

    controller->screenSync().receiver().setSuspended(true);
    controller->screenSync().receiver().receiveBlockText(blockReady(0, 0, 1, 128, 128, Colours::red));
    settle();
    EXPECT_TRUE(controller->state().sync.received.getDirtyRect().isEmpty());
    EXPECT_EQ(shown.getImageComponent().getImage().getPixelAt(5, 5).getAlpha(), 0);
    controller->screenSync().receiver().setSuspended(false);

    // The sharer pauses: the picture dims and the label sits in the middle.
    sharerPauses(true);
    // A component keeps its alpha in 8 bits.
    EXPECT_NEAR(shown.getImageComponent().getAlpha(), SyncComponent::pausedOpacity, 0.5f / 255.0f);
    auto& label = shown.getPauseLabel();
    EXPECT_TRUE(label.isVisible());
    EXPECT_EQ(label.getText(), "Sync is paused");
    EXPECT_EQ(label.getBounds(), Rectangle<int>(100, 110, 200, 80));
    // A notice is up. It is given a size, as a shown one has: the framework's shadow reads past
    // the picture of a window of 2 pixels or less.
    controller->actions().getNoticeBubble().setSize(200, 60);
    controller->actions().getNoticeBubble().setVisible(true);
    sharerPauses(false);
    EXPECT_FALSE(label.isVisible());
    EXPECT_EQ(shown.getImageComponent().getAlpha(), 1.0f);
    EXPECT_FALSE(controller->actions().getNoticeBubble().isVisible());

    // While markup runs over the picture, neither pausing nor resuming changes what is shown.
    controller->screenSync().receiver().receiveBlockText(blockReady(0, 0, 2, 128, 128, Colours::green));
    ASSERT_TRUE(runLoopUntil([&] { return controller->screenSync().receiver().getReceiveFlushed(); }, 5000));
    controller->actions().handleMessage(
        VQMessage(BrowserController::ONDRAW, 0, 0,
                  new String(R"({"state":"enabled","currenturl":")" + String(page) + "\"}"), nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return controller->markup().getDrawController().isDrawing(); }, 5000));
    auto* stillShown = view();
    ASSERT_NE(stillShown, nullptr);
    sharerPauses(true);
    EXPECT_FALSE(stillShown->getPauseLabel().isVisible());
    EXPECT_EQ(stillShown->getImageComponent().getAlpha(), 1.0f);
}

TEST_F(ReceiveViewTest, MarkupOverAShareOfAnotherKindIsTheMainComponentsDrawWindow)
{
    app->setSetting("prompts", 1);
    ASSERT_TRUE(controller->screenSync().receiver().startSync(geometry(128, 128, SYNC_DESKTOP)));
    controller->screenSync().receiver().receiveBlockText(blockReady(0, 0, 1, 128, 128, Colours::red));
    ASSERT_TRUE(runLoopUntil([&] { return controller->screenSync().receiver().getReceiveFlushed(); }, 5000));
    auto* syncWindow = main().getSyncWindow();
    ASSERT_NE(syncWindow, nullptr);

    // A display smaller than the picture: the draw window cannot fit it.
    const framework::Monitor small { { 0, 0, 100, 100 }, { 0, 0, 100, 100 }, 1.0f, 96.0f, true };
    const framework::ScopedMonitors monitors({ small });
    auto& markup = controller->markup().getDrawController();
    controller->actions().handleMessage(
        VQMessage(BrowserController::ONDRAW, 0, 0,
                  new String(R"({"state":"enabled","currenturl":")" + String(page) + "\"}"), nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return markup.isDrawing(); }, 5000));

    // One window, the main component's, which every view question then finds.
    auto* window = main().getDrawWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, markup.getDrawWindow());
    EXPECT_EQ(window->getName(), "Draw Window");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isAlwaysOnTop());
    EXPECT_FALSE(syncWindow->isVisible());
    EXPECT_EQ(main().getDrawHostWindow(), window);
    ASSERT_NE(markup.getDrawComponent(), nullptr);
    EXPECT_EQ(markup.getDrawComponent(), window->getContentComponent());
    EXPECT_EQ(main().getActiveView(), markup.getDrawComponent());
    // The hint that it does not fit, as the prompt of the draw and camera windows.
    ASSERT_TRUE(runLoopUntil([&] { return controller->state().windows.alertWindow != nullptr; }, 3000));
    auto& alert = *controller->state().windows.alertWindow;
    ASSERT_GT(alert.getNumCustomComponents(), 0);
    EXPECT_EQ(dynamic_cast<ToggleButton*>(alert.getCustomComponent(0))->getCommandID(), 0x2001);
    alert.exitModalState(0);

    // Ending markup takes the draw window away and gives the share's window back.
    markup.postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return !markup.isDrawing(); }, 5000));
    EXPECT_EQ(main().getDrawWindow(), nullptr);
    EXPECT_TRUE(syncWindow->isVisible());
}

// Markup over a share viewed from an offset in its picture is drawn on the part the share's
// window shows, not on the whole picture.
TEST_F(ReceiveViewTest, MarkupOverAShareViewedFromAnOffsetIsDrawnOnThePartItsWindowShows)
{
    auto parameters = geometry(256, 128, SYNC_DESKTOP);
    parameters.offsetx = 128;
    parameters.viewportw = 128;
    ASSERT_TRUE(controller->screenSync().receiver().startSync(parameters));
    controller->screenSync().receiver().receiveBlockText(blockReady(0, 0, 1, 128, 128, Colours::red));
    controller->screenSync().receiver().receiveBlockText(blockReady(128, 0, 1, 128, 128, Colours::blue));
    ASSERT_TRUE(runLoopUntil([&] { return controller->screenSync().receiver().getReceiveFlushed(); }, 5000));
    ASSERT_NE(main().getSyncWindow(), nullptr);

    auto& markup = controller->markup().getDrawController();
    markup.postMessage(new VQMessage(DrawController::DRAWON, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return markup.isDrawing(); }, 5000));
    ASSERT_NE(markup.getDrawImage(), nullptr);
    const auto picture = markup.getDrawImage()->getImage();
    EXPECT_EQ(picture.getBounds(), Rectangle<int>(0, 0, 128, 128));
    EXPECT_TRUE(tavesk::test::near(picture, 10, 10, Colours::blue));
    markup.postMessage(new VQMessage(DrawController::DRAWOFF, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return !markup.isDrawing(); }, 5000));
}
