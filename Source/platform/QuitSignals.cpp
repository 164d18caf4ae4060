#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavesk::platform
{
namespace
{
std::atomic<int> signalWriteEnd { -1 };
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = signalWriteEnd.load();
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal the loop has yet to read: dropping this one loses nothing.
    if (fd >= 0) [[maybe_unused]]
        const auto written = ::write(fd, &number, 1);
    errno = savedErrno;
}
} // namespace

void deliverQuitSignals(std::function<void(int signal)> onSignal)
{
    int fds[2];
    if (signalWriteEnd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalWriteEnd = fds[1];
    LinuxEventLoop::registerFdCallback(fds[0],
                                       [onSignal = std::move(onSignal)](int readEnd)
                                       {
                                           unsigned char numbers[16];
                                           ssize_t got = 0;
                                           while ((got = ::read(readEnd, numbers, sizeof numbers)) > 0)
                                               for (ssize_t i = 0; i < got; ++i)
                                                   onSignal(numbers[i]);
                                       });

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}
} // namespace tavesk::platform
