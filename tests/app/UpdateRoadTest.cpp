// The update road: the version check after each vendor record, the prompt, and the installer that
// starts only when its publisher's signature verifies. Keys are made for the suite with openssl;
// the test programs trust the one that TAVESK_TEST_PUBLISHER_KEY names.
#include "support/LogCapture.h"
#include "MainWindowFixture.h"
#include "platform/TempFiles.h"
#include "ui/MainComponent.h"

using namespace juce;
using namespace tavesk;
using namespace tavesk::test;

namespace
{
// Returns what the script printed, or an empty string when it could not be started or ended with a
// non-zero code. A run that succeeds without printing anything looks the same as a failed one, so
// a caller expecting no output has to check the script's result in some other way.
String runSigningScript(const StringArray& arguments)
{
    ChildProcess process;
    StringArray command { TAVESK_UPDATE_SIGNING_SCRIPT };
    command.addArray(arguments);
    if (!process.start(command, ChildProcess::wantStdOut))
        return {};
    // The output is read to its end before the exit code is asked for: a child that fills the pipe
    // would block while nobody reads.
    const auto output = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? output : String();
}

// Looks among the box's direct children for a text button with exactly this text and does nothing
// when there is none. triggerClick() posts the click instead of running it here, so the caller has
// to run the message loop before it sees an effect.
void clickButton(AlertWindow& alert, const String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<TextButton*>(child); button != nullptr && button->getButtonText() == text)
            button->triggerClick();
}

// One entry of the scenario's downloads. The returned var holds the new object by reference count,
// so nobody deletes it by hand.
var downloadOf(const String& body)
{
    auto* spec = new DynamicObject();
    spec->setProperty("body", body);
    spec->setProperty("length", "auto");
    return var(spec);
}

// The key folder is made once and shared by the suite, while the served installer, the arguments
// file and the environment variable belong to a single test.
class UpdateRoadTest : public MainWindowTest
{
public:
    // The script prints nothing when it has made the keys, but runSigningScript() also returns an
    // empty string on failure. The check for publisher.pub is therefore what proves that the keys
    // are there.
    static void SetUpTestSuite()
    {
        MainWindowTest::SetUpTestSuite();
        keys = File::getSpecialLocation(File::tempDirectory).getNonexistentChildFile("tavesk-update-keys", {}, false);
        ASSERT_TRUE(runSigningScript({ "keys", keys.getFullPathName() }).isEmpty());
        ASSERT_TRUE(keys.getChildFile("publisher.pub").existsAsFile());
    }

    static void TearDownTestSuite()
    {
        keys.deleteRecursively();
        MainWindowTest::TearDownTestSuite();
    }

protected:
    // An installer that writes its own path and its arguments, one a line, beside the test's files.
    String installerScript() const
    {
        // printf repeats its format for each argument, so a start with two options leaves three
        // lines: the path the script was run under, then the options. The file's path stands in
        // single quotes and so must not contain one.
        return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argumentsFile.getFullPathName() + "'\n";
    }

    // Signs with the private key called keyName, "publisher" for the trusted one and "foreign" for
    // another. The result is the script's output, empty if signing failed.
    String signatureOf(const String& content, const String& keyName) const
    {
        const auto file = root.getChildFile("to-sign");
        // Plain "\n" line ends and no byte order mark keep the signed bytes the same as those the
        // peer serves. With converted line ends even the valid signature would fail.
        file.replaceWithText(content, false, false, "\n");
        return runSigningScript(
            { "sign", keys.getChildFile(keyName + ".key").getFullPathName(), file.getFullPathName() });
    }

    // The peer serves the installer at /dl/setup.run and, when given, its signature beside it.
    void serveInstaller(const String& installer, const std::optional<String>& signature,
                        const String& recordMembers = R"({"version":"9.9"})")
    {
        // One test serves several installers in turn, and a case without a signature must not find
        // the one scripted for the case before it.
        peer->reset();
        auto* downloads = new DynamicObject();
        downloads->setProperty("/dl/setup.run", downloadOf(installer));
        // Without a signature the address is left out of the scenario, which is a different case
        // from serving an empty one.
        if (signature)
            downloads->setProperty("/dl/setup.run.sig", downloadOf(*signature));
        auto* scenario = new DynamicObject();
        scenario->setProperty("downloads", var(downloads));
        auto* record = new DynamicObject();
        // The default 9.9 differs from the program's version and brings up the prompt. Tests that
        // ask for the update themselves pass 3.124, which raises none.
        record->setProperty("members", JSON::parse(recordMembers));
        scenario->setProperty("vendorrecord", var(record));
        peer->loadScenario(JSON::toString(var(scenario), true).toStdString());
    }

    // Once the peer's record (naming its installer) is in, the update is asked for as the prompt's
    // first button does.
    void requestUpdate()
    {
        // A failed assertion leaves this helper but not the calling test, which then goes on to
        // its own waits.
        ASSERT_TRUE(runLoopUntil([&] { return app->getBrowserController() != nullptr; }, 10000));
        window()->postMessage(new VQMessage(MainWindow::DOWNLOADUPDATE, 0, 0, nullptr, nullptr));
    }

    // Searches the captured lines again and again while the message loop runs, for up to ten
    // seconds. Lines captured earlier count too, so the capture has to be created before the step
    // that logs.
    bool logged(const LogCapture& log, const String& text) const
    {
        return runLoopUntil(
            [&]
            {
                for (const auto& line : log.messages())
                    if (line.contains(text))
                        return true;
                return false;
            },
            10000);
    }

    // Nothing but the installer script writes this file, so its existence shows that the installer
    // ran.
    File argumentsFile { root.getChildFile("installer-arguments") };
    // Set while the fixture is constructed, after the suite's keys exist and before a test body
    // can start the program.
    ScopedEnvironment trustedKey { "TAVESK_TEST_PUBLISHER_KEY",
                                   keys.getChildFile("publisher.pub").getFullPathName().toRawUTF8() };
    static inline File keys;
};

// The version is compared for being different, not for being newer: 3.12 prompts although it is
// lower, and 3.1240 prompts although it begins with 3.124.
TEST_F(UpdateRoadTest, AnyOtherVersionPromptsAndDecliningQuits)
{
    auto& app = start({});
    const std::pair<const char*, bool> cases[] = {
        { "3.124", false }, { "3.125", true }, { "3.1240", true }, { "3.12", true }
    };
    for (const auto& [version, prompts] : cases)
    {
        // The alert is looked up right after this call without a wait, so the record has to be
        // handled by the time it returns.
        deliverRecord(String("{\"brand\":\"Acme\",\"version\":\"") + version + "\"}");
        if (!prompts)
        {
            EXPECT_EQ(shownAlert(), nullptr) << version;
            continue;
        }
        ASSERT_NE(shownAlert(), nullptr) << version;
        auto& prompt = *shownAlert();
        EXPECT_EQ(prompt.getName(), "Acme Update");
        EXPECT_TRUE(prompt.getDescription().contains("Acme is ready to update."));
        EXPECT_EQ(buttonTexts(prompt), StringArray({ "Update Now", "Exit Acme" }));

        // One app serves all the cases and its count keeps growing, so each case expects one more
        // than before its own click.
        const int quitsBefore = app.quitRequests;
        clickButton(prompt, "Exit Acme");
        EXPECT_TRUE(runLoopUntil([&] { return app.quitRequests == quitsBefore + 1; }, 2000)) << version;
    }
}

TEST_F(UpdateRoadTest, AcceptedUpdateStartsTheSignedInstallerSilentlyAndQuits)
{
    const auto installer = installerScript();
    serveInstaller(installer, signatureOf(installer, "publisher"));
    auto& app = start({});

    // Waits for a title ending in " Update", so that another alert box does not count as the
    // prompt.
    ASSERT_TRUE(
        runLoopUntil([] { return shownAlert() != nullptr && shownAlert()->getName().endsWith(" Update"); }, 10000));
    EXPECT_EQ(shownAlert()->getName(), "Tavesk Test Site Update");
    clickFirstButton(*shownAlert());

    ASSERT_TRUE(runLoopUntil([&] { return argumentsFile.existsAsFile() && app.quitRequests == 1; }, 10000));
    // Each parameter is an argument of its own; nothing went through a shell's word splitting.
    StringArray lines;
    // The shell creates the file before printf writes to it, so a file that exists may still be
    // empty. Three lines, the path and two options, mean that it is complete.
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            lines = StringArray::fromLines(argumentsFile.loadFileAsString().trimEnd());
            return lines.size() == 3;
        },
        5000));
    EXPECT_EQ(File(lines[0]).getParentDirectory(), platform::privateTempFolder());
    EXPECT_EQ(lines[1], "/SILENT");
    EXPECT_EQ(lines[2], "/SUPPRESSMSGBOXES");
    EXPECT_FALSE(window()->getMainComponent()->isProgressBarShown());
    EXPECT_EQ(shownAlert(), nullptr);
}

// Each case spoils one thing and must end the same way: a box with one button, no installer run
// and no quit.
TEST_F(UpdateRoadTest, InstallerWithoutAValidSignatureIsNotStarted)
{
    const auto installer = installerScript();
    // Two cases are made from this valid signature. Its first 44 characters are whole Base64
    // groups, 33 bytes, so the cut still decodes and has to fail as a signature; a leading "*" is
    // outside the Base64 alphabet.
    const auto good = signatureOf(installer, "publisher");
    const std::tuple<const char*, String, std::optional<String>> cases[] = {
        { "signature of other bytes", installer, signatureOf(installer + "\n", "publisher") },
        { "foreign key", installer, signatureOf(installer, "foreign") },
        { "truncated signature", installer, good.substring(0, 44) },
        { "not Base64", installer, "*" + good.substring(1) },
        { "no signature", installer, std::nullopt },
        { "empty installer", {}, signatureOf({}, "publisher") },
    };
    for (const auto& [name, body, signature] : cases)
    {
        serveInstaller(body, signature, R"({"version":"3.124"})");
        // Made anew for each case and before the start, so a line logged by the previous case
        // cannot satisfy this one.
        LogCapture log;
        auto& app = start({});
        requestUpdate();
        // The empty installer carries a signature made for empty content, so it has to be refused
        // for being empty, and the log gives that reason instead.
        EXPECT_TRUE(logged(log, body.isEmpty() ? "no installer to start" : "does not verify")) << name;

        // The user is told in a box of its own; the program stays.
        ASSERT_TRUE(runLoopUntil([] { return shownAlert() != nullptr; }, 5000)) << name;
        EXPECT_EQ(shownAlert()->getName(), "Tavesk Test Site") << name;
        EXPECT_TRUE(shownAlert()->getDescription().contains("could not be verified, so it was not installed")) << name;
        EXPECT_EQ(buttonTexts(*shownAlert()), StringArray({ "Okay" })) << name;
        clickFirstButton(*shownAlert());
        EXPECT_TRUE(runLoopUntil([] { return shownAlert() == nullptr; }, 5000)) << name;
        EXPECT_FALSE(argumentsFile.exists()) << name;
        EXPECT_EQ(app.quitRequests, 0) << name;
        EXPECT_FALSE(window()->getMainComponent()->isProgressBarShown()) << name;
        app.shutdown();
        closeApp();
    }
}

// The signature is valid, so the update gets past the check and fails when the system looks for
// the script's interpreter. Unlike a refused signature this ends the program, though not before
// the user has pressed the button.
TEST_F(UpdateRoadTest, InstallerThatCannotStartIsToldAndTheProgramQuits)
{
    const String installer("#!/nonexistent/interpreter\n");
    serveInstaller(installer, signatureOf(installer, "publisher"), R"({"version":"3.124"})");
    LogCapture log;
    auto& app = start({});
    requestUpdate();

    EXPECT_TRUE(logged(log, "could not be started")) << log.messages().joinIntoString("\n");
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_TRUE(shownAlert()->getDescription().contains("The update could not be started."));
    EXPECT_EQ(buttonTexts(*shownAlert()), StringArray({ "Quit" }));
    EXPECT_EQ(app.quitRequests, 0);
    clickFirstButton(*shownAlert());
    EXPECT_TRUE(runLoopUntil([&] { return app.quitRequests == 1; }, 2000));
}

TEST_F(UpdateRoadTest, ProgressFollowsTheDownloadAndAFailureResetsIt)
{
    peer->reset(); // nothing scripted: the installer's address answers 404
    auto& app = start({});
    ASSERT_TRUE(runLoopUntil([&] { return app.getBrowserController() != nullptr; }, 10000));
    auto& content = *window()->getMainComponent();
    // The first run's wait for the page browser shows the bar too, and hides it when it is over.
    ASSERT_TRUE(runLoopUntil([&] { return !content.isProgressBarShown(); }, 10000));

    // The percentages come back as fractions, 25 as 0.25. These three are exact in binary, so
    // comparing with == holds. The last one leaves the bar at 0.75, which makes the later return
    // to 0.0 visible.
    for (const int percent : { 25, 50, 75 })
    {
        window()->postMessage(new VQMessage(MainWindow::UPDATEAPP, percent, 0, std::make_unique<String>("200"),
                                            std::make_unique<String>()));
        EXPECT_TRUE(runLoopUntil([&] { return content.getProgress() == percent / 100.0; }, 2000)) << percent;
    }

    // The download fails on the 404. The bar goes back to zero but stays on screen, with no alert
    // and no quit.
    window()->postMessage(new VQMessage(MainWindow::DOWNLOADUPDATE, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(runLoopUntil([&] { return content.getProgress() == 0.0; }, 10000));
    EXPECT_TRUE(content.isProgressBarShown());
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(app.quitRequests, 0);
}
} // namespace
