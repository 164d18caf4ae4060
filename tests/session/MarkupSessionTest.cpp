// Markup in the session: the "Draw" events a client acts on, the markup commands, and two members
// marking up one page through the test peer's relay (its store of the page's strokes, the replay
// and the undo of one member's stroke).
#include "SessionFixture.h"

#include "markup/DrawComponent.h"
#include "markup/DrawImageComponent.h"

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::SessionTest;

namespace
{
constexpr const char* markedPage = "https://example.test/page";

class MarkupSessionTest : public SessionTest
{
protected:
    static void event(BrowserController& controller, int code, const String& payload)
    {
        controller.actions().handleMessage(VQMessage(code, 0, 0, new String(payload), nullptr));
    }

    // A controller on the page whose markup is on (started as a member's "enabled" starts it).
    BrowserController& drawingController(const String& user)
    {
        auto& controller = makeController();
        EXPECT_TRUE(joinAs(controller, user));
        startMarkup(controller);
        return controller;
    }

    static void startMarkup(BrowserController& controller)
    {
        controller.getMainComponent()->setBounds(0, 0, 400, 300);
        controller.getMainComponent()->setAddressText(markedPage);
        event(controller, BrowserController::ONDRAW,
              R"({"state":"enabled","currenturl":")" + String(markedPage) + "\"}");
        runLoopUntil([&] { return controller.markup().getDrawController().isDrawing(); }, 2000);
        // No "Color" came: the markup colour is set as one would set it.
        controller.markup().getDrawController().setColour(Colours::red);
    }

    static DrawImageComponent& overlayOf(BrowserController& controller)
    {
        return *controller.markup().getDrawController().getDrawImage();
    }

    // A stroke of the user's across the overlay at the height, as the mouse would paint it.
    static int strokeOf(BrowserController& controller, const String& user, float y)
    {
        auto& overlay = overlayOf(controller);
        const auto colour = controller.markup().getDrawController().getColour();
        overlay.startDraw({ 0.1f, y }, colour, 5.0f, 0, user, 0);
        const int timestamp = overlay.lastTimestampOf(user);
        overlay.endDraw({ 0.1f, y }, { 0.9f, y }, colour, 5.0f, 0, user, timestamp, true);
        return timestamp;
    }

    static Colour pixelAt(BrowserController& controller, float y)
    {
        auto& overlay = overlayOf(controller);
        return overlay.getImage().getPixelAt(overlay.getImage().getWidth() / 2,
                                             (int) (y * (float) overlay.getImage().getHeight()));
    }
};
} // namespace

TEST_F(MarkupSessionTest, DrawEventsActOnlyForThePageShown)
{
    auto& controller = drawingController("ann");
    ASSERT_TRUE(controller.markup().getDrawController().isDrawing());
    auto& draw = controller.markup().getDrawController();

    // A page that differs by a slash is another page.
    event(controller, BrowserController::ONDRAW, R"({"state":"disabled","currenturl":")" + String(markedPage) + "/\"}");
    runLoopFor(50);
    EXPECT_TRUE(draw.isDrawing());

    // A member's undo takes back that member's stroke only, whoever else used the same time.
    strokeOf(controller, "ann", 0.3f);
    auto& overlay = overlayOf(controller);
    const int annsTime = overlay.lastTimestampOf("ann");
    overlay.startDraw({ 0.1f, 0.6f }, Colours::blue, 5.0f, 0, "bob", annsTime);
    overlay.endDraw({}, { 0.9f, 0.6f }, Colours::blue, 5.0f, 0, "bob", annsTime, true, true);
    event(controller, BrowserController::ONDRAW,
          R"({"state":"undodraw","username":"bob","timestamp":)" + String(annsTime) + R"(,"currenturl":")"
              + String(markedPage) + "\"}");
    EXPECT_EQ(pixelAt(controller, 0.6f), Colours::white);
    EXPECT_NE(pixelAt(controller, 0.3f), Colours::white);

    // A replay is drawn two seconds after it came.
    event(controller, BrowserController::ONDRAW,
          R"({"state":"lines","currenturl":")" + String(markedPage)
              + R"(","lines":[{"fromx":10,"fromy":250,"tox":390,"toy":250,"color":-65536,"width":5,"type":0,)"
                R"("username":"cem"}]})");
    const auto strokes = overlay.getStrokes().size();
    runLoopFor(1000);
    EXPECT_EQ(overlay.getStrokes().size(), strokes);
    EXPECT_TRUE(runLoopUntil([&] { return overlay.getStrokes().size() == strokes + 1; }, 3000));

    // Malformed payloads and unknown states change nothing.
    for (const String payload : { R"({"currenturl":"https://example.test/page"})",
                                  R"({"state":"nonsense","currenturl":"https://example.test/page"})", "[1]" })
        event(controller, BrowserController::ONDRAW, payload);
    runLoopFor(50);
    EXPECT_TRUE(draw.isDrawing());
}

TEST_F(MarkupSessionTest, TheMarkupCommandsActOnlyWhileMarkupIsOn)
{
    auto& controller = makeController();
    controller.getMainComponent()->setAddressText(markedPage);
    auto& draw = controller.markup().getDrawController();
    controller.markup().markupCommand(16);
    EXPECT_EQ(draw.getTool(), 0);

    // Markup on with a second's delay, announced by the controller.
    controller.markup().markupCommand(9);
    EXPECT_TRUE(draw.isSharingCopy());
    EXPECT_TRUE(draw.isAnnouncing());
    runLoopFor(500);
    EXPECT_FALSE(draw.isDrawing());
    ASSERT_TRUE(runLoopUntil([&] { return draw.isDrawing(); }, 2000));
    EXPECT_EQ(controller.state().page.lastActionText, "Copy page and share with session");

    controller.markup().markupCommand(17);
    EXPECT_EQ(draw.getTool(), 2);
    controller.markup().markupCommand(20);
    runLoopUntil([&] { return !draw.isDrawing(); }, 1000);
    EXPECT_FALSE(draw.isDrawing());
    EXPECT_EQ(controller.getMainComponent()->getDrawComponent(), nullptr);
}

TEST_F(MarkupSessionTest, TheChosenColourIsTheMarkupColourOfTheNextStart)
{
    // Nothing chosen yet: the markup colour waits for the server's.
    EXPECT_EQ(makeController().markup().getDrawController().getColour(), Colour());

    // The colour dialog's answer, opaque and so negative as a signed ARGB int.
    const Colour chosen(0xff336699);
    auto& controller = makeController();
    controller.actions().handleMessage(
        VQMessage(BrowserController::DRAWCOLOR, (int) chosen.getARGB(), 0, nullptr, nullptr));
    EXPECT_EQ(controller.markup().getDrawController().getColour(), chosen);
    EXPECT_TRUE(userFile().loadFileAsString().contains("drawcolor"));

    // The next start reads the settings file again.
    for (auto& made : controllers)
        made->shutdown(true);
    controllers.clear();
    components.clear();
    openApp<tavesk::test::ProblemRecordingApp>();
    EXPECT_EQ(makeController().markup().getDrawController().getColour(), chosen);
}

TEST_F(MarkupSessionTest, TwoMembersMarkUpOnePageThroughTheRelay)
{
    auto& ann = makeController();
    auto& bob = makeController();
    ASSERT_TRUE(signIn(ann, "ann"));
    ASSERT_TRUE(signIn(bob, "bob"));
    ASSERT_TRUE(runLoopUntil([&] { return ann.isInSession() && bob.isInSession(); }, 5000));
    runLoopFor(300);
    startMarkup(ann);
    startMarkup(bob);
    ASSERT_TRUE(ann.markup().getDrawController().isDrawing() && bob.markup().getDrawController().isDrawing());

    // Ann's two strokes go to the relay's store of the page; the second one she takes back.
    strokeOf(ann, ann.identity().userName, 0.3f);
    // Strokes are told apart by their millisecond.
    runLoopFor(5);
    strokeOf(ann, ann.identity().userName, 0.6f);
    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Draw").size() >= 2; }, 3000));
    ann.getMainComponent()->getToolbarButton(DrawController::drawButton)->setToggleState(true, dontSendNotification);
    ann.markup().markupCommand(10);
    EXPECT_EQ(pixelAt(ann, 0.6f), Colours::white);
    EXPECT_NE(pixelAt(ann, 0.3f), Colours::white);

    ASSERT_TRUE(runLoopUntil([&] { return framesOf("Draw").size() == 3; }, 3000));

    // Bob asks for the page's markup and draws what is left of it two seconds later.
    bob.markup().getDrawController().postMessage(new VQMessage(DrawController::DRAWUPDATE, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(runLoopUntil([&] { return pixelAt(bob, 0.3f) == Colours::red; }, 5000));
    EXPECT_EQ(pixelAt(bob, 0.6f), Colours::white);
}
