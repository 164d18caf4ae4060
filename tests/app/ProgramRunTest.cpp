// The built program as a user starts it: with the test peer as its product site, settings and
// private files in folders of this test, ended with the interrupt key (its orderly quit).
#include "ProgramMembers.h"
#include "peer/TestPeer.h"
#include "support/ChildExit.h"
#include "support/ScopedEnvironment.h"
#include "support/X11Desktop.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
using juce::File;
using tavesk::test::ScopedEnvironment;
using tavesk::test::waitForExit;

class ProgramRunTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { peer = tavesk::test::TestPeer::start(); }
    static void TearDownTestSuite() { peer.reset(); }

protected:
    ProgramRunTest()
    {
        runtimeDir.createDirectory();
        ::chmod(runtimeDir.getFullPathName().toRawUTF8(), 0700);
        peer->reset();
    }

    ~ProgramRunTest() override
    {
        for (const auto pid : started)
            stop(pid);
        root.deleteRecursively();
    }

    pid_t run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), TAVESK_PROGRAM);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, TAVESK_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
        started.push_back(pid);
        return pid;
    }

    void stop(pid_t pid)
    {
        if (std::find(started.begin(), started.end(), pid) == started.end())
            return;
        started.erase(std::find(started.begin(), started.end(), pid));
        ::kill(pid, SIGINT);
        if (waitForExit(pid, 10000) < 0)
        {
            ::kill(pid, SIGKILL);
            waitForExit(pid, 5000);
        }
    }

    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20)
        {
            if (condition())
                return true;
            juce::Thread::sleep(20);
        }
        return condition();
    }

    File privateFolder() const { return runtimeDir.getChildFile("Tavesk"); }
    File settingsFile() const { return root.getChildFile("home/Tavesk/Tavesk.prefs"); }
    juce::Array<File> privateFiles(const juce::String& pattern) const
    {
        return privateFolder().findChildFiles(File::findFiles, false, pattern);
    }
    // Whether the peer was asked for a path that begins so.
    static bool requested(const std::string& pathStart)
    {
        const auto journal = peer->journal();
        for (const auto& item : *journal)
            if (item.extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("path").rfind(pathStart, 0) == 0)
                return true;
        return false;
    }
    bool recordFetched() const { return requested("/api?command=vendor"); }
    juce::String setting(const juce::String& key) const
    {
        if (auto xml = juce::parseXML(settingsFile()))
            for (auto* value : xml->getChildIterator())
                if (value->getStringAttribute("name") == key)
                    return value->getStringAttribute("val");
        return {};
    }

    // The main window once the test peer's vendor record has named it and its page view asks for
    // the first page (the window is made anew on the record's way in, before that); 0 when it did
    // not show.
    tavesk::test::X11Desktop::WindowId mainWindowOf(pid_t pid) { return mainWindowOf(desktop, pid); }
    tavesk::test::X11Desktop::WindowId mainWindowOf(tavesk::test::X11Desktop& desktop, pid_t pid)
    {
        tavesk::test::X11Desktop::WindowId window = 0;
        waitUntil(
            [&]
            {
                // Titled with the brand until the first page gives it its own title.
                window = desktop.clientWindowNamed(pid, "Tavesk Test Site");
                if (window == 0)
                    window = desktop.clientWindowNamed(pid, "Welcome");
                return requested("/welcome") && window != 0 && desktop.isViewable(window);
            });
        return window;
    }

    void joinsTheSessionFromTheLobbyOnlyWhenSignedIn();

    static inline std::unique_ptr<tavesk::test::TestPeer> peer;
    tavesk::test::X11Desktop desktop;
    File root { File::getSpecialLocation(File::tempDirectory).getNonexistentChildFile("tavesk-run-test", {}) };
    File runtimeDir { root.getChildFile("run") };
    ScopedEnvironment configHome { "XDG_CONFIG_HOME", root.getChildFile("home").getFullPathName().toRawUTF8() };
    ScopedEnvironment configDirs { "XDG_CONFIG_DIRS", root.getChildFile("system").getFullPathName().toRawUTF8() };
    ScopedEnvironment runtime { "XDG_RUNTIME_DIR", runtimeDir.getFullPathName().toRawUTF8() };
    // The browser profile too: a program of another test run must not find it in use.
    ScopedEnvironment dataHome { "XDG_DATA_HOME", root.getChildFile("data").getFullPathName().toRawUTF8() };
    ScopedEnvironment site { "TAVESK_SITE", peer->httpsUrl().c_str() };
    ScopedEnvironment extraCa { "TAVESK_EXTRA_CA", peer->caFile().c_str() };
    std::vector<pid_t> started;
};

TEST_F(ProgramRunTest, CertificateFileLivesAsLongAsTheProgram)
{
    const auto pid = run({});
    ASSERT_TRUE(waitUntil([&] { return recordFetched() && privateFiles("temp_*.pem").size() == 1; }));
    EXPECT_GT(privateFiles("temp_*.pem")[0].getSize(), 100000);
    stop(pid);
    EXPECT_TRUE(privateFiles("temp_*.pem").isEmpty());
    EXPECT_EQ(setting("runonce"), "1");
}

// The System V shared-memory segments in the system, by id, as the kernel lists them (one line
// each, with the creator's process id in the fifth column).
std::map<long long, std::string> sharedSegments()
{
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line); // the column names
    std::map<long long, std::string> segments;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        long long key = 0, id = 0;
        if (fields >> key >> id)
            segments[id] = line;
    }
    return segments;
}

// Those the process made and that are still there, for the failure report. A segment another
// process left behind long ago can name the same process id (ids wrap around on a busy machine),
// so those there before the process started are left out.
std::string segmentsMadeBy(pid_t pid, const std::map<long long, std::string>& before)
{
    std::string made;
    for (const auto& [id, line] : sharedSegments())
    {
        std::istringstream fields(line);
        long long key = 0, number = 0, permissions = 0, size = 0, creator = 0;
        if (before.count(id) == 0 && fields >> key >> number >> permissions >> size >> creator && creator == pid)
            made += line + "\n";
    }
    return made;
}

TEST_F(ProgramRunTest, EndedByASignalItClosesAndLeavesNoSharedMemory)
{
    // A logout, systemd and kill send SIGTERM, a closed terminal SIGHUP; a program they ended at
    // once left its windows' shared images in the system for good.
    for (const int signal : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE(::strsignal(signal));
        settingsFile().deleteFile();
        const auto before = sharedSegments();
        const auto pid = run({});
        ASSERT_NE(mainWindowOf(pid), 0u);
        EXPECT_NE(segmentsMadeBy(pid, before), "") << "the window images are not in shared memory";
        started.erase(std::find(started.begin(), started.end(), pid));
        ::kill(pid, signal);
        const int exit = waitForExit(pid, 30000);
        if (exit < 0)
        {
            ::kill(pid, SIGKILL);
            waitForExit(pid, 5000);
        }
        EXPECT_EQ(exit, 0);
        EXPECT_EQ(segmentsMadeBy(pid, before), "");
        EXPECT_EQ(setting("runonce"), "1");
    }
}

TEST_F(ProgramRunTest, WithoutADisplayItSaysSoAndEnds)
{
    // The program's environment without a display to open (it crashed at its first window).
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (std::string_view(*entry).rfind("DISPLAY=", 0) != 0)
            environment.emplace_back(*entry);
    environment.emplace_back("DISPLAY=:999");
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = TAVESK_PROGRAM;
    char* argv[] = { program.data(), nullptr };

    const auto errors = root.getChildFile("errors.txt").getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, TAVESK_PROGRAM, &actions, nullptr, argv, envp.data()), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    started.push_back(pid);

    const int exit = waitForExit(pid, 10000);
    if (exit >= 0)
        started.erase(std::find(started.begin(), started.end(), pid));
    EXPECT_EQ(exit, 1);
    const auto said = File(errors).loadFileAsString().toStdString();
    EXPECT_NE(said.find("cannot open the X display \":999\""), std::string::npos) << said;
}

TEST_F(ProgramRunTest, ReportSwitchInCapitalsWritesTheReportLog)
{
    const auto pid = run({ "/REPORT" });
    ASSERT_TRUE(waitUntil([&] { return privateFiles("Report_*").size() == 1; }));
    ASSERT_TRUE(
        waitUntil([&] { return privateFiles("Report_*")[0].loadFileAsString().contains("Command line: /REPORT"); }));
    stop(pid);
}

TEST_F(ProgramRunTest, ArgumentsAreReadAsTheyStandEvenHoldingABlankOrBrokenText)
{
    // One argument "/sponsor s20" once gave the vendor `s20"`; a truncated sequence was read past.
    const auto pid = run({ "/sponsor s20", "\xE2\x82" });
    EXPECT_TRUE(waitUntil([&] { return setting("subdomain") == "s20"; })) << setting("subdomain");
    ASSERT_TRUE(waitUntil([&] { return recordFetched(); }));
    EXPECT_TRUE(requested("/api?command=vendorrecord&vendor=s20"));
    stop(pid);
}

TEST_F(ProgramRunTest, SecondStartHandsItsResetToTheRunningInstanceAndEnds)
{
    const auto first = run({ "/sponsor", "acme" });
    ASSERT_TRUE(waitUntil([&] { return recordFetched() && setting("subdomain") == "acme"; }));
    EXPECT_EQ(waitForExit(run({ "/reset" }), 10000), 0);
    EXPECT_TRUE(waitUntil([&] { return setting("subdomain") == "tavesk"; }));
    EXPECT_EQ(waitForExit(first, 200), -1); // still running
    stop(first);
}

TEST_F(ProgramRunTest, ReportUploadFailureAtCloseIsShownUntilTheUserAnswersIt)
{
    ASSERT_TRUE(desktop.isOpen());
    peer->loadScenario(R"({"upload":{"status":500}})");
    const auto pid = run({ "/report" });
    const auto window = mainWindowOf(pid);
    ASSERT_NE(window, 0u);
    // The window carries its page's title in both properties that window lists read; so retitled,
    // it still ends as it should.
    ASSERT_TRUE(waitUntil(
        [&]
        { return desktop.wmName(window) == "Welcome" && desktop.utf8Property(window, "_NET_WM_NAME") == "Welcome"; }));

    // Closed as a taskbar closes it: the upload fails and its box waits for an answer. The close
    // and the answer come while the program is busy with the X server (its page, the box's
    // showing), and each is acted on at once, not at the next input.
    desktop.requestClose(window);
    tavesk::test::X11Desktop::WindowId box = 0;
    ASSERT_TRUE(waitUntil(
        [&]
        {
            for (const auto candidate : desktop.clientWindowsOf(pid))
                if (candidate != window && desktop.isViewable(candidate))
                    box = candidate;
            return box != 0;
        }));
    EXPECT_EQ(desktop.wmName(box), "Tavesk Test Site");
    // The program's end once it came (not stopped again then; one that hangs is stopped with the test).
    const auto endOf = [&](int timeoutMs)
    {
        const auto status = waitForExit(pid, timeoutMs);
        if (status >= 0)
            started.clear();
        return status;
    };
    // It stays while unanswered (the program's end takes longer than this, so the box is asked too).
    ASSERT_EQ(endOf(1000), -1);
    EXPECT_TRUE(desktop.isViewable(box));

    desktop.sendProtocol(box, "WM_DELETE_WINDOW");
    EXPECT_EQ(endOf(15000), 0);
    // The log the server did not take stays.
    EXPECT_EQ(privateFiles("Report_*").size(), 1);
}

TEST_F(ProgramRunTest, SecondStartBringsTheRunningWindowBackToTheFront)
{
    ASSERT_TRUE(desktop.isOpen());
    const auto first = run({});
    const auto window = mainWindowOf(first);
    ASSERT_NE(window, 0u);
    desktop.iconify(window);
    ASSERT_TRUE(waitUntil([&] { return desktop.isIconic(window); }));

    EXPECT_EQ(waitForExit(run({}), 10000), 0);
    EXPECT_TRUE(waitUntil([&] { return !desktop.isIconic(window) && desktop.activeWindow() == window; }));
    stop(first);
}

// The session road as a user takes it: the lobby page reports the session cookies, which open the
// connection; the pages opened afterwards are announced; the edit page enters standby; a reset
// signs the browser out. The pages move on by themselves, as a user clicking links would.
void ProgramRunTest::joinsTheSessionFromTheLobbyOnlyWhenSignedIn()
{
    const auto base = peer->httpsUrl();
    const auto moveOn = [](const char* title, const char* next)
    {
        return std::string(R"({"body":"<!DOCTYPE html><html><head><title>)") + title + R"(</title></head><body><h1>)"
               + title + R"(</h1><script>setTimeout(function(){location.href='/)" + next
               + R"(';},1500)</script></body></html>"})";
    };
    const auto scenario = R"({"vq":{"relay":true},"vendorrecord":{"members":{"signup":")" + base
                          + R"(/signin"}},"pages":{"/":)" + moveOn("Lobby", "main") + R"(,"/main":)"
                          + moveOn("Main", "edit?file=notes.docx&mode=edit") + "}}";
    const auto entries = [](const std::string& type)
    {
        std::vector<Poco::JSON::Object::Ptr> found;
        const auto journal = peer->journal();
        for (const auto& item : *journal)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            if (entry->getValue<std::string>("type") == type)
                found.push_back(entry);
        }
        return found;
    };
    const auto frames = [&](const std::string& event)
    {
        std::vector<std::string> found;
        for (const auto& entry : entries("frame"))
            if (entry->optValue<std::string>("event", "") == event)
                found.push_back(tavesk::test::TestPeer::bytesOf(*entry, "data"));
        return found;
    };

    // A returning user who is not signed in: the lobby asks for cookies that are not there.
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE(settingsFile().replaceWithText(
        R"(<?xml version="1.0" encoding="UTF-8"?><PROPERTIES><VALUE name="runonce" val="1"/></PROPERTIES>)"));
    peer->loadScenario(scenario);
    const auto signedOut = run({});
    ASSERT_TRUE(waitUntil([&] { return requested("/edit"); }, 60000));
    juce::Thread::sleep(500);
    EXPECT_TRUE(entries("open").empty());
    stop(signedOut);

    // A first start signs in: the lobby's cookies open "/vq" with them, and the pages that follow
    // are announced.
    settingsFile().deleteFile();
    peer->reset();
    peer->loadScenario(scenario);
    const auto pid = run({});
    ASSERT_TRUE(waitUntil([&] { return frames("Window").size() == 1; }, 60000));
    const auto opens = entries("open");
    ASSERT_EQ(opens.size(), 1u);
    const auto cookie = opens[0]->getValue<std::string>("cookie");
    EXPECT_NE(cookie.find("tavesk.sid=sid-ann;"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("tavesk.sid.sig=sig-ann"), std::string::npos) << cookie;
    const auto urls = frames("Url");
    ASSERT_GE(urls.size(), 1u);
    EXPECT_NE(urls[0].find(R"("href":")" + base + R"(/main")"), std::string::npos) << urls[0];
    EXPECT_NE(urls[0].find(R"("currentsession":"sess1")"), std::string::npos) << urls[0];
    EXPECT_NE(frames("Window")[0].find(R"("name":"notes.docx")"), std::string::npos) << frames("Window")[0];
    for (const auto& url : urls)
        EXPECT_EQ(url.find(R"("href":")" + base + R"(/")"), std::string::npos) << "the lobby announced: " << url;

    // A reset handed over by a second start signs the browser out: the session is left and the
    // lobby is asked for without the session cookies.
    const auto before = peer->journal()->size();
    EXPECT_EQ(waitForExit(run({ "/reset" }), 10000), 0);
    ASSERT_TRUE(waitUntil([&] { return !entries("closed").empty(); }));
    ASSERT_TRUE(waitUntil(
        [&]
        {
            const auto journal = peer->journal();
            for (auto i = before; i < journal->size(); ++i)
            {
                const auto entry = journal->getObject(static_cast<unsigned>(i));
                if (entry->optValue<std::string>("type", "") == "request"
                    && entry->getValue<std::string>("path") == "/")
                    return tavesk::test::TestPeer::headerOf(*entry, "Cookie").find("tavesk.sid") == std::string::npos;
            }
            return false;
        }));
    stop(pid);
}

TEST_F(ProgramRunTest, JoinsTheSessionFromTheLobbyOnlyWhenSignedIn)
{
    joinsTheSessionFromTheLobbyOnlyWhenSignedIn();
}

// The same road on the second engine, which the program takes when it finds no chromium.
TEST_F(ProgramRunTest, JoinsTheSessionFromTheLobbyOnTheSecondEngine)
{
    const auto noBrowser = root.getChildFile("empty-path");
    ASSERT_TRUE(noBrowser.createDirectory());
    ScopedEnvironment path("PATH", noBrowser.getFullPathName().toRawUTF8());
    joinsTheSessionFromTheLobbyOnlyWhenSignedIn();
}
// The address bar and the navigation buttons as a user works them, through the X server: typing
// an address of the site and Return loads it in the page view, Back returns to the first page and
// Forward goes on again. Pages are told apart by their colour on screen.
TEST_F(ProgramRunTest, TypedAddressLoadsAndBackAndForwardWalkTheHistory)
{
    // Typed keys go to whichever window is active: on a screen of its own no other test's window
    // takes them, nor do they reach another test's window.
    if (!tavesk::test::program::installed("openbox"))
        GTEST_SKIP() << "openbox is not installed";
    tavesk::test::program::Member screen;
    ASSERT_TRUE(screen.startScreen("openbox"));
    ScopedEnvironment display("DISPLAY", screen.display.c_str());
    tavesk::test::X11Desktop desktop;
    ASSERT_TRUE(desktop.isOpen());
    const auto colourPage = [](const char* colour)
    {
        return std::string(R"({"body":"<!DOCTYPE html><html><head><title>)") + colour
               + R"(</title></head><body style='margin:0;background:)" + colour + R"('></body></html>"})";
    };
    peer->loadScenario(R"({"pages":{"/welcome":)" + colourPage("blue") + R"(,"/red":)" + colourPage("red") + "}}");
    const auto pid = run({});
    const auto window = mainWindowOf(desktop, pid);
    ASSERT_NE(window, 0u);

    const auto shot = root.getChildFile("shot.png");
    // The colour in the middle of the page area (the lower half of the window).
    const auto pageColour = [&]
    {
        juce::ChildProcess grab;
        if (!grab.start(juce::StringArray { "import", "-window", juce::String(window), shot.getFullPathName() })
            || !grab.waitForProcessToFinish(10000))
        {
            grab.kill();
            return juce::Colour();
        }
        const auto image = juce::ImageFileFormat::loadFrom(shot);
        return image.isValid() ? image.getPixelAt(image.getWidth() / 2, image.getHeight() * 2 / 3) : juce::Colour();
    };
    // The page view shows compressed frames: a colour is near its own.
    const auto shows = [&](juce::Colour colour)
    {
        return waitUntil(
            [&]
            {
                const auto seen = pageColour();
                return std::abs(seen.getRed() - colour.getRed()) + std::abs(seen.getGreen() - colour.getGreen())
                           + std::abs(seen.getBlue() - colour.getBlue())
                       < 60;
            },
            30000);
    };
    const auto xdotool = [](juce::StringArray arguments)
    {
        arguments.insert(0, "xdotool");
        juce::ChildProcess tool;
        return tool.start(arguments) && tool.waitForProcessToFinish(10000) && tool.getExitCode() == 0;
    };
    ASSERT_TRUE(shows(juce::Colours::blue));

    // The navigation row lies under the window's own title bar, both a button's size high (29
    // pixels on a display of scale 1): Back and Forward are its first two squares, the address bar
    // spans the middle.
    const int button = 29;
    const int row = button + button / 2;
    const auto clickAt = [&](int x)
    {
        return xdotool(
            { "mousemove", "--window", juce::String(window), juce::String(x), juce::String(row), "click", "1" });
    };
    const auto width = juce::ImageFileFormat::loadFrom(shot).getWidth();
    ASSERT_TRUE(clickAt(width / 2));
    juce::Thread::sleep(300);
    // Keys go to the active window: a window that another test maps after the click takes that
    // from the program's; it is asked back before typing.
    EXPECT_TRUE(waitUntil(
        [&]
        {
            if (desktop.activeWindow() == window)
                return true;
            desktop.requestActivation(window);
            return false;
        },
        10000))
        << "the program's window did not become the active one";
    ASSERT_TRUE(xdotool({ "type", "--delay", "20", juce::String(peer->httpsUrl()) + "/red" }));
    ASSERT_TRUE(xdotool({ "key", "Return" }));
    // Each step needs the one before: a page that did not come ends the test at once, where the
    // waits that follow (three times as long under the sanitizers) would outlast its time limit.
    ASSERT_TRUE(waitUntil([&] { return requested("/red"); }));
    ASSERT_TRUE(shows(juce::Colours::red));

    ASSERT_TRUE(clickAt(button / 2));
    ASSERT_TRUE(shows(juce::Colours::blue));
    ASSERT_TRUE(clickAt(button + button / 2));
    EXPECT_TRUE(shows(juce::Colours::red));
    stop(pid);
}
} // namespace
