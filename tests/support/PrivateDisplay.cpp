/*
 * Splits a test into two processes. The parent starts an Xvfb server, reads from a pipe which
 * display number it took, and spawns this same executable with a filter for the current test and
 * DISPLAY set to that number. The child finds the mark in its environment and goes straight on to
 * the test body. The parent polls for the child's exit, stops the server and turns a bad exit into
 * a test failure.
 */
#include "support/PrivateDisplay.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavesk::test
{
namespace
{
// Only the presence of this variable counts, not its value. Without it the child would start a
// server and a child of its own, without end.
constexpr const char* childMark = "TAVESK_PRIVATE_DISPLAY";
// Below the test runner's time-out of a test (300 s).
constexpr int childTimeoutMs = 240000;

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const posix_spawn_file_actions_t* actions)
{
    // The pointers borrow the strings' own buffers, so both vectors must outlive the spawn call.
    // Each array ends in a null pointer, as exec requires.
    std::vector<char*> argv, envp;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

std::vector<std::string> environmentWith(const std::string& display)
{
    std::vector<std::string> environment;
    // The inherited DISPLAY is left out so that the list holds just one entry for it, the one
    // added below.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            environment.emplace_back(*entry);
    environment.push_back("DISPLAY=" + display);
    environment.push_back(std::string(childMark) + "=1");
    return environment;
}

// Xvfb writes the number of the display it chose to the descriptor it was given.
std::string startServer(pid_t& serverPid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    serverPid =
        spawn({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp" },
              environmentWith(""), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The server holds its own copy of the write end. With the parent's copy closed, a server that
    // dies gives end of file on the read instead of a wait for the time-out.
    close(fds[1]);

    std::string number;
    pollfd ready { fds[0], POLLIN, 0 };
    char byte = 0;
    // The 20 s limit applies to each byte, not to the whole number. Reading "99" and a newline
    // gives ":99"; the newline ends the loop and is not kept.
    while (serverPid > 0 && poll(&ready, 1, 20000) > 0 && read(fds[0], &byte, 1) == 1 && byte != '\n')
        number += byte;
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}
} // namespace

bool runsOnPrivateDisplay()
{
    if (std::getenv(childMark) != nullptr)
        return true;

    pid_t server = -1;
    const auto display = startServer(server);
    if (display.empty())
    {
        ADD_FAILURE() << "no private X server (Xvfb) could be started";
        if (server > 0)
            kill(server, SIGTERM);
        return false;
    }

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    const auto filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const auto child = spawn({ self.toStdString(), filter }, environmentWith(display), nullptr);

    // A child that hangs is ended before the test runner's own time-out would end this process
    // too, which would leave no word of which test hung.
    int status = -1;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) childTimeoutMs;
    pid_t waited = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop sleeps 20 ms and
    // asks again. An interrupted call is also retried.
    while (child > 0 && (waited = waitpid(child, &status, WNOHANG)) != child)
    {
        if (waited < 0 && errno != EINTR)
            break;
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the test did not end within " << childTimeoutMs / 1000 << " s on its private display";
            break;
        }
        usleep(20000);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    EXPECT_GT(child, 0) << "the test program could not be started again";
    // A child ended by a signal, SIGKILL at the deadline included, does not count as exited, so a
    // time-out records this failure as well.
    EXPECT_TRUE(child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed on its private display (its output is above)";
    return false;
}
} // namespace tavesk::test
