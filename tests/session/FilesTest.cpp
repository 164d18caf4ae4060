/*
 * Drives a session's file features through a controller: a test chooses a file or posts a message,
 * answers the name dialog if there is one, and runs the message loop until a result can be seen.
 * The peer plays both the session API and the storage and logs what it was sent, while boxApp
 * collects the message boxes. Work finishes asynchronously, so expectations follow a wait, and
 * where nothing should happen the loop runs on for a fixed time first. The last test leaves the
 * controller out and gives SessionFiles a recording host, to check the order of its calls.
 */
#include "session/FilesFixture.h"

#include "net/Uploader.h"
#include "platform/TempFiles.h"
#include "support/PrivateDisplay.h"
#include "support/TestWindows.h"

#include <unistd.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::FilesTest;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;

namespace
{
// The message is queued, not handled here, so its effect shows once the loop has run. The second
// string goes out empty; a test that needs text there, or null strings, builds its own VQMessage.
void post(BrowserController& controller, int id, int param1, int param2, const String& text)
{
    controller.postMessage(
        new VQMessage(id, param1, param2, std::make_unique<String>(text), std::make_unique<String>()));
}
} // namespace

// A space or a special character becomes one underscore, one for one, while control characters and
// letters outside ASCII vanish without a trace. Dots stay, but slashes do not: "../../.bashrc"
// comes out as ".._.._.bashrc", a single name with no folder steps left in it.
TEST(FileNameTest, CleanerReplacesSpecialsAndDropsTheRest)
{
    const std::pair<const char*, const char*> cases[] = {
        { "report 2024.pdf", "report_2024.pdf" }, { " <>:\"/\\|?*`@#$%^&+={}[];,", "_________________________" },
        { "../../.bashrc", ".._.._.bashrc" },     { "a~b!c'd(e)f-g_h.i", "a~b!c'd(e)f-g_h.i" },
        { "line\r\nbreak\ttab", "linebreaktab" },
    };
    for (const auto& [typed, cleaned] : cases)
        EXPECT_EQ(SessionFiles::cleanFileName(String::fromUTF8(typed)), cleaned) << typed;
    // Here the two letters around the t lie outside ASCII, so the t is what remains.
    EXPECT_EQ(SessionFiles::cleanFileName(String::fromUTF8("\xc3\xa9t\xc3\xa9")), "t");
    // A name made up of dropped characters comes out empty, so callers have to deal with an empty
    // result. The office document test below shows what the user is then told.
    EXPECT_EQ(SessionFiles::cleanFileName(String::fromUTF8("\xe6\x97\xa5\xe6\x9c\xac")), "");
}

// Follows one upload through its three requests: s3credentials, the PUT to storage, then addfile.
// The last is the sign of success, so the test waits for it before it looks at the others.
TEST_F(FilesTest, S3UploadPutsTheChosenFileAndAddsItWithProgress)
{
    // The odd 17 bytes make 3145745 in total, which is no round number of buffers, so a lost tail
    // would show when the stored bytes are compared.
    const auto file = makeFile("two.dots.bin", 3 * 1024 * 1024 + 17);
    // The body goes out in a few milliseconds, which the loop below can dispatch in one go with the
    // answer: the storage's answer waits, so the bar's last progress is seen before the end.
    peer->loadScenario(R"({"storage":{"fault":"slow","delayms":500}})");
    auto& controller = controllerWithFile(file);
    auto* main = controller.getMainComponent();
    // Command 22 opens the name dialog and goes no further; the upload starts with answerDialog
    // below. That gap lets the window's title and its suggested name be checked first.
    controller.files().filesCommand(22);
    auto* window = dynamic_cast<DialogWindow*>(controller.files().getTextEntryWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Rename file");
    EXPECT_EQ(dynamic_cast<GenericDialogComponent*>(window->getContentComponent())->getTextField().getText(),
              "two.dots.bin");
    answerDialog(controller);

    // Starting below zero makes the later check fail if the bar was never seen with some progress
    // on it.
    double progress = -1.0;
    ASSERT_TRUE(runLoopUntil(
        [&]
        {
            // The bar can be watched only while the loop runs, so the wait's own condition samples
            // it. Zero is left out because a bar that has just been shown proves no movement.
            if (main->isProgressBarShown() && main->getProgress() > 0.0 && main->getProgress() <= 1.0)
                progress = main->getProgress();
            return !apiRequests("addfile").empty();
        },
        20000));

    const auto credentials = apiRequests("s3credentials");
    ASSERT_EQ(credentials.size(), 1u);
    EXPECT_EQ(credentials[0].at("filename"), "two.dots.bin");
    EXPECT_EQ(credentials[0].at("filesize"), std::to_string(file.getSize()));
    // Where the file lies stays on this computer.
    EXPECT_EQ(credentials[0].at("filepath"), "two.dots.bin");

    // The body is compared byte for byte under the storage path, which differs from the "uploads/"
    // name that addfile and the bubble carry.
    EXPECT_EQ(peer->stored("/storage/s3/two.dots.bin"), contentOf(file));
    EXPECT_GT(progress, 0.0);
    const auto added = apiRequests("addfile");
    EXPECT_EQ(added[0].at("filename"), "uploads/two.dots.bin");
    EXPECT_EQ(added[0].at("size"), std::to_string(file.getSize()));
    // Block ids belong to the block store's uploads; here the field must be absent, not merely
    // empty.
    EXPECT_EQ(added[0].count("blockdata"), 0u);

    EXPECT_FALSE(main->isProgressBarShown());
    EXPECT_EQ(controller.parts().bubble.getText(), "uploads/two.dots.bin has been saved to your Files page.");
    // A plain upload opens nothing.
    runLoopFor(300);
    EXPECT_EQ(browserOf(controller).navigations, 0);
    EXPECT_TRUE(boxApp->boxes.empty());
}

TEST_F(FilesTest, S3UploadSendsOnlyTheChosenFileWhateverTheServerNames)
{
    // The two files differ in length, so their contents cannot match by chance and the stored body
    // tells which one was sent.
    const auto chosen = makeFile("chosen.txt", 100);
    const auto secret = makeFile("secret.txt", 50);
    // The credentials answer is JSON held as a string inside the scenario's JSON, hence the
    // escaped quotes. Its "filepath" names the other file, which exists and can be read, so an
    // upload that took its source from the answer would succeed with the wrong bytes.
    peer->loadScenario(R"({"api":{"s3credentials":{"body":"{\"fields\":{\"key\":\"k\"},\"filepath\":\")"
                       + secret.getFullPathName().toStdString() + R"(\",\"url\":\")" + peer->httpsUrl()
                       + R"(/storage/s3/x\"}"}}})");
    auto& controller = controllerWithFile(chosen);
    uploadFromMenu(controller);
    ASSERT_TRUE(waitForAction("addfile"));
    EXPECT_EQ(peer->stored("/storage/s3/x"), contentOf(chosen));
}

// Ten MiB in blocks of four gives three blocks of 4, 4 and 2 MiB. The ids travel twice: as a JSON
// list when credentials are asked for, and joined into one string when the finished file is added.
TEST_F(FilesTest, BlobUploadPutsEveryBlockThenAddsTheBlockList)
{
    configure("blob");
    const auto file = makeFile("big.bin", 10 * 1024 * 1024);
    auto& controller = controllerWithFile(file);
    uploadFromMenu(controller);
    ASSERT_TRUE(waitForAction("addfile", 30000));
    // The count outlives the upload, whereas the block data itself has been released by the end of
    // this test.
    EXPECT_EQ(controller.files().uploads().blockCount, 3);

    const auto credentials = apiRequests("blobcredentials");
    ASSERT_EQ(credentials.size(), 1u);
    // The block list is JSON text inside a form field, so it needs a parse of its own.
    Poco::JSON::Parser parser;
    const auto list = parser.parse(credentials[0].at("blocklist")).extract<Poco::JSON::Array::Ptr>();
    ASSERT_EQ(list->size(), 3u);

    // Block i covers the bytes from i * block up to the next boundary or the end of the file. For
    // i = 2 that is 8388608 to 10485760, a short last block.
    const int64_t block = 4 * 1024 * 1024;
    std::string ids;
    for (unsigned i = 0; i < 3; ++i)
    {
        const auto id = list->getObject(i)->getValue<std::string>("id");
        std::string escaped;
        // An id can hold characters such as + or = that mean something else in a query. The peer
        // is asked by the address as it was sent, so the lookup has to escape them in the same
        // way.
        Poco::URI::encode(id, "+/=&?#", escaped);
        EXPECT_EQ(peer->stored("/storage/big.bin?comp=block&blockid=" + escaped),
                  contentOf(file, i * block, std::min<int64_t>((i + 1) * block, file.getSize())))
            << "block " << i;
        // The ids are joined by single spaces in file order. A list in order of completion would
        // put the file together wrongly, and the comparison with blockdata below catches that.
        ids += (i > 0 ? " " : "") + id;
    }
    // One PUT for each block and no other: the list of blocks goes to addfile, not to the storage.
    EXPECT_EQ(puts().size(), 3u);
    const auto added = apiRequests("addfile");
    EXPECT_EQ(added[0].at("blockdata"), ids);
    EXPECT_EQ(added[0].at("filename"), "big.bin");
    EXPECT_EQ(added[0].at("size"), std::to_string(file.getSize()));
    EXPECT_EQ(controller.parts().bubble.getText(), "big.bin has been saved to your Files page.");
    EXPECT_EQ(controller.files().uploads().blocks, nullptr);
}

// A size of zero is the edge where an upload could wait for bytes that never move, or divide its
// progress by nothing. Both stores must still reach addfile and take the bar down.
TEST_F(FilesTest, EmptyFileCompletesInBothStores)
{
    for (const char* storage : { "blob", "s3" })
    {
        // Clearing the peer's log first makes entry [0] below belong to this round and not to the
        // store tried before.
        peer->reset();
        configure(storage);
        const auto file = makeFile("empty.txt", 0);
        auto& controller = controllerWithFile(file);
        uploadFromMenu(controller);
        ASSERT_TRUE(waitForAction("addfile")) << storage;
        EXPECT_EQ(apiRequests("addfile")[0].at("size"), "0") << storage;
        EXPECT_FALSE(controller.getMainComponent()->isProgressBarShown()) << storage;
        EXPECT_TRUE(boxApp->boxes.empty()) << storage;
    }
}

// The box's title tells who refused. A refusal by the storage carries the status, as in "403",
// while one at the credentials step carries the application's name and puts any status into the
// message.
TEST_F(FilesTest, RefusalsShowABoxAndAddNothing)
{
    struct Case
    {
        const char* storage;
        const char* scenario;
        const char* title;
        const char* message;
    };
    // A refusal nested deep enough to exhaust a recursive reader's stack is shown as it came.
    const auto deepBody = juce::String::repeatedString("<a>", 100000).toStdString();
    // The table below keeps bare pointers into deep and deepBody, so both strings must outlive the
    // loop. The body is 300000 characters long, 100000 times "<a>".
    const auto deep = R"({"storage":{"status":403,"body":")" + deepBody + R"("}})";
    // The expected messages show the order of preference: an "error" field in the JSON, then the
    // body's text beside the status, then the status alone when the body is empty. A storage error
    // in XML is reduced to its Code and Message lines.
    const Case cases[] = {
        { "s3", R"({"api":{"s3credentials":{"body":"{\"error\":\"Quota exceeded\"}"}}})", "Acme", "Quota exceeded" },
        { "blob", R"({"api":{"blobcredentials":{"body":"{\"error\":\"Quota exceeded\"}"}}})", "Acme",
          "Quota exceeded" },
        { "s3", R"({"storage":{"status":403,"body":"<Error><Code>AccessDenied</Code><Message>No</Message></Error>"}})",
          "403", "\r\nCode: AccessDenied\r\nMessage: No" },
        // One block refused of three: the file is not announced.
        { "blob", R"({"storage":{"status":403,"body":"denied"}})", "403", "denied" },
        // Credentials refused with a status: the server's own words, not the status alone.
        { "blob", R"({"api":{"blobcredentials":{"status":500,"body":"Store offline"}}})", "Acme",
          "The upload was refused (500): Store offline" },
        { "s3", R"({"api":{"s3credentials":{"status":403,"body":"{\"error\":\"Signed out\"}"}}})", "Acme",
          "Signed out" },
        { "s3", R"({"api":{"s3credentials":{"status":502,"body":""}}})", "Acme", "The upload was refused (502)." },
        { "blob", R"({"api":{"blobcredentials":{"fault":"drop"}}})", "Acme",
          "The upload could not start: the server could not be reached." },
        { "s3", deep.c_str(), "403", deepBody.c_str() },
    };
    for (const auto& c : cases)
    {
        peer->reset();
        peer->loadScenario(c.scenario);
        configure(c.storage);
        // Nine MiB makes three blocks in the block store, so several PUTs of one upload can be
        // refused.
        const auto file = makeFile("f.bin", 9 * 1024 * 1024);
        auto& controller = controllerWithFile(file);
        uploadFromMenu(controller);
        ASSERT_TRUE(waitForBox()) << c.scenario;
        // The first box ends the wait above. The extra half second gives later refusals of the
        // same upload time to arrive, and they must not add a second box.
        runLoopFor(500);
        EXPECT_EQ(boxApp->boxes.size(), 1u) << c.scenario;
        EXPECT_EQ(boxApp->boxes[0].title, c.title) << c.scenario;
        EXPECT_EQ(boxApp->boxes[0].message, c.message) << c.scenario;
        EXPECT_TRUE(apiRequests("addfile").empty()) << c.scenario;
        EXPECT_FALSE(controller.getMainComponent()->isProgressBarShown()) << c.scenario;
    }

    // The credentials job's own reason, when it could not ask at all, is what the box says.
    boxApp->boxes.clear();
    auto& controller = makeController();
    // Posted by hand with no upload behind it: the first string says that there was no response,
    // and the second carries the reason, which must reach the box unchanged.
    controller.postMessage(new VQMessage(BrowserController::BLOBCREDENTIALS, 0, 0,
                                         std::make_unique<String>(Uploader::noResponseStatus),
                                         std::make_unique<String>("Cannot read the file f.bin")));
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(boxApp->boxes[0].message, "Cannot read the file f.bin");
}

// Answers the upload with credentials that are wrong in one way at a time and expects a refusal
// before a single PUT goes out. The list has to be checked as a whole first, since "block twice"
// is wrong only at its second element.
TEST_F(FilesTest, HostileBlockCredentialsSendNothing)
{
    configure("blob");
    // The real answer waits, so the test's own answer is the one the upload sees.
    peer->loadScenario(R"({"api":{"blobcredentials":{"fault":"slow","delayms":4000}}})");
    const auto https = peer->httpsUrl();
    // Searching from the right finds the colon before the port; from the left it would stop at the
    // one after the scheme.
    const auto port = https.substr(https.rfind(':') + 1);
    using Make = std::function<std::string(const std::string& id)>;
    // Builds one list element in which the id, the protocol and the header value can vary. The
    // host, port and path stay the same, so a refusal can be put down to what the case changed.
    const auto element = [&](const std::string& id, const std::string& protocol, const std::string& header)
    {
        return R"({"protocol":")" + protocol + R"(","hostname":"127.0.0.1","port":")" + port
               + R"(","path":"/storage/h?x=1","blockid":")" + id + R"(","headers":{"x-ms-blob-type":")" + header
               + R"("}})";
    };
    // The makers take the id that the upload really asked for, because an unknown id is itself the
    // first case and would hide the others. In "header line" the doubled backslashes leave JSON
    // escapes, which the parser turns into a real line break inside the value.
    const std::pair<const char*, Make> cases[] = {
        { "unknown block", [&](const std::string&) { return "[" + element("bm90LWEtYmxvY2s=", "https:", "B") + "]"; } },
        { "cleartext", [&](const std::string& id) { return "[" + element(id, "http:", "B") + "]"; } },
        { "header line", [&](const std::string& id) { return "[" + element(id, "https:", "B\\r\\nX-Evil: 1") + "]"; } },
        { "block twice", [&](const std::string& id)
          { return "[" + element(id, "https:", "B") + "," + element(id, "https:", "B") + "]"; } },
        { "not a list", [&](const std::string&) { return std::string(R"({"a":1})"); } },
    };
    for (const auto& [name, make] : cases)
    {
        boxApp->boxes.clear();
        const auto file = makeFile("h.bin", 1000);
        auto& controller = controllerWithFile(file);
        uploadFromMenu(controller);
        // The block's id is not known until the request has been logged, so the false answer can
        // be built only after this wait.
        ASSERT_TRUE(waitForAction("blobcredentials")) << name;
        Poco::JSON::Parser parser;
        const auto list =
            parser.parse(apiRequests("blobcredentials").back().at("blocklist")).extract<Poco::JSON::Array::Ptr>();
        // This answer overtakes the real one, which the peer holds back for 4000 ms.
        post(controller, BrowserController::BLOBCREDENTIALS, 100, 1,
             make(list->getObject(0)->getValue<std::string>("id")));

        ASSERT_TRUE(waitForBox()) << name;
        EXPECT_EQ(boxApp->boxes[0].title, "Acme") << name;
        EXPECT_TRUE(boxApp->boxes[0].message.startsWith("The upload was refused")) << name;
        runLoopFor(200);
        EXPECT_TRUE(puts().empty()) << name;
        EXPECT_TRUE(apiRequests("addfile").empty()) << name;
        peer->reset();
        // The reset has dropped the slow answer along with the log, so it is loaded again for the
        // next case.
        peer->loadScenario(R"({"api":{"blobcredentials":{"fault":"slow","delayms":4000}}})");
    }
}

// Three uploads that must end in a box before credentials are asked for or a byte is sent. Each
// gets past the name dialog, so the checks have to come after its answer.
TEST_F(FilesTest, UnusableFilesAndStoresAreToldNotSent)
{
    // A file deleted between the chooser and the name dialog's answer.
    {
        const auto file = makeFile("gone.txt", 10);
        auto& controller = controllerWithFile(file);
        controller.files().filesCommand(22);
        // The order matters: the file exists when it is chosen and is gone when the name is
        // accepted, so a check made only at choosing time would miss it.
        file.deleteFile();
        answerDialog(controller);
        ASSERT_TRUE(waitForBox());
        EXPECT_EQ(boxApp->boxes[0].message, "Cannot read the file gone.txt");
    }
    // More than one PUT can carry.
    {
        boxApp->boxes.clear();
        const auto file = root.getChildFile("huge.bin");
        ASSERT_TRUE(file.create());
        // Truncating upwards sets the length without writing data, so a file one byte over the
        // limit costs next to no time or disk space.
        ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), Uploader::maxBodyBytes + 1), 0);
        auto& controller = controllerWithFile(file);
        uploadFromMenu(controller);
        ASSERT_TRUE(waitForBox());
        EXPECT_TRUE(boxApp->boxes[0].message.startsWith("huge.bin is too large to upload")) << boxApp->boxes[0].message;
    }
    // A store that takes no uploads.
    {
        configure("local");
        auto& controller = controllerWithFile(makeFile("l.txt", 10));
        uploadFromMenu(controller);
        ASSERT_TRUE(waitForBox());
        EXPECT_EQ(boxApp->boxes[0].title, "Acme");
        EXPECT_FALSE(controller.getMainComponent()->isProgressBarShown());
    }
    // Gives a request that was wrongly started time to reach the peer before its log is read.
    runLoopFor(300);
    EXPECT_TRUE(apiRequests("s3credentials").empty());
    EXPECT_TRUE(puts().empty());
}

// Leaving while PUTs are in flight must drop the blocks, take down the bar and say nothing, since
// the user chose to go.
TEST_F(FilesTest, LeavingTheSessionMidUploadStopsIt)
{
    configure("blob");
    // The delay keeps the PUTs unanswered long enough for the exit message to arrive in the middle
    // of the upload.
    peer->loadScenario(R"({"storage":{"fault":"slow","delayms":1500}})");
    const auto file = makeFile("mid.bin", 9 * 1024 * 1024);
    auto& controller = controllerWithFile(file);
    uploadFromMenu(controller);
    ASSERT_TRUE(runLoopUntil([&] { return !puts().empty(); }, 10000));
    controller.postMessage(new VQMessage(BrowserController::EXITEDSESSION, 0, 0, nullptr, nullptr));
    // Longer than the storage's 1500 ms, so the late answers do come in and have to be ignored,
    // not counted towards a finished file.
    runLoopFor(2500);
    EXPECT_TRUE(apiRequests("addfile").empty());
    EXPECT_EQ(controller.files().uploads().blocks, nullptr);
    EXPECT_FALSE(controller.getMainComponent()->isProgressBarShown());
    EXPECT_TRUE(boxApp->boxes.empty());

    // The next upload is counted on its own.
    peer->reset();
    configure("blob");
    // The same controller is used again, so a block count or a stopped state left over from the
    // first upload would show here. The 9 MiB file again needs exactly three PUTs.
    uploadFromMenu(controller);
    ASSERT_TRUE(waitForAction("addfile", 20000));
    EXPECT_EQ(puts().size(), 3u);
}

// The limit applies to the whole path in the private temporary folder, not to the name alone: 260
// characters pass and 261 do not.
TEST_F(FilesTest, NameLengthIsTestedOnTheTemporaryPath)
{
    const auto folder = platform::privateTempFolder().getFullPathName();
    for (const int length : { 260, 261 })
    {
        boxApp->boxes.clear();
        auto& controller = controllerWithFile(makeFile("n.txt", 10));
        controller.files().filesCommand(22);
        // The 1 stands for the slash between folder and name. With a folder path of 40 characters,
        // the names would be 219 and 220 long.
        const auto name = String::repeatedString("a", length - folder.length() - 1);
        answerDialog(controller, &name);
        // Either outcome ends the wait, and its result is not tested here because the branches
        // below say which one was right.
        runLoopUntil([&] { return !boxApp->boxes.empty() || controller.getMainComponent()->isProgressBarShown(); },
                     3000);
        if (length == 260)
            EXPECT_TRUE(controller.getMainComponent()->isProgressBarShown());
        else
        {
            ASSERT_EQ(boxApp->boxes.size(), 1u);
            EXPECT_EQ(boxApp->boxes[0].title, "File name is too long!");
            EXPECT_EQ(boxApp->boxes[0].message, folder + "/" + name);
            // Asked again, with the cleaned name.
            ASSERT_TRUE(runLoopUntil([&] { return controller.files().getTextEntryWindow() != nullptr; }, 2000));
        }
    }
}

// The option chooses the type: 1 for docx, 2 for xlsx, 3 for pptx. The typed name is cleaned and
// gets the extension unless it already ends in it.
TEST_F(FilesTest, OfficeDocumentsAreCreatedAndOpened)
{
    struct Case
    {
        int option;
        const char* typed;
        const char* fileName;
    };
    // The test for an existing extension minds case, so "Budget.XLSX" gains a second one. "Q3
    // plan" shows the cleaning and the added extension together.
    const Case cases[] = {
        { 1, "Minutes", "Minutes.docx" },
        { 2, "Budget.xlsx", "Budget.xlsx" },
        { 2, "Budget.XLSX", "Budget.XLSX.xlsx" },
        { 3, "Q3 plan", "Q3_plan.pptx" },
    };
    auto& controller = makeController();
    for (const auto& c : cases)
    {
        peer->reset();
        post(controller, BrowserController::NEWFILENAME, 0, c.option, c.typed);
        // The controller is shared, so the last case's address is still there at first. Waiting
        // for this case's file name avoids taking the old address for the new one.
        ASSERT_TRUE(runLoopUntil([&] { return browserOf(controller).lastAddress.contains(c.fileName); }, 5000))
            << c.typed;
        EXPECT_EQ(apiRequests("createofficefile")[0].at("filename"), c.fileName);
        EXPECT_EQ(browserOf(controller).lastAddress, String(peer->httpsUrl()) + "/edit?file=" + c.fileName);
        EXPECT_TRUE(controller.files().getDocumentMode().isEmpty());
    }

    // A blank name is refused and the dialog comes back; nothing is created.
    peer->reset();
    // The single character lies outside ASCII, so cleaning leaves nothing and the name counts as
    // blank although something was typed.
    post(controller, BrowserController::NEWFILENAME, 0, 1, String::fromUTF8("\xe6\x97\xa5"));
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(boxApp->boxes[0].title, "Please enter a filename!");
    EXPECT_EQ(boxApp->boxes[0].message, "(blank) is not a valid filename");
    ASSERT_TRUE(runLoopUntil([&] { return controller.files().getTextEntryWindow() != nullptr; }, 2000));
    EXPECT_EQ(controller.files().getTextEntryWindow()->getName(), "Create a new office file");
    runLoopFor(200);
    EXPECT_TRUE(apiRequests("createofficefile").empty());
}

// The address the session API answers with is opened only when it is a web page's.
TEST_F(FilesTest, TheAnsweredDocumentOpensOnlyAtAWebAddress)
{
    struct Case
    {
        std::string href;
        bool opened;
    };
    // An address counts as a web page's when it starts with http or https followed by two slashes,
    // in upper or lower case. "https:/one-slash" has the right scheme and still fails.
    const Case cases[] = {
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "tvsk://localhost/edit", false },
        { "https:/one-slash", false },
        { "HTTPS://localhost/edit?file=A.docx", true },
        { "http://localhost/edit?file=B.docx", true },
    };
    auto& controller = makeController();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.href);
        peer->reset();
        peer->loadScenario(R"({"api":{"createofficefile":{"body":"{\"href\":\")" + c.href + R"(\"}"}}})");
        // One controller serves the whole table, so navigations are compared with the count before
        // this case, not with zero.
        const int before = browserOf(controller).navigations;
        post(controller, BrowserController::NEWFILENAME, 0, 1, "Doc");
        // The answer ends the document road whatever its address.
        ASSERT_TRUE(runLoopUntil(
            [&] { return !apiRequests("createofficefile").empty() && controller.files().getDocumentMode().isEmpty(); },
            5000));
        // A navigation could still follow after the mode has been cleared, so the loop runs on
        // before the count is read.
        runLoopFor(300);
        EXPECT_EQ(browserOf(controller).navigations, before + (c.opened ? 1 : 0));
        if (c.opened)
        {
            EXPECT_EQ(browserOf(controller).lastAddress, String(c.href));
        }
    }
}

// Command 37 runs the upload first and loads the document afterwards, unlike the plain upload of
// command 22, which leaves the page alone.
TEST_F(FilesTest, OpenedDocumentIsUploadedThenLoaded)
{
    const auto file = makeFile("notes.docx", 2000);
    auto& controller = controllerWithFile(file);
    controller.files().filesCommand(37);
    auto* window = dynamic_cast<DialogWindow*>(controller.files().getTextEntryWindow());
    ASSERT_NE(window, nullptr);
    auto* dialog = dynamic_cast<GenericDialogComponent*>(window->getContentComponent());
    EXPECT_EQ(dialog->getOption(0).getButtonText(), "Make this Read-Only");
    // Ticked without a notification, so the option is simply set when the dialog is answered.
    dialog->getOption(0).setToggleState(true, dontSendNotification);
    answerDialog(controller);
    // An empty mode alone could also mean that nothing has begun, so a navigation is asked for as
    // well.
    ASSERT_TRUE(runLoopUntil(
        [&] { return controller.files().getDocumentMode().isEmpty() && browserOf(controller).navigations > 0; },
        10000));
    EXPECT_TRUE(browserOf(controller).lastAddress.startsWith(String(peer->httpsUrl()) + "/files?file="));
    EXPECT_TRUE(boxApp->boxes.empty());
}

TEST_F(FilesTest, ScreenshotIsWrittenAsPngAndUploadedInASession)
{
    // Two halves in different colours, so a picture that was mirrored, cropped or filled with one
    // colour would fail the pixel checks.
    Image picture(Image::ARGB, 40, 30, true);
    picture.clear({ 0, 0, 20, 30 }, Colours::red);
    picture.clear({ 20, 0, 20, 30 }, Colour(0xff102030));
    const auto png = platform::privateTempFolder().getChildFile("shot.png");
    // A file left by an earlier run would satisfy the wait below before anything had been written.
    png.deleteFile();

    auto& controller = makeController();
    // The picture has to be in place before the name arrives, because the message carries only the
    // name. The 0 passed as the option marks it as a screenshot and not an office document.
    controller.files().setScreenshot(picture);
    post(controller, BrowserController::NEWFILENAME, 0, 0, "shot");
    ASSERT_TRUE(runLoopUntil([&] { return png.existsAsFile(); }, 3000));
    const auto read = ImageFileFormat::loadFrom(png);
    ASSERT_EQ(read.getWidth(), 40);
    // PNG loses nothing, so the colours can be compared exactly. The point (5, 5) lies in the left
    // half and (35, 25) in the right.
    EXPECT_EQ(read.getPixelAt(5, 5), Colours::red);
    EXPECT_EQ(read.getPixelAt(35, 25), Colour(0xff102030));
    // Outside a session the picture stays here.
    runLoopFor(300);
    EXPECT_TRUE(apiRequests("s3credentials").empty());

    // Joining the session is what changes; the same message then goes on from the written file to
    // the upload.
    ASSERT_TRUE(joinAs(controller, "ann"));
    post(controller, BrowserController::NEWFILENAME, 0, 0, "shot");
    ASSERT_TRUE(waitForAction("addfile"));
    EXPECT_EQ(peer->stored("/storage/s3/shot.png"), contentOf(png));
}

TEST_F(FilesTest, ScreenshotCommandsAskForANameForThePagePicture)
{
    auto& controller = makeController();
    auto* main = controller.getMainComponent();
    // A component with no area has no picture to take, so the page is given a size first.
    main->setSize(300, 200);
    for (const int command : { 23, 24 })
    {
        // Emptying the stored picture makes the later isValid check prove that this command took a
        // new one.
        controller.files().setScreenshot(Image());
        // The last command's dialog has gone.
        ASSERT_TRUE(runLoopUntil([&] { return controller.files().getTextEntryWindow() == nullptr; }, 2000));
        controller.files().filesCommand(command);
        ASSERT_TRUE(runLoopUntil([&] { return controller.files().getTextEntryWindow() != nullptr; }, 3000)) << command;
        EXPECT_EQ(controller.files().getTextEntryWindow()->getName(), "Name of screenshot");
        EXPECT_TRUE(controller.files().getScreenshot().isValid());
        // Dismisses the dialog without a name. The callback arrives through the message loop,
        // hence the short run after it.
        ModalComponentManager::getInstance()->cancelAllModalComponents();
        runLoopFor(50);
    }
}

TEST_F(FilesTest, TheDesktopScreenshotHoldsTheWholeScreensPixels)
{
    // The test puts a window on the screen and reads the whole screen back, so it passes without
    // checking anything when it is not on a private display.
    if (!tavesk::test::runsOnPrivateDisplay())
        return;
    tavesk::test::TestWindows windows;
    ASSERT_NE(windows.display, nullptr);
    const uint32 colours[4] = { 0xff0000, 0x00ff00, 0x0000ff, 0xffff00 };
    // The pattern is 80 by 60 at (400, 300), so its quadrants meet at (440, 330). Each probe below
    // lies well inside one of them, away from the edges.
    windows.quadrants({ 400, 300, 80, 60 }, colours);
    const int screenWidth = DisplayWidth(windows.display, 0), screenHeight = DisplayHeight(windows.display, 0);

    auto& controller = makeController();
    // Set so that a picture of the page, 300 by 200, would differ in size from one of the screen.
    controller.getMainComponent()->setSize(300, 200);
    controller.postMessage(new VQMessage(BrowserController::CAPTURESCREEN, 0, 0, nullptr, nullptr));
    ASSERT_TRUE(runLoopUntil([&] { return controller.files().getTextEntryWindow() != nullptr; }, 3000));
    const auto shot = controller.files().getScreenshot();
    ASSERT_TRUE(shot.isValid());
    // The screen, not the page: its size, and the pattern where it lies on it.
    EXPECT_EQ(shot.getWidth(), screenWidth);
    EXPECT_EQ(shot.getHeight(), screenHeight);
    // The colours are those of the pattern with full alpha added, since the shot must be opaque.
    const std::pair<Point<int>, uint32> probes[] = { { { 410, 310 }, 0xffff0000 },
                                                     { { 470, 310 }, 0xff00ff00 },
                                                     { { 410, 350 }, 0xff0000ff },
                                                     { { 470, 350 }, 0xffffff00 } };
    for (const auto& [at, argb] : probes)
        EXPECT_EQ(shot.getPixelAt(at.x, at.y).getARGB(), argb) << at.toString();
    ModalComponentManager::getInstance()->cancelAllModalComponents();
    runLoopFor(50);
}

TEST_F(FilesTest, FilesCommandCompletesTheFilesAddress)
{
    auto& controller = makeController();
    controller.files().filesCommand(21);
    ASSERT_TRUE(runLoopUntil([&] { return browserOf(controller).navigations > 0; }, 2000));
    EXPECT_EQ(browserOf(controller).lastAddress, site() + "/files");

    // The configuration is replaced after the controller was made, so the second command passes
    // only if the address is looked up at each call and not kept from the start.
    boxApp->replaceConfiguration(std::make_shared<const Configuration>(R"({"fqdn":")" + site() + R"(","sessionfiles":")"
                                                                       + site() + R"(/my/files"})"));
    controller.files().filesCommand(21);
    ASSERT_TRUE(runLoopUntil([&] { return browserOf(controller).navigations > 1; }, 2000));
    EXPECT_EQ(browserOf(controller).lastAddress, site() + "/my/files");
}

// One message id reports progress, completion and failure. Progress and failure both come with a
// second number of 0, and the status text, "200" or "canceled", sets them apart.
TEST_F(FilesTest, FinishedDownloadsAreShownFailuresTold)
{
    auto& controller = makeController();
    auto* main = controller.getMainComponent();
    // A page's download shows its own progress, also after a page load hid the bar.
    for (const auto percent : { 40, 60 })
    {
        // Hidden before each report, so the bar must be shown again by the progress itself.
        main->showProgressBar(false);
        controller.postMessage(new VQMessage(BrowserController::DOWNLOADFINISHED, percent, 0,
                                             std::make_unique<String>("200"), std::make_unique<String>()));
        ASSERT_TRUE(runLoopUntil([&] { return main->getProgress() == percent / 100.0; }, 2000));
        EXPECT_TRUE(main->isProgressBarShown()) << percent;
    }

    const auto saved = makeFile("paper.pdf", 10);
    {
        // Showing the file's folder starts no program here.
        TemporaryFile emptyFolder;
        emptyFolder.getFile().createDirectory();
        // With PATH pointing at an empty folder no program can be found by name. The wait sits in
        // the same scope because the message is handled inside the loop, and by then PATH must not
        // have been restored.
        tavesk::test::ScopedEnvironment noPrograms("PATH", emptyFolder.getFile().getFullPathName().toRawUTF8());
        controller.postMessage(new VQMessage(BrowserController::DOWNLOADFINISHED, 100, 1,
                                             std::make_unique<String>("200"),
                                             std::make_unique<String>(saved.getFullPathName())));
        ASSERT_TRUE(runLoopUntil([&] { return !main->isProgressBarShown(); }, 2000));
        emptyFolder.getFile().deleteRecursively();
    }
    EXPECT_EQ(controller.parts().bubble.getText(), "paper.pdf has been downloaded.");
    // The page view and the session stay as they were.
    EXPECT_EQ(browserOf(controller).navigations, 0);

    controller.postMessage(new VQMessage(BrowserController::DOWNLOADFINISHED, 0, 0,
                                         std::make_unique<String>("canceled"), std::make_unique<String>()));
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(boxApp->boxes[0].title, "Download failed!");
    EXPECT_EQ(boxApp->boxes[0].message, "Downloader reported error: canceled");
}

namespace
{
// The session as the files see it: what they asked of it, and the messages they posted, handed
// back to them as the controller hands them on.
struct FilesSession : SessionFiles::Host, MessageListener
{
    // The fixed answers describe a user outside a session who is not drawing. What the cases vary
    // comes from the fields at the end.
    String getUserId() const override { return "ann"; }
    String getCookies() const override { return {}; }
    bool isInSession() const override { return false; }
    bool isDrawing() const override { return false; }
    bool isStandby() const override { return standby; }
    String getStandbyWindowName() const override { return standbyWindow; }
    void leaveStandby() override { calls.add("leave standby"); }
    bool isFollowing() const override { return following; }
    // Kept as state and not logged, because the document test compares the final value apart from
    // the list of calls.
    void setFollowing(bool on) override { following = on; }
    String getCurrentUrl() const override { return "https://site.test/current"; }
    String getLastDocumentUrl() const override { return lastDocument; }
    void goToUrl(const String& address) override { calls.add("go to " + address); }
    void showNotice(Component*, const String& text) override { calls.add("notice " + text); }
    void setStatusBits(int set, int clear) override { calls.add("status +" + String(set) + " -" + String(clear)); }
    void setPointersOnSamePage(bool onSamePage) override
    {
        calls.add(onSamePage ? "pointers on this page" : "pointers elsewhere");
    }
    void handleMessage(const Message& message) override
    {
        // Messages posted by the files come back here and go to the same handler that the
        // controller would use. The null test covers the time before files has been set.
        if (auto* posted = dynamic_cast<const VQMessage*>(&message); posted != nullptr && files != nullptr)
            files->handleFileMessage(*posted);
    }

    // Not owned, and set after construction: SessionFiles needs this object as its host, so the
    // pointer back can only follow.
    SessionFiles* files = nullptr;
    bool standby = false, following = false;
    String standbyWindow, lastDocument;
    StringArray calls;
};
} // namespace

// The session's document: the files page, the document the session moved to, and standby's
// office document, each asked of the session that owns the files.
TEST_F(FilesTest, TheDocumentRoadAsksTheSessionToFollow)
{
    const auto edit = boxApp->configuration()->getString("SESSIONEDIT");
    struct Case
    {
        const char* name;
        bool standby, following;
        const char* standbyWindow;
        const char* lastDocument;
        std::function<void(SessionFiles&)> act;
        StringArray calls;
        bool followingAfter;
    };
    // Hides the helper of the same name above. This one returns an action that calls the handler
    // directly, so no queue lies between the message and its first effect.
    const auto post = [](int id, int param1) {
        return [id, param1](SessionFiles& files)
        { files.handleFileMessage(VQMessage(id, param1, 0, nullptr, nullptr)); };
    };
    // Command 35 goes both ways, depending on the standby flag: when on, it clears status bit 512
    // and then leaves standby; when off, it opens the window's document, sets the bit and starts
    // to follow. SHOWFILESPAGE with 0 prefers the last document and falls back to the files page
    // if there is none.
    const Case cases[] = {
        { "files page loaded",
          false,
          false,
          "",
          "",
          post(BrowserController::SHOWFILESPAGE, 1),
          { "go to https://site.test/current" },
          true },
        { "back to the last document",
          false,
          false,
          "",
          "https://site.test/last",
          post(BrowserController::SHOWFILESPAGE, 0),
          { "go to https://site.test/last", "pointers on this page" },
          false },
        { "no document: the files page",
          false,
          false,
          "",
          "",
          post(BrowserController::SHOWFILESPAGE, 0),
          { "go to " + site() + "/files" },
          false },
        { "moved while not following",
          false,
          false,
          "",
          "https://site.test/last",
          post(BrowserController::DOCUMENTCOBROWSED, 0),
          { "leave standby", "go to https://site.test/last", "pointers elsewhere" },
          false },
        { "standby ends",
          true,
          false,
          "w1",
          "",
          [](SessionFiles& files) { files.filesCommand(35); },
          { "status +0 -512", "leave standby" },
          false },
        { "standby's document opens",
          false,
          false,
          "w1",
          "",
          [](SessionFiles& files) { files.filesCommand(35); },
          { "go to " + edit + "w1", "status +512 -0" },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& services = tavesk::test::RunningAppServices::instance();
        MainComponent main(nullptr, &services);
        // Made anew for each case, so the list of calls starts empty and no following flag carries
        // over.
        FilesSession session;
        session.standby = c.standby;
        session.following = c.following;
        session.standbyWindow = c.standbyWindow;
        session.lastDocument = c.lastDocument;
        // The session is passed twice because it plays two parts: the host that is asked and the
        // listener that receives the posted messages.
        SessionFiles files(main, services, session, session);
        session.files = &files;
        c.act(files);
        // Lets messages that the action posted come back through handleMessage, so that the calls
        // they cause are on the list too.
        runLoopFor(50);
        // Comparing the whole list checks the order as well, and an extra call fails just as a
        // missing one does.
        EXPECT_EQ(session.calls, c.calls);
        EXPECT_EQ(session.following, c.followingAfter);
    }
}
