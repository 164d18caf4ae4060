// The browser process itself: who holds a profile, and what is left of a browser that ends.
#include "devtools/ChromiumProcess.h"
#include "devtools/WebViewRuntime.h"
#include "support/MessageLoop.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce;
using namespace tavesk;
using namespace tavesk::devtools;
using tavesk::test::runLoopUntil;
using tavesk::test::ScopedEnvironment;

namespace
{
String hostName()
{
    // The buffer starts zeroed and gethostname is offered one byte less than it holds, so the text
    // ends in a null even when a long name is cut short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST(BrowserProcess, AProfileIsInUseWhileItsLockNamesALiveProcessOrAnotherComputer)
{
    TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto lock = folder.getFile().getChildFile("SingletonLock");
    // A number that named a process a moment ago: the child leaves by _exit, without running the
    // test program's exit handlers, and is reaped, since an unreaped child still counts as
    // existing.
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    struct Case
    {
        String target; // empty: no lock
        bool inUse;
    };
    // The link's text is host, dash, process number. On this host the number decides; for another
    // host it cannot be checked from here, so the profile counts as in use.
    for (const auto& c : { Case { {}, false }, Case { hostName() + "-" + String(::getpid()), true },
                           Case { hostName() + "-" + String(ended), false }, Case { "elsewhere.example-1", true } })
    {
        // symlink fails when the name is taken, so the link of the case before has to go first.
        lock.deleteFile();
        if (c.target.isNotEmpty())
        {
            ASSERT_EQ(::symlink(c.target.toRawUTF8(), lock.getFullPathName().toRawUTF8()), 0);
        }
        EXPECT_EQ(isProfileInUse(folder.getFile()), c.inUse) << c.target;
    }
    // TemporaryFile's own clean-up does not remove a folder that still has something in it.
    folder.getFile().deleteRecursively();
}

TEST(BrowserProcess, TheLastErrorLineIsTheBrowsersReason)
{
    // Two ERROR lines, then an INFO line and an unmarked one: the second line must win, being
    // neither the first error nor the end of the output, and its bracketed mark is cut off.
    const String output = "[9:9:1216/051857.041:ERROR:dbus/bus.cc:407] Failed to connect to the bus\n"
                          "[9:9:1216/051857.044:ERROR:chrome/app/chrome_main_delegate.cc:624] Failed to create a "
                          "ProcessSingleton for your profile directory.\n"
                          "[9:9:1216/051857.050:INFO:other.cc:1] still going\n"
                          "plain text without a mark\n";
    EXPECT_EQ(lastErrorLine(output), "Failed to create a ProcessSingleton for your profile directory.");
    EXPECT_EQ(lastErrorLine("[1:1:0:WARNING:a.cc:1] not an error\n"), "");
    EXPECT_EQ(lastErrorLine(""), "");
}

// A browser that gives up at start as chromium does on a profile it cannot have.
TEST(BrowserProcess, ABrowserThatEndsIsReapedAndItsOwnWordsKept)
{
    TemporaryFile data, script;
    ASSERT_TRUE(data.getFile().createDirectory());
    // Written without a byte order mark and with plain newlines, as the system knows a script by
    // its first two bytes being "#!".
    ASSERT_TRUE(script.getFile().replaceWithText(
        "#!/bin/sh\n"
        "echo '[1:1:0101/000000.000:ERROR:dbus/bus.cc:407] Failed to connect to the bus' >&2\n"
        "echo '[1:1:0101/000000.001:ERROR:chrome/app/chrome_main_delegate.cc:624] Aborting now to avoid profile "
        "corruption.' >&2\n"
        "exit 21\n",
        false, false, "\n"));
    ASSERT_EQ(::chmod(script.getFile().getFullPathName().toRawUTF8(), 0755), 0);
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.getFile().getFullPathName().toRawUTF8());

    auto environment = WebViewEnvironment::start(script.getFile(), {}, {});
    // Kept for the check after the end: waitpid gives -1 for a child already reaped, 0 for one
    // still running and the number itself for a zombie.
    const pid_t pid = environment->getProcessId();
    ASSERT_TRUE(runLoopUntil([&] { return environment->hasFailed(); }, 20000));
    EXPECT_TRUE(environment->getFailure().contains("ended with exit status 21")) << environment->getFailure();
    EXPECT_EQ(environment->getBrowserReason(), "Aborting now to avoid profile corruption.");
    // Reaped: no zombie is left of it.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // The first taker gets true and the next false, so one failure is told once.
    EXPECT_TRUE(environment->takeFailureReport());
    EXPECT_FALSE(environment->takeFailureReport());
    environment.reset();
    data.getFile().deleteRecursively();
}
} // namespace
