/*
 * Builds an argument list, spawns the child process from it and then waits for that child, on the
 * calling thread or on a detached one. The child's exit status is dropped, so the result tells
 * only whether the spawn succeeded.
 */
#include "platform/ShellProcess.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavesk
{
namespace
{
void waitFor(pid_t pid)
{
    int status = 0;
    // A signal can interrupt the wait with EINTR, which is retried; other errors end it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

bool isProgram(const String& fileName)
{
    if (!File::isAbsolutePath(fileName))
        return false;
    const File file(fileName);
    return file.existsAsFile() && ::access(file.getFullPathName().toRawUTF8(), X_OK) == 0;
}
} // namespace

bool ShellProcess::openDocument(const String& fileName, const String& parameters, bool waitForExit)
{
    if (fileName.isEmpty())
        return false;

    StringArray arguments;
    const bool program = isProgram(fileName);
    if (program)
    {
        arguments.add(fileName);
        auto words = StringArray::fromTokens(parameters, " \t", "\"");
        // Tokens still carry their quotes here, so a quoted empty parameter is kept; -a "b c"
        // becomes the two arguments -a and b c.
        words.removeEmptyStrings();
        for (const auto& word : words)
            arguments.add(word.unquoted());
    }
    else
    {
        arguments.add("xdg-open");
        arguments.add(fileName);
    }

    // These pointers borrow the text of arguments, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.toRawUTF8()));
    argv.push_back(nullptr);

    // The started process gets none of our descriptors beyond the standard three.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = 0;
    const int result = program ? ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                               : ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;

    // An ended child stays a zombie until it is waited for, hence the background thread.
    if (waitForExit && !MessageManager::getInstance()->isThisTheMessageThread())
        waitFor(pid);
    else
        std::thread([pid] { waitFor(pid); }).detach();
    return true;
}
} // namespace tavesk
