// The start-up road in this process: a MainApp whose quit requests are counted instead of ending
// the test run, with the system's figures from a test source.
#include "MainWindowFixture.h"
#include "framework/ColourIds.h"
#include "framework/TooltipHost.h"
#include "session/BrowserController.h"
#include "ui/MainComponent.h"

#include <sys/stat.h>

using namespace juce;
using namespace tavesk;
using namespace tavesk::test;

namespace
{
// Starts the whole application in this process and checks the start from the system checks to a
// closed window. The tests start an app through the fixture, hand it a record or settings, run the
// message loop until a condition holds, then look at its windows, alerts, colours and settings.
// Settings outlive one app: what is written before closeApp is there at the next start, so several
// tests prepare them with one app and check with a second. Work that arrives by message is waited
// for with a time limit, never read straight after the call that set it off.
class StartupRoadTest : public MainWindowTest
{
};

TEST_F(StartupRoadTest, RefusalShowsOneQuitButtonAndStartsNothingElse)
{
    // Each pair fails one check only: 126 MB of memory with enough disk, then 4094 MB of disk with
    // enough memory. The expected text can therefore be chosen from the memory figure alone.
    const std::pair<int64, int64> figures[] = { { 126 * MB, 4095 * MB }, { 127 * MB, 4094 * MB } };
    for (const auto& [memory, disk] : figures)
    {
        auto& app = start({}, memory, disk);
        ASSERT_TRUE(runLoopUntil([] { return shownAlert() != nullptr; }, 2000));
        auto& alert = *shownAlert();
        EXPECT_EQ(alert.getName(), "Tavesk");
        EXPECT_TRUE(alert.getDescription().contains(memory < 127 * MB ? "enough free memory" : "free storage space"));
        EXPECT_EQ(buttonTexts(alert), StringArray({ "Quit" }));
        // A refused start has made no window, no configuration and no bundle file; a default File
        // means that no path was set.
        EXPECT_EQ(app.getMainWindow(), nullptr);
        EXPECT_EQ(app.configuration(), nullptr);
        EXPECT_EQ(app.getCertificateBundleFile(), File());

        clickFirstButton(alert);
        EXPECT_TRUE(runLoopUntil([&] { return app.quitRequests == 1; }, 2000));
        // Each round expects exactly one quit request, so this app has to be gone before the next
        // one starts.
        app.shutdown();
        closeApp();
    }
}

TEST_F(StartupRoadTest, AcceptedStartWritesAPrivateBundleThemesAndShowsTheWindow)
{
    // These are the lowest figures that are accepted; one MB less of either is refused in the test
    // above.
    auto& app = start({}, 127 * MB, 4095 * MB);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->getComponentID(), "Tavesk");

    // Kept as a copy, because the path is needed again after shutdown to see that the file is
    // gone.
    const auto bundle = app.getCertificateBundleFile();
    ASSERT_TRUE(bundle.existsAsFile());
    EXPECT_TRUE(bundle.getFileName().startsWith("temp_"));
    EXPECT_EQ(bundle.getFileExtension(), ".pem");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(bundle.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits of st_mode; 0600 leaves reading and writing to the owner
    // and nothing to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    MemoryBlock written;
    bundle.loadFileAsData(written);
    EXPECT_EQ(written, MainApp::builtInCertificateBundle());
    // Two empty blocks would be equal too, so the size shows that there was a bundle to compare.
    EXPECT_GT(written.getSize(), 100000u);

    // The theme's own starting colour survives where the defaults set none.
    EXPECT_EQ(app.getLookAndFeel().findColour(framework::TextButtonColours::buttonStandbyColourId).getARGB(),
              0xFF808080u);
    EXPECT_FALSE(app.getLookAndFeel().isUsingNativeAlertWindows());

    app.shutdown();
    EXPECT_FALSE(bundle.exists());
}

TEST_F(StartupRoadTest, RecordColoursAndTypefaceReplaceThoseOfTheLastLoad)
{
    auto& app = openApp();
    auto& theme = app.getLookAndFeel();
    app.setConfiguration(
        R"({"buttonnormal":"0xFF0000FF","titlebarbuttonhover":"0xFF00FF00","defaultfont":"DejaVu Serif"})");
    EXPECT_EQ(theme.findColour(TextButton::buttonColourId).getARGB(), 0xFF0000FFu);
    EXPECT_EQ(theme.findColour(framework::DrawableButtonColours::backgroundOverColourId).getARGB(), 0xFF00FF00u);
    EXPECT_EQ(theme.getDefaultTypefaceName(), "DejaVu Serif");

    // The upper-case key does not set the button colour. The blue of the first record must not
    // linger either, so the colour falls back to grey and the typeface to Verdana.
    app.setConfiguration(R"({"BUTTONNORMAL":"0xFF0000FF"})");
    EXPECT_EQ(theme.findColour(TextButton::buttonColourId).getARGB(), 0xFF808080u);
    EXPECT_EQ(theme.getDefaultTypefaceName(), "Verdana");
    EXPECT_EQ(app.configuration()->getString("BRAND"), "Tavesk");
}

TEST_F(StartupRoadTest, CommandLineSetsTheVendorAndResets)
{
    auto& app = openApp();
    // The name ends at the next blank, so "extra" is not part of it.
    app.handleCommandLine("/sponsor acme extra");
    EXPECT_EQ(app.getSetting("subdomain"), "acme");
    // Neither line may change the setting: the first has the switch in the wrong case, the second
    // has no name after it.
    app.handleCommandLine("/SPONSOR other");
    app.handleCommandLine("/report /sponsor");
    EXPECT_EQ(app.getSetting("subdomain"), "acme");
    // Moved away from its default of 1 first, so that the reset has something to put back. The
    // fallback of 0 in the check below keeps a missing setting from passing as 1.
    app.setSetting("prompts", 0);
    app.handleCommandLine("/RESET");
    EXPECT_EQ(app.getSetting("subdomain"), "tavesk");
    EXPECT_EQ(app.getIntSetting("prompts", 0), 1);
}

TEST_F(StartupRoadTest, FirstRunResetKeepsTheVendorOfThisStart)
{
    auto& app = start("/sponsor acme");
    // The test only means something on a first run; a missing setting counts as 0 here too.
    ASSERT_EQ(app.getIntSetting("runonce", 0), 0);
    // Message 1 and 2 run; the reset of the first run writes the default settings.
    ASSERT_TRUE(runLoopUntil([&] { return app.getSetting("version").isNotEmpty(); }, 3000));
    // A reset by command line puts the subdomain back to "tavesk"; the reset of a first run has to
    // leave the vendor given at this start.
    EXPECT_EQ(app.getSetting("subdomain"), "acme");
    EXPECT_EQ(app.getIntSetting("prompts", 0), 1);
    // Hints are on now, tooltips with them, although the window was made before the reset.
    EXPECT_EQ(window()->getTooltipHost()->getMillisecondsBeforeTipAppears(), MainWindow::tooltipDelayMs);
    EXPECT_NE(window()->getProgressWindow(), nullptr);
}

// The window that has just appeared is drawn before the progress window that follows it is built
// and drawn; at the repaint pacer's next tick its first picture would come after the progress
// window's.
TEST_F(StartupRoadTest, TheWindowIsDrawnBeforeItsProgressWindowIsBuilt)
{
    start({});
    ASSERT_NE(window(), nullptr);
    ASSERT_EQ(window()->getProgressWindow(), nullptr);

    // Stands in for the window's content and notes, at its first paint only, whether the progress
    // window was there already. Later paints must not overwrite that answer, hence the painted
    // flag.
    struct Probe : Component
    {
        explicit Probe(const BaseWindow& w) : owner(w) {}
        void paint(Graphics&) override
        {
            if (!painted)
                progressFirst = owner.getProgressWindow() != nullptr;
            painted = true;
        }
        const BaseWindow& owner;
        bool painted = false;
        bool progressFirst = false;
    } probe(*window());
    // The probe lives on the stack, so the window must not own it, and it is taken out again at
    // the end of the test. The false keeps the window from resizing to the probe.
    window()->setContentNonOwned(&probe, false);

    // Both events are awaited; with the paint alone the test would also pass if the progress
    // window never came.
    ASSERT_TRUE(runLoopUntil([&] { return probe.painted && window()->getProgressWindow() != nullptr; }, 5000));
    EXPECT_FALSE(probe.progressFirst);
    window()->clearContentComponent();
}

TEST_F(StartupRoadTest, RecordBuildsContentAndControllerAndARefetchReplacesBoth)
{
    auto& app = start({});
    deliverRecord(R"({"brand":"Acme Site","version":"3.124","resizable":1})");
    auto* controller = app.getBrowserController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->state().started);
    EXPECT_EQ(window()->getProgressWindow(), nullptr);
    EXPECT_EQ(window()->getName(), "Acme Site");
    // Content and controller point at each other, and both links must be to the current pair, here
    // and after the second record.
    EXPECT_EQ(window()->getMainComponent()->getController(), controller);
    EXPECT_EQ(controller->getMainComponent(), window()->getMainComponent());
    EXPECT_TRUE(window()->isResizable());
    EXPECT_EQ(shownAlert(), nullptr);

    // A SafePointer turns null when its component is deleted. Comparing plain addresses would not
    // do, since the new content could be given the address of the old.
    Component::SafePointer<Component> oldContent(window()->getMainComponent());
    // Bounds are stored as x, y, width and height. The key stays "Tavesk" although the window is
    // named "Acme Site" by now, and the second record applies them.
    app.setSetting("Tavesk", "100 80 1200 900");
    deliverRecord(R"({"brand":"Acme Again","version":"3.124","resizable":1})");
    EXPECT_EQ(oldContent.getComponent(), nullptr);
    ASSERT_NE(app.getBrowserController(), nullptr);
    EXPECT_EQ(app.getBrowserController()->getMainComponent(), window()->getMainComponent());
    EXPECT_EQ(window()->getName(), "Acme Again");
    EXPECT_EQ(window()->getBounds(), Rectangle<int>(100, 80, 1200, 900));
}

TEST_F(StartupRoadTest, StartupMessageOffersTheFrameworksOkButton)
{
    start({});
    deliverRecord(R"({"brand":"Acme","version":"3.124","startupmessage":"Maintenance tonight"})");
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->getName(), "Acme");
    EXPECT_TRUE(shownAlert()->getDescription().contains("Maintenance tonight"));
    EXPECT_EQ(buttonTexts(*shownAlert()), StringArray({ "OK" }));
}

TEST_F(StartupRoadTest, EmptyRecordLeavesDefaultsAndNoControllerAndItsBoxQuits)
{
    auto& app = start({});
    deliverRecord({});
    EXPECT_EQ(app.getBrowserController(), nullptr);
    EXPECT_EQ(app.configuration()->getString("BRAND"), "Tavesk");
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_TRUE(shownAlert()->getDescription().contains("Cannot communicate with the server."));
    EXPECT_EQ(buttonTexts(*shownAlert()), StringArray({ "Quit" }));
    // Unlike the box of a startup message, this one has Quit as its only button, and pressing it
    // must ask the app to quit.
    clickFirstButton(*shownAlert());
    EXPECT_TRUE(runLoopUntil([&] { return app.quitRequests == 1; }, 2000));
}

TEST_F(StartupRoadTest, CloseButtonQuitsBeforeAndAfterTheRecord)
{
    auto& app = start({});
    window()->closeButtonPressed();
    // Without a controller the request is already counted when the call returns, so no loop is run
    // here.
    EXPECT_EQ(app.quitRequests, 1);

    deliverRecord(R"({"version":"3.124"})");
    ASSERT_NE(app.getBrowserController(), nullptr);
    window()->closeButtonPressed();
    // The count goes on from 1. With a controller in place the request may need the message loop
    // to arrive, so it is waited for.
    EXPECT_TRUE(runLoopUntil([&] { return app.quitRequests == 2; }, 2000));
    EXPECT_TRUE(app.isClosing());
}

TEST_F(StartupRoadTest, TheTrayIconsRestoreBringsTheMinimisedWindowBack)
{
    auto& app = start({});
    deliverRecord(R"({"version":"3.124"})");
    ASSERT_NE(app.getBrowserController(), nullptr);
    window()->setMinimised(true);
    // Without this wait the last check could pass before the window was ever minimised.
    ASSERT_TRUE(runLoopUntil([&] { return window()->isMinimised(); }, 5000));

    // JUCE takes over a posted message and deletes it after delivery, so it has to come from new.
    app.getBrowserController()->postMessage(new VQMessage(BrowserController::RESTOREWINDOW, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(runLoopUntil([&] { return !window()->isMinimised(); }, 5000));
}

TEST_F(StartupRoadTest, KeysOnlyWithoutModifiers)
{
    start({});
    deliverRecord(R"({"version":"3.124"})");
    EXPECT_FALSE(window()->keyPressed(KeyPress(KeyPress::escapeKey)));
    EXPECT_FALSE(window()->keyPressed(KeyPress(KeyPress::F1Key, ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(window()->keyPressed(KeyPress(KeyPress::F1Key)));
}

TEST_F(StartupRoadTest, SavedEdgesPlaceTheWindow)
{
    {
        auto& app = openApp();
        // Keeps the next start from being a first run, whose reset would write the default
        // settings.
        app.setSetting("runonce", 1);
        // An x of 0 is a real position at the screen's edge and must not be taken for an unset
        // one.
        app.setSetting("x", 0);
        app.setSetting("y", 250);
        closeApp();
    }
    start({});
    EXPECT_EQ(window()->getPosition(), Point<int>(0, 250));
}

TEST_F(StartupRoadTest, BoundsFromTheSettingsAreFittedToTheDisplay)
{
    // The cases are a huge window far off the screen, one of a single pixel, and edges of two
    // thousand million either way, which still fit an int.
    const struct
    {
        const char* bounds;
        int x, y;
        const char* record;
    } cases[] = {
        { "-100000 -100000 99999999 99999999", 0, 0, R"({"version":"3.124","resizable":1})" },
        { "5 5 1 1", 0, 0, R"({"version":"3.124","resizable":1})" },
        { "", 2000000000, -2000000000, R"({"version":"3.124"})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bounds);
        {
            auto& app = openApp();
            app.setSetting("runonce", 1);
            app.setSetting("positions", 1);
            app.setSetting("Tavesk", c.bounds);
            app.setSetting("x", c.x);
            app.setSetting("y", c.y);
            closeApp();
        }
        start({});
        deliverRecord(c.record);
        const auto* display = Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE(display, nullptr);
        const auto bounds = window()->getBounds();
        // True only if the whole window lies in the display's usable area. A window of 1 by 1
        // would pass that as well, so the smallest size is checked separately.
        EXPECT_TRUE(display->userArea.contains(bounds)) << bounds.toString();
        EXPECT_GE(bounds.getWidth(), BaseWindow::minimumSize) << bounds.toString();
        EXPECT_GE(bounds.getHeight(), BaseWindow::minimumSize) << bounds.toString();
        // The reference of the inner block is out of scope, so the fixture's pointer to the second
        // app is used.
        app->shutdown();
        closeApp();
    }
}

TEST_F(StartupRoadTest, QuittingWithoutPositionsEmptiesTheSavedBounds)
{
    auto& app = start({});
    deliverRecord(R"({"brand":"Acme Site","version":"3.124"})");
    // Given values first, so that emptying them at shutdown shows.
    app.setSetting("Chat", "1 2 3 4");
    app.setSetting("x", 10);
    app.setSetting("positions", 0);
    app.shutdown();

    EXPECT_EQ(app.getIntSetting("runonce", 0), 1);
    for (auto* name : { "x", "y", "Tavesk", "Chat", "Tutorial", "Translate", "Help", "Draw", "Sync", "My Camera" })
    {
        // Tells an entry that was emptied from one that was removed. The settings can still be
        // read after shutdown, until closeApp.
        EXPECT_TRUE(app.userSettings->containsKey(name)) << name;
        EXPECT_EQ(app.getSetting(name), "") << name;
    }
    EXPECT_EQ(app.getMainWindow(), nullptr);
    closeApp();
}
// Tests whose record is fetched from the test peer instead of being handed over by deliverRecord.
// The peer's journal is the evidence of what was asked for, so it is reset before a start whose
// requests are to be read.
class VendorRoadTest : public StartupRoadTest
{
protected:
    VendorRoadTest() { peer->reset(); }

    // The path of the record request the start made; the window's messages run meanwhile.
    std::string vendorRequested()
    {
        std::string path;
        runLoopUntil(
            [&]
            {
                const auto journal = peer->journal();
                for (const auto& item : *journal)
                {
                    // The rfind from position 0 is a test for the prefix. The loop does not stop
                    // at a match, so the latest request wins.
                    const auto& entry = *item.extract<Poco::JSON::Object::Ptr>();
                    if (entry.getValue<std::string>("type") == "request"
                        && entry.getValue<std::string>("path").rfind("/api?command=vendorrecord", 0) == 0)
                        path = entry.getValue<std::string>("path");
                }
                return !path.empty();
            },
            20000);
        // Empty after a timeout, which fails the caller's comparison.
        return path;
    }
};

TEST_F(VendorRoadTest, RequestsTheVendorOfTheSettingEscaped)
{
    // The null pointer leaves the setting unwritten. Only lower-case "www" stands for the default,
    // and the ampersand is escaped so that it cannot begin another parameter of the query.
    const std::pair<const char*, const char*> cases[] = {
        { nullptr, "tavesk" }, { "www", "tavesk" }, { "WWW", "WWW" }, { "a b&c", "a%20b%26c" }
    };
    for (const auto& [subdomain, vendor] : cases)
    {
        peer->reset();
        {
            auto& settings = openApp();
            settings.setSetting("runonce", 1);
            if (subdomain != nullptr)
                settings.setSetting("subdomain", subdomain);
            closeApp();
        }
        start({});
        EXPECT_EQ(vendorRequested(), std::string("/api?command=vendorrecord&vendor=") + vendor);
        ASSERT_TRUE(runLoopUntil([&] { return app->getBrowserController() != nullptr; }, 20000)) << vendor;
        app->shutdown();
        closeApp();
        // Removed once the app is closed, so that the next case does not inherit this subdomain.
        userFile().deleteFile();
    }
}

// A server's flood of reloads: one fetch at a time, one more for all that were asked meanwhile,
// and none before the interval has passed.
TEST_F(VendorRoadTest, ReloadsAreCoalescedAndHeldToTheirInterval)
{
    // The interval is static and outlives the test; the destructor puts it back even when an
    // ASSERT returns early.
    struct Interval
    {
        ~Interval() { MainWindow::setRefetchIntervalForTests(5000); }
    } restored;
    MainWindow::setRefetchIntervalForTests(0);
    const auto fetches = [&]
    {
        int count = 0;
        const auto journal = peer->journal();
        for (const auto& item : *journal)
        {
            const auto& entry = *item.extract<Poco::JSON::Object::Ptr>();
            // Adds 1 for a matching request and 0 for anything else.
            count += entry.getValue<std::string>("type") == "request"
                     && entry.getValue<std::string>("path").rfind("/api?command=vendorrecord", 0) == 0;
        }
        return count;
    };
    auto& app = start({});
    ASSERT_TRUE(runLoopUntil([&] { return app.getBrowserController() != nullptr; }, 20000));
    ASSERT_EQ(fetches(), 1);

    // The start made fetch 1. The first of these calls sets off fetch 2, and the 49 others share
    // fetch 3.
    for (int i = 0; i < 50; ++i)
        app.refetchConfiguration();
    EXPECT_TRUE(runLoopUntil([&] { return fetches() == 3; }, 20000)) << fetches();
    // Reaching 3 does not show that it ends there; a further second would let a fourth fetch
    // appear.
    runLoopFor(1000);
    EXPECT_EQ(fetches(), 3);

    MainWindow::setRefetchIntervalForTests(60000);
    app.refetchConfiguration();
    runLoopFor(1000);
    EXPECT_EQ(fetches(), 3) << "held back by the interval";
}

TEST_F(VendorRoadTest, RecordFromThePeerIsAppliedWithItsColours)
{
    // Loaded before the start, which sends the request. No brand is set here, so the window's name
    // below is the one the peer gives by itself.
    peer->loadScenario(R"({"vendorrecord":{"members":{"buttonnormal":"0xFF0000FF","resizable":1}}})");
    auto& app = start("/sponsor acme");
    EXPECT_EQ(vendorRequested(), "/api?command=vendorrecord&vendor=acme");
    ASSERT_TRUE(runLoopUntil([&] { return app.getBrowserController() != nullptr; }, 20000));
    EXPECT_EQ(window()->getName(), "Tavesk Test Site");
    EXPECT_EQ(app.configuration()->getString("FQDN"), String(peer->httpsUrl()));
    EXPECT_EQ(app.getLookAndFeel().findColour(TextButton::buttonColourId).getARGB(), 0xFF0000FFu);
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST_F(VendorRoadTest, EmptyOrFailingRecordTakesTheFailureRoad)
{
    // A body without end is cut at the record's limit, a record sent a byte at a time at the deadline.
    MainWindow::setRecordDeadlineForTests(3000);
    for (const char* fault : { "empty", "error500", "drop", "endless", "trickle" })
    {
        peer->reset();
        // For "drop" this makes {"vendorrecord":{"fault":"drop"}}.
        peer->loadScenario(std::string(R"({"vendorrecord":{"fault":")") + fault + R"("}})");
        auto& app = start({});
        // The "connecting" progress window goes when the answer is in; the failure box follows.
        ASSERT_TRUE(runLoopUntil(
            []
            {
                auto* box = shownAlert();
                return box != nullptr && box->getDescription().contains("Cannot communicate with the server.");
            },
            10000))
            << fault;
        EXPECT_EQ(app.getBrowserController(), nullptr) << fault;
        EXPECT_EQ(app.configuration()->getString("BRAND"), "Tavesk") << fault;
        // Closes the box without pressing Quit. JUCE reports the end of a modal component through
        // the message loop, so the loop runs briefly before the shutdown.
        ModalComponentManager::getInstance()->cancelAllModalComponents();
        runLoopFor(20);
        app.shutdown();
        closeApp();
    }
    // The deadline is static too and would otherwise stay at three seconds for later tests.
    MainWindow::setRecordDeadlineForTests(30000);
}
} // namespace
