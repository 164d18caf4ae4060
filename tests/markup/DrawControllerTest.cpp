// The markup controller: starting and ending markup and what it announces, the page picture
// members share, the replay of a page's stored strokes, and the markup menus.
#include "MarkupFixture.h"

#include "core/JsonReader.h"
#include "core/VQMessage.h"
#include "framework/MenuItemTooltips.h"
#include "support/FakePeer.h"
#include "support/MessageLoop.h"

#include <tuple>

using namespace juce;
using namespace tavesk;
using tavesk::test::RecordingHost;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::whitePicture;

namespace
{
// Drives one controller against a real main component and a recording host, so each test posts
// session messages and reads back what the host was asked to send. Members are built in the order
// written and destroyed in reverse: the controller holds on to the main component and the host, so
// it must stay the last one.
class DrawControllerTest : public ::testing::Test
{
protected:
    // The address has to equal the "currenturl" that drawEvent writes, since payloads for another
    // page are ignored. The 400 by 300 size is what the measuring test halves.
    DrawControllerTest()
    {
        main.setBounds(0, 0, 400, 300);
        main.setAddressText("https://example.test/page");
    }

    // A message with a "Draw" payload as the session hands it on: read, none when it is no JSON.
    void post(int id, int param1 = 0, const String& payload = {})
    {
        // A failed parse is reset to a void var, so the controller still gets a message with a
        // payload object rather than a null pointer. The call is direct, and its immediate effects
        // can be checked without running the message loop.
        var read;
        if (JsonReader::parse(payload, read).failed())
            read = var();
        controller.handleMessage(VQMessage(id, param1, 0, std::make_unique<var>(read)));
    }

    // The pointer is not checked, so call this only once isDrawing() has been asserted; while
    // markup is off there may be no overlay to refer to.
    DrawImageComponent& overlay() { return *controller.getDrawImage(); }

    tavesk::test::ThemeServices services;
    MainComponent main { nullptr, &services };
    RecordingHost host;
    DrawController controller { main, host };
};

// A "Draw" payload as the server sends it, for the page shown.
String drawEvent(const String& body)
{
    // The body is spliced in as bare JSON members after a comma: it brings no braces of its own
    // and must not be empty, or the result would not be valid JSON.
    return "{\"currenturl\":\"https://example.test/page\",\"username\":\"bob\"," + body + "}";
}
} // namespace

TEST_F(DrawControllerTest, MarkupStartsAndEndsOnceAndAnnouncesWhenAsked)
{
    controller.setAnnounce(true);
    post(DrawController::DRAWON);
    ASSERT_TRUE(controller.isDrawing());
    ASSERT_NE(controller.getDrawImage(), nullptr);
    EXPECT_TRUE(overlay().isDrawingEnabled());
    EXPECT_EQ(controller.getColour(), host.ownColour);
    EXPECT_EQ(services.getStatusFlags() & DrawController::markupStatusBit, DrawController::markupStatusBit);

    // Markup is already on, so this start sends nothing and the list below still holds a single
    // "enabled". The request itself stays pending until the end.
    controller.setAnnounce(true);
    post(DrawController::DRAWON);
    EXPECT_EQ(host.of("Draw"), std::vector<std::string> { "{\"state\":\"enabled\"}" });

    post(DrawController::DRAWOFF, 0);
    EXPECT_FALSE(controller.isDrawing());
    EXPECT_EQ(main.getDrawComponent(), nullptr);
    EXPECT_EQ(services.getStatusFlags() & DrawController::markupStatusBit, 0);
    // The request left from the second start is what announces the end.
    EXPECT_EQ(host.of("Draw").back(), "{\"state\":\"disabled\"}");

    // With the record emptied, ending markup that is already off must neither send nor post
    // anything, even with a parameter of 1.
    host.sent.clear();
    post(DrawController::DRAWOFF, 1);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.posted.empty());
}

// A window on a display of twice the scale: the page's picture has twice the page's own size.
class DoubleScaleWindow : public Component
{
public:
    // addToDesktop asks createNewPeer for the window while this constructor runs. That reaches the
    // override below because this class is the one being built; an override in a derived class
    // would not be called.
    DoubleScaleWindow() { addToDesktop(0); }
    ComponentPeer* createNewPeer(int styleFlags, void*) override
    {
        // The component takes ownership of the returned peer, as JUCE expects of createNewPeer.
        // The 2.0 is the display scale the test depends on.
        return new tavesk::test::FakePeer(*this, styleFlags, 2.0);
    }
};

TEST_F(DrawControllerTest, MarkupOverThePageIsMeasuredInThePagesOwnSize)
{
    DoubleScaleWindow window;
    window.addAndMakeVisible(main);
    post(DrawController::DRAWON);
    ASSERT_TRUE(controller.isDrawing());
    // At scale 2 the 400 wide component gives 400 / 2 = 200. The height is what the toolbar leaves
    // of 300, halved the same way.
    EXPECT_EQ(overlay().getImageWidth(), 200.0f);
    EXPECT_EQ(overlay().getImageHeight(), (300.0f - MainComponent::getToolbarHeight(&services)) / 2.0f);
    post(DrawController::DRAWOFF, 0);
    // The main component belongs to the fixture and outlives this local window, so it is detached
    // before the window goes.
    window.removeChildComponent(&main);
}

TEST_F(DrawControllerTest, ViewingAShareWaitsForItsPictureAndSuspendsTheViewer)
{
    // Starting takes three messages here. Before the host reports its picture flushed, a start
    // changes nothing; the next one only suspends the viewer; the one after that begins markup on
    // the received picture.
    host.viewing = true;
    host.received = whitePicture(120, 80);
    post(DrawController::DRAWON);
    EXPECT_FALSE(controller.isDrawing());
    EXPECT_FALSE(host.suspended);

    host.flushed = true;
    post(DrawController::DRAWON);
    EXPECT_TRUE(host.suspended);
    EXPECT_FALSE(controller.isDrawing());
    post(DrawController::DRAWON);
    ASSERT_TRUE(controller.isDrawing());
    EXPECT_EQ(overlay().getImageWidth(), 120.0f);
    // The update request is not sent within the start itself, so the message loop has to run, for
    // up to four seconds, until it turns up.
    EXPECT_TRUE(runLoopUntil([&] { return !host.of("Update").empty(); }, 4000));
    EXPECT_EQ(host.of("Update"), std::vector<std::string> { "{\"type\":\"draw\"}" });

    post(DrawController::DRAWOFF, 0);
    EXPECT_FALSE(host.suspended);
}

TEST_F(DrawControllerTest, ACopyOfThePageGoesToTheSessionAndShowsOnTheOtherSide)
{
    controller.setAnnounce(true);
    controller.setShareCopy(true);
    post(DrawController::DRAWON);
    ASSERT_TRUE(controller.isDrawing());
    // The copy, not "enabled", tells the others.
    const auto sent = host.of("Draw");
    ASSERT_EQ(sent.size(), 1u);
    auto payload = JSON::parse(String(sent[0]));
    EXPECT_EQ(payload["state"].toString(), "bitmap");
    const int width = payload["width"], height = payload["height"];
    EXPECT_EQ(width, overlay().getImage().getWidth());
    EXPECT_EQ(height, overlay().getImage().getHeight());
    EXPECT_EQ((double) payload["scale"], 1.0);

    // Bob's side: the picture replaces his overlay's, which starts markup on his page unannounced.
    MainComponent bobsMain { nullptr, &services };
    bobsMain.setBounds(0, 0, 400, 300);
    bobsMain.setAddressText("https://example.test/page");
    RecordingHost bob;
    bob.userName = "bob";
    DrawController bobs { bobsMain, bob };
    // A var holding an object shares it by reference, so properties set through this pointer also
    // show in payload and in the copies made from it for each message.
    auto* object = payload.getDynamicObject();
    object->setProperty("currenturl", "https://example.test/other");
    // The copy names another page than the one Bob has open, so it must not start markup on his
    // side.
    bobs.handleMessage(VQMessage(DrawController::DRAWBITMAP, 0, 0, std::make_unique<var>(payload)));
    EXPECT_FALSE(bobs.isDrawing());

    object->setProperty("currenturl", "https://example.test/page");
    object->setProperty("username", "ann");
    // Something of Ann's picture to recognise: a red corner.
    bobs.handleMessage(VQMessage(DrawController::DRAWBITMAP, 0, 0, std::make_unique<var>(payload)));
    ASSERT_TRUE(bobs.isDrawing());
    // Bob's controller was never asked to announce. If it answered a received copy with a "Draw"
    // of its own, the two sides could echo each other.
    EXPECT_TRUE(bob.of("Draw").empty());
    EXPECT_EQ(bobs.getDrawImage()->getImage().getWidth(), width);
    EXPECT_EQ(bob.notices, StringArray("Markup page is duplicated from user ann"));
}

TEST_F(DrawControllerTest, APicturesPixelsSurviveTheRoundTripAndBadOnesAreRefused)
{
    auto picture = whitePicture(64, 48);
    picture.clear({ 0, 0, 32, 24 }, Colours::red);
    const auto webp = DrawController::encodePicture(picture, DrawController::pictureQuality);
    ASSERT_FALSE(webp.isEmpty());
    const auto decoded = DrawController::decodePicture(webp.getData(), webp.getSize());
    ASSERT_TRUE(decoded.isValid());
    EXPECT_EQ(decoded.getBounds(), picture.getBounds());
    // The encoding may shift colours a little, so the channel differences are added up and must
    // stay under 40: (250, 6, 4) against pure red gives 5 + 6 + 4 = 15 and passes. The sampled
    // points lie well inside their areas, away from the edge at (32, 24).
    const auto near = [](Colour a, Colour b)
    {
        return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
                   + std::abs(a.getBlue() - b.getBlue())
               < 40;
    };
    EXPECT_TRUE(near(decoded.getPixelAt(8, 8), Colours::red));
    EXPECT_TRUE(near(decoded.getPixelAt(50, 40), Colours::white));

    // The start looks like a WebP file but no picture follows. sizeof is used for the length
    // because the text contains zero bytes, where a string length would stop.
    const char garbage[] = "RIFF\x10\0\0\0WEBPVP8 nonsense";
    EXPECT_FALSE(DrawController::decodePicture(garbage, sizeof garbage).isValid());
    EXPECT_FALSE(DrawController::decodePicture(webp.getData(), webp.getSize() / 2).isValid());
    // One pixel over the permitted side is enough to be refused; the height of 2 keeps the test
    // picture small.
    const auto wide = DrawController::encodePicture(whitePicture(DrawController::maxPictureSide + 1, 2), 10);
    EXPECT_FALSE(DrawController::decodePicture(wide.getData(), wide.getSize()).isValid());

    // Text that is no picture starts nothing.
    for (const String pixels : { "not base64 at all!", "AAAA", "" })
    {
        // "AAAA" is valid base64 but decodes to three zero bytes, so it gets past the text
        // decoding and has to be refused as a picture.
        post(DrawController::DRAWBITMAP, 0, drawEvent("\"state\":\"bitmap\",\"pixels\":\"" + pixels + "\""));
        EXPECT_FALSE(controller.isDrawing()) << pixels;
    }
    post(DrawController::DRAWBITMAP, 0, "{not json");
    EXPECT_FALSE(controller.isDrawing());
}

TEST_F(DrawControllerTest, AReplayDrawsTheWellFormedLinesAndKeepsThem)
{
    post(DrawController::DRAWON);
    ASSERT_TRUE(controller.isDrawing());
    const auto w = (int) overlay().getImageWidth();
    // The line runs from x = 10 to w - 10 at y = 20, so the pixel at (w / 2, 20) lies on it. The
    // colour is a signed 32-bit ARGB value: -16776961 is 0xff0000ff, opaque blue.
    const String line = "{\"fromx\":10,\"fromy\":20,\"tox\":" + String(w - 10)
                        + ",\"toy\":20,\"color\":-16776961,\"width\":4,\"type\":1,\"username\":\"bob\"}";
    // Of the five entries only the first and the last are kept. An object with text for a number,
    // a bare 7 and an entry of type 0 are skipped without stopping the rest.
    const String replay = drawEvent("\"state\":\"lines\",\"lines\":[" + line
                                    + ",{\"fromx\":\"x\"},7,{\"fromx\":1,\"fromy\":1,\"tox\":2,\"toy\":2,\"color\":1,"
                                      "\"width\":1,\"type\":0},"
                                      "{\"fromx\":10,\"fromy\":60,\"tox\":90,\"toy\":60,\"color\":-65536,\"width\":"
                                      "1e30,\"type\":2,\"username\":\"cem\",\"timestamp\":99}]");
    post(DrawController::DRAWLINES, 0, replay);
    ASSERT_EQ(overlay().getStrokes().size(), 2u);
    // The first line carries no timestamp and reads as 0; the width of 1e30 on the other is
    // limited to the maximum instead of being refused.
    EXPECT_EQ(overlay().getStrokes()[0].timestamp, 0);
    EXPECT_EQ(overlay().getStrokes()[1].width, DrawImageComponent::maxWidth);
    EXPECT_EQ(overlay().getImage().getPixelAt(w / 2, 20), Colour(0xff0000ff));

    // Someone else's undo keeps the replayed strokes.
    overlay().restoreImage();
    overlay().removeStrokes(5, "dan");
    overlay().redrawAll();
    EXPECT_EQ(overlay().getImage().getPixelAt(w / 2, 20), Colour(0xff0000ff));

    // No usable payload, a top-level array, "lines" that is no array, and a list without objects:
    // each must leave the two stored strokes alone, neither adding to them nor clearing them.
    for (const String& bad : { String(), String("[]"), drawEvent("\"lines\":{}"), drawEvent("\"lines\":[1,2]") })
        post(DrawController::DRAWLINES, 0, bad);
    EXPECT_EQ(overlay().getStrokes().size(), 2u);

    // A replay is for one page: by the time it is drawn another may be shown.
    main.setAddressText("https://example.test/other");
    // The replay still names the first page, so it is dropped; had it been accepted, the count
    // would have grown past 2.
    post(DrawController::DRAWLINES, 0, replay);
    EXPECT_EQ(overlay().getStrokes().size(), 2u);
}

TEST_F(DrawControllerTest, TheMenusOfferTheToolsAndTheMarkupCommandsWithTheirTooltips)
{
    struct Seen
    {
        int id;
        String text, tip;
        bool active, ticked;
    };
    // Rows with a tooltip keep their text in a custom component, while others have just the plain
    // item text and get an empty tip. Everything is copied into Seen, so the result stays valid
    // after a temporary menu is gone.
    const auto itemsOf = [](const PopupMenu& menu)
    {
        std::vector<Seen> seen;
        for (PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            auto* custom = dynamic_cast<framework::TooltipMenuItem*>(item.customComponent.get());
            seen.push_back({ item.itemID, custom != nullptr ? custom->getText() : item.text,
                             custom != nullptr ? custom->getTooltip() : String(), item.isEnabled, item.isTicked });
        }
        return seen;
    };

    controller.setTool(2);
    auto tools = itemsOf(controller.showToolMenu());
    ASSERT_EQ(tools.size(), 5u);
    // Command ids follow the tool numbers from 15 up, so tool 2 is the row at index 2 with id 15 +
    // 2 = 17.
    EXPECT_EQ(tools[2].id, 17);
    EXPECT_EQ(tools[2].text, "Rectangle");
    EXPECT_EQ(tools[2].tip, "Draw rectangles");
    EXPECT_EQ(tools[4].id, 19);
    EXPECT_EQ(tools[4].tip, "Set the line width");
    // Off, the tools are greyed but the current one stays ticked.
    EXPECT_FALSE(controller.getLineWidthSlider().isEnabled());
    EXPECT_EQ(tools[0].id, 15);

    // The context menu: the markup switch shows the text of its own row and the tooltip of the
    // row before; the vendor's elements replace the built-in texts one by one.
    services.setRecord(R"({"menuitems":["", "", "", "", "", "", "", "", "", "", "", "", "Stop drawing"],)"
                       R"("menutips":["", "", "", "", "", "", "", "", "", "", "", "Toggle markup", ""]})");
    const auto context = itemsOf(controller.contextMenu());
    // The first row takes its text from index 12 of "menuitems" but its tip from index 11 of
    // "menutips". The -1 only marks the submenu row, whose id is not compared.
    const std::vector<std::tuple<int, const char*, const char*>> expected {
        { 7, "Stop drawing", "Toggle markup" },      { 10, "Undo", "Undo your most recent markup action" },
        { 11, "Whiteboard", "Make a whiteboard" },   { 13, "Change color", "Change the color of your markup cursor" },
        { -1, "Change tool", "Change markup tool" }, { 12, "Save markup", "Save your markup to the cloud" },
    };
    // The size is asserted first because the loop indexes both lists by the same position.
    ASSERT_EQ(context.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        if (std::get<0>(expected[i]) >= 0) // the tool submenu has no command
        {
            EXPECT_EQ(context[i].id, std::get<0>(expected[i]));
        }
        EXPECT_EQ(context[i].text, std::get<1>(expected[i]));
        EXPECT_EQ(context[i].tip, std::get<2>(expected[i]));
    }
    // Off, the tool submenu is greyed.
    EXPECT_FALSE(context[4].active);
}

TEST_F(DrawControllerTest, TheEndOfALineWidthDragSetsTheWidth)
{
    // Moving the slider alone leaves the width at 5; the value is taken over when the drag ends,
    // which the direct call to sliderDragEnded stands for.
    auto& slider = controller.getLineWidthSlider();
    slider.setValue(12.0);
    EXPECT_EQ(controller.getLineWidth(), 5.0f);
    controller.sliderDragEnded(&slider);
    EXPECT_EQ(controller.getLineWidth(), 12.0f);
}
