#pragma once

// Waiting for a child process that a test started by its id.
#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <sys/types.h>
#include <sys/wait.h>

namespace tavesk::test
{
// The exit status (128 plus the signal for one ended by a signal), or -1 when the child did not end
// in time.
inline int waitForExit(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        juce::Thread::sleep(20);
    }
    return -1;
}
} // namespace tavesk::test
