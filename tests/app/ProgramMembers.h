#pragma once

// Built programs of one session, each on a virtual display of its own with a window manager and
// its own XDG folders, started against the test peer and driven with real pointer input.
#include "peer/TestPeer.h"
#include "support/ChildExit.h"
#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavesk::test::program
{
using juce::File;
using tavesk::test::waitForExit;

// A child process with the test's environment and the given changes to it.
inline pid_t spawn(std::vector<std::string> arguments, const std::map<std::string, std::string>& changes,
                   int displayFd = -1)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0)
            environment.push_back(text);
    }
    for (const auto& [name, value] : changes)
        environment.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (displayFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
    pid_t pid = -1;
    const int result = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

inline void stop(pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    ::kill(pid, signal);
    if (waitForExit(pid, 10000) < 0)
    {
        ::kill(pid, SIGKILL);
        waitForExit(pid, 5000);
    }
}

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < tavesk::test::waitLimit(timeoutMs); waited += 50)
    {
        if (condition())
            return true;
        juce::Thread::sleep(50);
    }
    return condition();
}

inline bool installed(const char* tool)
{
    for (const auto& folder :
         juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {}))
        if (folder.isNotEmpty() && File(folder).getChildFile(tool).existsAsFile())
            return true;
    return false;
}

// The window manager of the members' screens: openbox, or the one that
// TAVESK_TEST_WINDOW_MANAGER names ("xfwm4"), for a run of the tests under another desktop's.
inline std::string defaultWindowManager()
{
    const auto named = juce::SystemStats::getEnvironmentVariable("TAVESK_TEST_WINDOW_MANAGER", {});
    return named.isEmpty() ? "openbox" : named.toStdString();
}

// One program of the session on a screen of its own.
struct Member
{
    // Set before the start to a screen that runs already (then no Xvfb is started).
    std::string display;
    // Further changes to this member's program's environment.
    std::map<std::string, std::string> environment;
    File home;
    pid_t xvfb = -1, windowManager = -1, bus = -1, program = -1;

    ~Member()
    {
        stop(program, SIGINT);
        stop(windowManager, SIGTERM);
        stop(bus, SIGTERM);
        stop(xvfb, SIGTERM);
    }

    // manager: "openbox", "xfwm4" or another that needs nothing but the display.
    bool startScreen(const std::string& manager)
    {
        const auto number =
            startAnnouncing(xvfb, { "Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp" }, {});
        if (number.empty())
            return false;
        display = ":" + number;
        if (manager == "xfwm4")
        {
            // xfwm4 reads its settings through a session bus, and keeps them in the member's
            // folders; it starts without a session manager and draws without compositing.
            const auto config = home.getChildFile("wm").getFullPathName().toStdString();
            const auto address =
                startAnnouncing(bus, { "dbus-daemon", "--session", "--nofork", "--print-address", "3" },
                                { { "XDG_CONFIG_HOME", config } });
            if (address.empty())
                return false;
            const std::map<std::string, std::string> environment { { "DISPLAY", display },
                                                                   { "DBUS_SESSION_BUS_ADDRESS", address },
                                                                   { "XDG_CONFIG_HOME", config },
                                                                   { "NO_AT_BRIDGE", "1" } };
            windowManager = spawn({ "xfwm4", "--compositor=off", "--sm-client-disable" }, environment);
        }
        else
            windowManager = spawn({ manager }, { { "DISPLAY", display } });
        return waitUntil([&] { return tool({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }) == 0; }, 10000);
    }

    // Starts a server that writes where it can be reached on its descriptor 3, and returns that
    // line; nothing when it could not start.
    static std::string startAnnouncing(pid_t& pid, std::vector<std::string> arguments,
                                       const std::map<std::string, std::string>& environment)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        pid = spawn(std::move(arguments), environment, fds[1]);
        ::close(fds[1]);
        char text[512] = {};
        const auto got = pid > 0 ? ::read(fds[0], text, sizeof text - 1) : -1;
        ::close(fds[0]);
        return got > 0 ? juce::String(text).trim().toStdString() : std::string();
    }

    int tool(const std::vector<std::string>& arguments) const
    {
        return waitForExit(spawn(arguments, { { "DISPLAY", display } }), 20000);
    }

    // environment: further changes to the program's environment.
    void start(const tavesk::test::TestPeer& site, std::map<std::string, std::string> environment = {})
    {
        auto run = home.getChildFile("run");
        run.createDirectory();
        ::chmod(run.getFullPathName().toRawUTF8(), 0700);
        const auto path = [&](const char* name) { return home.getChildFile(name).getFullPathName().toStdString(); };
        environment.insert(this->environment.begin(), this->environment.end());
        environment.insert({ { "DISPLAY", display },
                             { "XDG_CONFIG_HOME", path("config") },
                             { "XDG_CONFIG_DIRS", path("system") },
                             { "XDG_DATA_HOME", path("data") },
                             { "XDG_RUNTIME_DIR", path("run") },
                             { "TAVESK_SITE", site.httpsUrl() },
                             { "TAVESK_EXTRA_CA", site.caFile() } });
        program = spawn({ TAVESK_PROGRAM }, environment);
    }

    // A click or a move at a point of the screen.
    void click(int x, int y) const
    {
        tool({ "xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1" });
    }
    void move(int x, int y) const { tool({ "xdotool", "mousemove", std::to_string(x), std::to_string(y) }); }

    juce::Image screenshot() const
    {
        const auto file = home.getChildFile("screen.png");
        tool({ "import", "-window", "root", file.getFullPathName().toStdString() });
        return juce::ImageFileFormat::loadFrom(file);
    }
};
/** The test peer in relay mode and the members' folders, with the journal read as the tests need it. */
class ProgramSessionTest : public ::testing::Test
{
protected:
    std::vector<std::string> journal(const std::string& type, const std::string& key) const
    {
        std::vector<std::string> found;
        const auto entries = peer->journal();
        for (const auto& item : *entries)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            if (entry->getValue<std::string>("type") == type)
                found.push_back(key.empty() ? std::string() : tavesk::test::TestPeer::bytesOf(*entry, key));
        }
        return found;
    }

    // The member's "/vq" connection, by the order in which they connected.
    std::string connection(size_t index) const
    {
        const auto entries = peer->journal();
        size_t seen = 0;
        for (const auto& item : *entries)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            if (entry->getValue<std::string>("type") == "open" && seen++ == index)
                return entry->optValue<std::string>("conn", "");
        }
        return {};
    }

    // Whether the member whose session cookie names it asked the site for the path.
    bool requestedBy(const std::string& member, const std::string& path) const { return requestsBy(member, path) > 0; }

    // Clicks a link at the point of the member's screen until the member asks the site for its
    // path. On a loaded machine a page can still be on its way to the screen when the first click
    // comes, which then meets nothing; a click that follows a link asks at once, so one that
    // brought no request within a few seconds is made again.
    bool followLink(const Member& member, const std::string& name, int x, int y, const std::string& path) const
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            member.click(x, y);
            if (waitUntil([&] { return requestedBy(name, path); }, 8000))
                return true;
        }
        return false;
    }

    // How many times it did.
    int requestsBy(const std::string& member, const std::string& path) const
    {
        int count = 0;
        const auto entries = peer->journal();
        for (const auto& item : *entries)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            if (entry->getValue<std::string>("type") == "request" && entry->optValue<std::string>("path", "") == path
                && tavesk::test::TestPeer::headerOf(*entry, "Cookie").find("sid-" + member) != std::string::npos)
                ++count;
        }
        return count;
    }

    // The site's requests as path and member, for the failure reports.
    std::string requests() const
    {
        std::string text;
        const auto entries = peer->journal();
        for (const auto& item : *entries)
        {
            auto entry = item.extract<Poco::JSON::Object::Ptr>();
            if (entry->getValue<std::string>("type") == "request")
                text += entry->optValue<std::string>("path", "") + " "
                        + tavesk::test::TestPeer::headerOf(*entry, "Cookie").substr(0, 20) + "\n";
            else if (entry->getValue<std::string>("type") == "frame")
                text +=
                    entry->optValue<std::string>("conn", "") + " " + entry->optValue<std::string>("event", "") + "\n";
        }
        return text;
    }

    void signUpAs(const std::string& name)
    {
        peer->loadScenario(R"({"vq":{"relay":true},"vendorrecord":{"members":{"signup":")" + peer->httpsUrl()
                           + "/signin?user=" + name + "\"}}" + scenarioMembers + "}");
    }

    // Further members of the scenario, each after a comma (",\"pages\":{...}").
    std::string scenarioMembers;

    // Starts the test peer and two members, ann and bob, each on a screen of its own; each signs up
    // as itself on its first start and joins the session from the lobby. Skips the test when a
    // tool it needs is missing; the caller checks HasFatalFailure() or IsSkipped() afterwards.
    // environment: further changes to the programs' environment.
    void startTwoMembers(Member& ann, Member& bob, const std::map<std::string, std::string>& environment = {})
    {
        startMembers({ { "ann", &ann }, { "bob", &bob } }, environment);
    }

    // The same for one member, ann.
    void startOneMember(Member& ann) { startMembers({ { "ann", &ann } }); }

    void startMembers(const std::vector<std::pair<std::string, Member*>>& members,
                      const std::map<std::string, std::string>& environment = {})
    {
        for (const auto& tool : { std::string("Xvfb"), windowManager, std::string("xdotool"), std::string("import"),
                                  std::string("xprop"), std::string("chromium") })
            if (!installed(tool.c_str()))
                GTEST_SKIP() << tool << " is not installed";
        peer = tavesk::test::TestPeer::start();

        for (const auto& [name, member] : members)
        {
            member->home = root.getChildFile(name);
            if (member->display.empty())
            {
                ASSERT_TRUE(member->startScreen(windowManager));
            }
        }
        size_t opened = 0;
        for (const auto& [name, member] : members)
        {
            signUpAs(name);
            member->start(*peer, environment);
            ++opened;
            ASSERT_TRUE(waitUntil([&] { return journal("open", "").size() == opened; }, 90000));
        }
        ASSERT_TRUE(waitUntil([&] { return requestedBy(members.back().first, "/"); }, 30000));
        juce::Thread::sleep(3000);
    }

    ~ProgramSessionTest() override { root.deleteRecursively(); }

    // The members' window manager (see Member::startScreen).
    std::string windowManager = defaultWindowManager();
    std::unique_ptr<tavesk::test::TestPeer> peer;
    File root { File::getSpecialLocation(File::tempDirectory).getNonexistentChildFile("tavesk-program", {}) };
};
} // namespace tavesk::test::program
