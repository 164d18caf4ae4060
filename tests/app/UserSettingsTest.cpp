/*
 * Checks how the program reads, keeps and writes its settings: the user's XML file, the all-users
 * file that fills in absent keys, and files that are refused and set aside. A typical test puts
 * files on disk, opens the app, reads or changes values through it, closes it and then looks at
 * the file with readEntries(), which parses the XML without the app's help. Files have to be in
 * place before openApp(), because the start is when they are read or moved aside. What is expected
 * on disk is mostly checked after closeApp(), when no save can be pending any more.
 */
#include "app/AppFixture.h"
#include "support/MessageLoop.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::AppTest;
using tavesk::test::runLoopUntil;
using tavesk::test::ScopedEnvironment;

namespace
{
// The file's entries as name -> (val attribute, or the child element's XML when there is one).
StringPairArray readEntries(const File& file)
{
    // Passing false makes the keys case-sensitive. Looking up a missing key gives an empty string,
    // the same as an entry with an empty value, so a test that has to tell them apart must ask
    // getAllKeys().
    StringPairArray entries(false);
    auto doc = parseXML(file);

    if (doc == nullptr || !doc->hasTagName("PROPERTIES"))
    {
        // Marks the test as failed but lets it go on with no entries, since a function that
        // returns a value cannot use the ASSERT macros.
        ADD_FAILURE() << file.getFullPathName() << " is not a settings file";
        return entries;
    }

    for (auto* value : doc->getChildWithTagNameIterator("VALUE"))
    {
        auto* child = value->getFirstChildElement();
        entries.set(value->getStringAttribute("name"),
                    child != nullptr ? child->toString(XmlElement::TextFormat().singleLine().withoutHeader())
                                     : value->getStringAttribute("val"));
    }

    return entries;
}

// Makes the folder first, as a test may write here before the app has ever run. A failed assertion
// returns from this helper only; the test itself continues.
void writeSettingsFile(const File& file, const String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(text));
}
} // namespace

TEST_F(AppTest, FirstRunReadsEveryKeyAsAbsentAndWritesNothing)
{
    auto& app = openApp();

    struct Case
    {
        const char* key;
        int defaultValue;
        int expected;
    };
    // The defaults differ, 0, 1 and -1, so a reader that answered 0 for every absent key would
    // fail.
    for (const auto& c : { Case { "positions", 0, 0 }, Case { "runonce", 0, 0 }, Case { "showmenu", 1, 1 },
                           Case { "docsviewer", -1, -1 }, Case { "camera", 0, 0 }, Case { "x", 0, 0 } })
        EXPECT_EQ(app.getIntSetting(c.key, c.defaultValue), c.expected) << c.key;

    EXPECT_EQ(app.getSetting("subdomain"), "");
    EXPECT_EQ(app.getXmlSetting("audiodevice"), nullptr);

    // The second argument is the value taken for the absent "prompts" key. With 1 the hints count
    // as on, and their own absent switches must not turn them off.
    for (int id : { 8192, 8193, 8194, 8195, 8196, -8192 })
        EXPECT_TRUE(app.shouldShowHint(id, 1)) << id;

    // The file is looked for after closing, so that a save put off until the end would be noticed
    // too.
    closeApp();
    EXPECT_FALSE(userFile().exists()) << "nothing was set, so nothing should be written";
}

// The three values set first show three outcomes: subdomain is replaced by its default, x is
// emptied, and hint8193 keeps its 0 because a reset does not touch the hint switches.
TEST_F(AppTest, ResetWritesTheDefaultsAtOnceAsPropertiesXml)
{
    auto& app = openApp();
    app.setSetting("subdomain", "acme");
    app.setSetting("x", 140);
    app.setSetting("hint8193", 0);

    app.resetPreferences();

    // Written already: no waiting for the framework's delayed save.
    const auto entries = readEntries(userFile());
    // The comparison includes the order. Keys that were already there keep their places, even x,
    // whose value changes, and the reset adds the others behind them.
    EXPECT_EQ(entries.getAllKeys(), StringArray({ "subdomain", "x", "hint8193", "showmenu", "prompts", "positions",
                                                  "docsviewer", "version", "y" }));

    struct Case
    {
        const char* key;
        String value;
    };
    for (const auto& c :
         { Case { "subdomain", "tavesk" }, Case { "showmenu", "1" }, Case { "prompts", "1" }, Case { "positions", "1" },
           Case { "docsviewer", "1" }, Case { "version", app.getApplicationVersion() }, Case { "x", "" },
           Case { "y", "" }, Case { "hint8193", "0" } })
        EXPECT_EQ(entries[c.key], c.value) << c.key;

    // The key exists, so the default 7 is not used, although its text is empty.
    EXPECT_EQ(app.getIntSetting("x", 7), 0) << "an empty text reads as 0";
    EXPECT_EQ(app.getIntSetting("y", 7), 0);

    // The write went through a temporary file that was renamed over the old one.
    EXPECT_EQ(userFile().getParentDirectory().getNumberOfChildFiles(File::findFilesAndDirectories), 1);
}

TEST_F(AppTest, ValuesOfEveryKindSurviveARestart)
{
    auto& app = openApp();
    XmlElement audio("DEVICESETUP");
    audio.setAttribute("deviceType", "ALSA");
    // The ampersand and the quotes have to be escaped in the file and come back unchanged.
    audio.setAttribute("audioOutputDeviceName", "Speakers & \"Phones\"");

    app.setSetting("subdomain", "acme");
    app.setSetting("camera", 2);
    app.setSetting("camwinmagnify", "1.5");
    app.setSetting("experimental", "abc");
    // The file is parsed while the app is still open, so this value must reach the disk without
    // waiting for the close.
    app.setXmlSetting("audiodevice", &audio);

    // The XML value is stored as the child element of its entry, not as escaped text.
    auto doc = parseXML(userFile());
    ASSERT_NE(doc, nullptr);
    auto* entry = doc->getChildByAttribute("name", "audiodevice");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->getChildByName("DEVICESETUP"), nullptr);
    EXPECT_FALSE(entry->hasAttribute("val"));

    // Opening again stands for the restart, which is why the first app is not used below this
    // line.
    auto& reopened = openApp();
    EXPECT_EQ(reopened.getSetting("subdomain"), "acme");
    EXPECT_EQ(reopened.getIntSetting("camera", 0), 2);
    EXPECT_EQ(reopened.getSetting("camwinmagnify"), "1.5");
    EXPECT_EQ(reopened.getIntSetting("experimental", 1), 0) << "a text that is not a number reads as 0";

    auto restored = reopened.getXmlSetting("audiodevice");
    ASSERT_NE(restored, nullptr);
    // With false the order of the attributes has to match as well.
    EXPECT_TRUE(restored->isEquivalentTo(&audio, false));
}

// Keys are looked up in the user's file first and then in the all-users file. Here showmenu is in
// both, 1 against 0, and the user's 1 is returned, while subdomain and hint8193 come from the
// shared file.
TEST_F(AppTest, AllUsersFileFillsAbsentKeysAndIsNeverWritten)
{
    writeSettingsFile(allUsersFile(), "<?xml version=\"1.0\"?>\n<PROPERTIES>"
                                      "<VALUE name=\"subdomain\" val=\"acme\"/><VALUE name=\"hint8193\" val=\"0\"/>"
                                      "<VALUE name=\"showmenu\" val=\"0\"/></PROPERTIES>\n");
    writeSettingsFile(userFile(), "<PROPERTIES><VALUE name=\"showmenu\" val=\"1\"/></PROPERTIES>");
    // Kept for a comparison of the whole text after a change and a reset, both of which must go to
    // the user's file.
    const auto allUsersText = allUsersFile().loadFileAsString();

    auto& app = openApp();
    EXPECT_EQ(app.getSetting("subdomain"), "acme");
    EXPECT_FALSE(app.shouldShowHint(8193, 1));
    EXPECT_EQ(app.getIntSetting("showmenu", 0), 1) << "the user's own value wins";

    app.setSetting("subdomain", "other");
    app.resetPreferences();
    closeApp();

    EXPECT_EQ(allUsersFile().loadFileAsString(), allUsersText);
    EXPECT_EQ(readEntries(userFile())["subdomain"], "tavesk");
}

// Elements nested so deep that a recursive reader runs out of stack.
String deeplyNested(int depth)
{
    // The tags are balanced, depth 2 giving <a><a></a></a> inside the root, so the nesting alone
    // is the reason to refuse the file.
    return "<PROPERTIES>" + String::repeatedString("<a>", depth) + String::repeatedString("</a>", depth)
           + "</PROPERTIES>";
}

// Entries enough that a reader searching its keys one by one for each takes minutes.
String manyEntries(int count)
{
    // The names k0, k1 and so on are all different, so none of the entries replaces another. The
    // caller asks for one more than the limit.
    String text("<PROPERTIES>");
    for (int i = 0; i < count; ++i)
        text << "<VALUE name=\"k" << i << "\" val=\"1\"/>";
    return text + "</PROPERTIES>";
}

// Whatever is wrong with the file, the start must neither hang nor crash nor lose its content: the
// file is renamed, the settings begin empty and the next change creates a new file.
TEST_F(AppTest, UnreadableFileIsKeptAsideAndTheProgramStartsFromDefaults)
{
    // Among the cases are a cut-off entry, an empty file, and one whose blanks alone fill
    // maxFileBytes, so that the 25 characters of the two root tags take it over the limit.
    for (const String& corrupt :
         { String("not a settings file"), String("<PROPERTIES><VALUE name=\"subdomain\" val=\"acme\""), String(),
           deeplyNested(200000), manyEntries(UserSettingsFiles::maxEntries + 1),
           // The same nesting as a value's escaped text, which only the framework's save reads.
           "<PROPERTIES><VALUE name=\"audiodevice\" val=\"" + String::repeatedString("&lt;a&gt;", 200000)
               + "\"/></PROPERTIES>",
           "<PROPERTIES>" + String::repeatedString(" ", (int) UserSettingsFiles::maxFileBytes) + "</PROPERTIES>",
           // The framework's reader steps back over an instruction to read the text after it, for
           // ever; a document type may have it read a device for an entity.
           String("<PROPERTIES><?\?>V"),
           String("<PROPERTIES><VALUE name=\"a\" val=\"&lt;A&gt;&lt;?x?&gt; V\"/></PROPERTIES>"),
           String(
               "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\"><PROPERTIES><VALUE name=\"a\" val=\"&e;\"/></PROPERTIES>") })
    {
        // Some of the texts are huge, so a failure message shows just the first 40 characters.
        SCOPED_TRACE(corrupt.substring(0, 40).quoted().toStdString());
        // Removes what the previous case set aside. A leftover Tavesk.prefs.bad.1 would push this
        // case's file to another name.
        userFile().getParentDirectory().deleteRecursively();
        writeSettingsFile(userFile(), corrupt);
        // An older unreadable file already kept aside must survive too.
        writeSettingsFile(userFile().getSiblingFile("Tavesk.prefs.bad"), "older");

        auto& app = openApp();
        // Nothing is salvaged from a refused file: the cut-off case does contain "acme", yet the
        // value reads as empty.
        EXPECT_EQ(app.getSetting("subdomain"), "");
        app.setSetting("subdomain", "fresh");
        closeApp();

        // The plain .bad name is taken by the older file, so this one gets the number 1, with its
        // text unchanged.
        EXPECT_EQ(userFile().getSiblingFile("Tavesk.prefs.bad.1").loadFileAsString(), corrupt);
        EXPECT_EQ(userFile().getSiblingFile("Tavesk.prefs.bad").loadFileAsString(), "older");
        EXPECT_EQ(readEntries(userFile())["subdomain"], "fresh");
    }
}

TEST_F(AppTest, OnlyRegularFilesOfThisUserAreRead)
{
    // A FIFO would block the start until somebody wrote to it.
    ASSERT_TRUE(userFile().getParentDirectory().createDirectory());
    // The pipe belongs to this user and has ordinary permissions, so its type is the one reason to
    // refuse it.
    ASSERT_EQ(::mkfifo(userFile().getFullPathName().toRawUTF8(), 0600), 0);
    // Saving the new value has to put a regular file where the pipe was.
    openApp().setSetting("subdomain", "fresh");
    closeApp();
    EXPECT_TRUE(userFile().getSiblingFile("Tavesk.prefs.bad").exists());
    EXPECT_EQ(readEntries(userFile())["subdomain"], "fresh");

    // A link into another user's files is not followed.
    if (::geteuid() == 0)
    {
        // Giving a file to another user takes root, hence the condition around this part. The
        // folder is emptied first so that the .bad name is free again.
        userFile().getParentDirectory().deleteRecursively();
        const auto foreign = root.getChildFile("foreign.prefs");
        writeSettingsFile(foreign, "<PROPERTIES><VALUE name=\"subdomain\" val=\"theirs\"/></PROPERTIES>");
        ASSERT_EQ(::chown(foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        ASSERT_TRUE(userFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(foreign.createSymbolicLink(userFile(), true));
        EXPECT_EQ(openApp().getSetting("subdomain"), "");
        closeApp();
        // The link itself was moved aside, not the file it points to.
        EXPECT_TRUE(userFile().getSiblingFile("Tavesk.prefs.bad").isSymbolicLink());
    }
}

TEST_F(AppTest, BinaryFilesAndBrokenUtf8AreSetAside)
{
    // The framework's binary form (read first, unchecked) and XML holding a truncated sequence.
    const std::string cases[] = { std::string("PROP\x01\0\0\0\x02\0\0\0a\0\xF8", 15),
                                  "<PROPERTIES><VALUE name=\"a\" val=\"x\xE2\x82\"/></PROPERTIES>" };
    // The first case states its length, 15, because a plain C string would end at its first zero
    // byte. In the second, \xE2 begins a three-byte character whose last byte is missing.
    for (const auto& bytes : cases)
    {
        userFile().getParentDirectory().deleteRecursively();
        ASSERT_TRUE(userFile().getParentDirectory().createDirectory());
        // Written as raw bytes, since going through a String could change the very sequences under
        // test.
        ASSERT_TRUE(userFile().replaceWithData(bytes.data(), bytes.size()));
        EXPECT_EQ(openApp().getSetting("a"), "");
        closeApp();
        EXPECT_TRUE(userFile().getSiblingFile("Tavesk.prefs.bad").existsAsFile());
    }
}

// The counterpart to the refusals: a check of the nesting must not mistake the "/>" inside an
// attribute or the unclosed tags inside a comment for real elements. If it did, this valid file
// would be set aside.
TEST_F(AppTest, ValuesStoredAsXmlNestingAFewLevelsAreRead)
{
    writeSettingsFile(userFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<PROPERTIES><VALUE name=\"audiodevice\"><A><B x='/>'><C/></B></A></VALUE>"
                                  "<!-- <a><a><a> --><VALUE name=\"subdomain\" val=\"acme\"/></PROPERTIES>");
    auto& app = openApp();
    EXPECT_EQ(app.getSetting("subdomain"), "acme");
    ASSERT_NE(app.getXmlSetting("audiodevice"), nullptr);
    EXPECT_FALSE(userFile().getSiblingFile("Tavesk.prefs.bad").exists());
}

TEST_F(AppTest, ValuesNestingXmlTooDeepAreNeitherReadNorKept)
{
    // The all-users file is not ours to set aside: its deep value is only never read as XML.
    const auto deep = String::repeatedString("<a>", 100000);
    writeSettingsFile(allUsersFile(), "<PROPERTIES><VALUE name=\"audiodevice\" val=\""
                                          + String::repeatedString("&lt;a&gt;", 100000) + "\"/></PROPERTIES>");
    // This value is XML kept as escaped text, <A><B/></A> once unescaped. It is shallow, so it is
    // still parsed, which shows that depth and not the escaped form decides.
    writeSettingsFile(userFile(), "<PROPERTIES><VALUE name=\"camera\" val=\"&lt;A&gt;&lt;B/&gt;&lt;/A&gt;\"/>"
                                  "</PROPERTIES>");
    auto& app = openApp();
    EXPECT_EQ(app.getXmlSetting("audiodevice"), nullptr);
    const auto shallow = app.getXmlSetting("camera");
    ASSERT_NE(shallow, nullptr);
    EXPECT_NE(shallow->getChildByName("B"), nullptr);

    // Values from outside (a sponsor name from the command line or a page) that would break the save.
    app.setSetting("subdomain", deep);
    app.setSetting("docsviewer", "<a><?\?>V");
    // An ordinary value set after the two bad ones shows that they do not stop the rest from being
    // saved.
    app.setSetting("prompts", 1);
    closeApp();
    EXPECT_EQ(readEntries(userFile())["prompts"], "1");
    // Asks for the key itself, because entries["subdomain"] would be empty for a stored empty
    // value too.
    EXPECT_FALSE(readEntries(userFile()).getAllKeys().contains("subdomain"));
    EXPECT_FALSE(readEntries(userFile()).getAllKeys().contains("docsviewer"));
}

// A failed save must not lose values while the program runs: they are still returned from memory,
// and the user is told.
TEST_F(AppTest, SettingsOutsideAWritableFolderStayInMemory)
{
    // A plain file where the settings folder would be: no folder can be made, even by root.
    const auto blocker = root.getChildFile("blocked");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    // Has to be set before openApp(), which works out the settings folder from it.
    ScopedEnvironment home("XDG_CONFIG_HOME", blocker.getFullPathName().toRawUTF8());

    auto& app = openApp();
    app.resetPreferences();
    app.setSetting("camera", 3);

    EXPECT_EQ(app.getSetting("subdomain"), "tavesk");
    EXPECT_EQ(app.getIntSetting("camera", 0), 3);
    EXPECT_TRUE(blocker.existsAsFile());

    // The user hears of it once, however many changes fail after the first.
    const auto told = [] { return dynamic_cast<AlertWindow*>(Component::getCurrentlyModalComponent()); };
    ASSERT_TRUE(runLoopUntil([&] { return told() != nullptr; }, 5000));
    EXPECT_TRUE(told()->getDescription().contains("will not be kept")) << told()->getDescription();
    EXPECT_TRUE(told()->getDescription().contains(blocker.getFullPathName())) << told()->getDescription();
    // Closing the box takes effect through the message loop, so the next line waits for it to go
    // before another change is made.
    told()->exitModalState(0);
    ASSERT_TRUE(runLoopUntil([&] { return told() == nullptr; }, 5000));
    app.setSetting("camera", 4);
    // The wait is expected to run out: 300 ms pass without a second box.
    EXPECT_FALSE(runLoopUntil([&] { return told() != nullptr; }, 300));

    // Root may write to a read-only folder, so this part would prove nothing when run as root.
    if (::geteuid() != 0)
    {
        // A settings folder that exists but may not be written to.
        const auto readOnly = root.getChildFile("readonly");
        ASSERT_TRUE(readOnly.getChildFile("Tavesk").createDirectory());
        ASSERT_TRUE(readOnly.getChildFile("Tavesk").setReadOnly(true));
        ScopedEnvironment readOnlyHome("XDG_CONFIG_HOME", readOnly.getFullPathName().toRawUTF8());

        auto& second = openApp();
        second.setSetting("camera", 4);
        EXPECT_EQ(second.getIntSetting("camera", 0), 4);
        closeApp();
        EXPECT_FALSE(readOnly.getChildFile("Tavesk/Tavesk.prefs").exists());
        readOnly.getChildFile("Tavesk").setReadOnly(false);
    }
}

// Two switches decide about a hint: "prompts" for all of them and a key of its own. The optional
// second argument is what an absent "prompts" counts as, off when it is left out.
TEST_F(AppTest, HintsFollowPromptsAndTheirOwnSwitches)
{
    auto& app = openApp();
    EXPECT_FALSE(app.shouldShowHint(MainApp::windowDoesNotFitHint)) << "prompts absent counts as off here";
    EXPECT_TRUE(app.shouldShowHint(MainApp::markupStartedHint, 1)) << "the markup hint reads prompts as on";

    app.resetPreferences();
    for (int id : { 8192, 8193, 8194, 8195, 8196, -8192 })
        app.suppressHint(id);

    // The key is "hint" followed by the number, sign included, so -8192 gives "hint-8192". A
    // default of 1 makes sure that the 0 was really stored.
    EXPECT_EQ(app.getIntSetting("hint8194", 1), 0);
    EXPECT_EQ(app.getIntSetting("hint-8192", 1), 0);

    app.setSetting("prompts", 0);
    app.setSetting("prompts", 1);
    app.restoreHints();

    for (int id : { 8192, 8193, 8194, 8195, 8196 })
        EXPECT_TRUE(app.shouldShowHint(id)) << id;
    EXPECT_FALSE(app.shouldShowHint(MainApp::internetExplorerNotice)) << "the engine notice stays off";

    // With prompts stored as 0, the argument 1 no longer matters, and even a restored hint stays
    // hidden.
    app.setSetting("prompts", 0);
    EXPECT_FALSE(app.shouldShowHint(MainApp::markupStartedHint, 1));
}

// Storing does not depend on "positions", reading does. Bounds saved while it is off become usable
// once it is turned on.
TEST_F(AppTest, WindowBoundsAreUsedOnlyWhilePositionsIsOn)
{
    auto& app = openApp();
    app.storeWindowBounds("Chat", { 10, 20, 300, 400 });
    EXPECT_EQ(app.getSetting("Chat"), "10 20 300 400");
    EXPECT_TRUE(app.getStoredWindowBounds("Chat").isEmpty()) << "positions is off when absent";

    app.setSetting("positions", 1);
    EXPECT_EQ(app.getStoredWindowBounds("Chat"), Rectangle<int>(10, 20, 300, 400));
    EXPECT_TRUE(app.getStoredWindowBounds("Help").isEmpty());

    // Text written by hand or by older versions: any of the usual separators, missing numbers 0.
    app.setSetting("Help", "5,6;70\t");
    // Four numbers are expected and three are given, so the height is 0. JUCE calls such a
    // rectangle empty, so isEmpty() could not tell it from bounds that were not stored at all.
    EXPECT_EQ(app.getStoredWindowBounds("Help"), Rectangle<int>(5, 6, 70, 0));
}

TEST_F(AppTest, ClearingWindowBoundsEmptiesEveryKnownWindow)
{
    // These names have to match the ones that the program clears. "Notes", stored below, is left
    // out on purpose as the control.
    const StringArray windows { "Tavesk", "Chat", "Tutorial", "Translate", "Help", "Draw", "Sync", "My Camera" };

    // The flag decides about x and y alone; the window entries are emptied in both passes.
    for (const bool withEdges : { false, true })
    {
        SCOPED_TRACE(withEdges ? "with x and y" : "windows only");
        auto& app = openApp();
        for (const auto& name : windows)
            app.storeWindowBounds(name, { 1, 2, 3, 4 });
        app.setSetting("x", 1);
        app.setSetting("y", 2);
        app.storeWindowBounds("Notes", { 1, 2, 3, 4 });

        app.clearStoredWindowBounds(withEdges);
        closeApp();

        const auto entries = readEntries(userFile());
        for (const auto& name : windows)
            EXPECT_EQ(entries[name], "") << name;
        EXPECT_EQ(entries["x"], withEdges ? "" : "1");
        EXPECT_EQ(entries["y"], withEdges ? "" : "2");
        EXPECT_EQ(entries["Notes"], "1 2 3 4") << "only the program's own windows are cleared";
        // Deleted after the close, when the app can no longer write it again, so the second pass
        // does not start from the first one's values.
        userFile().deleteFile();
    }
}
