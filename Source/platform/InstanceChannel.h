#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <functional>
#include <memory>

namespace tavesk::platform
{
/** Keeps the program to one running instance per user and X display: the first start holds a lock
    and listens on a Unix-domain socket in a private folder, both named after the display; a later
    start on the same display hands its command line over that socket and ends, while a start on
    another display runs a program of its own there (one on a display the user cannot see would
    take the command line and show nothing). A lock held by a process that died is released by the
    system, so a socket file left behind by a killed instance never keeps the next start from
    running. */
class InstanceChannel
{
public:
    enum class Outcome
    {
        firstInstance, // this process runs; call listen()
        handedOver,    // the running instance took the command line; this process should end
        unavailable    // no private folder, or the running instance did not answer: run alone
    };

    /** Claims the folder's instance lock of the display (the text of $DISPLAY), or hands the
        command line to the instance holding it. A handing-over start waits up to
        handOverTimeoutMs for the running one to answer. */
    static std::unique_ptr<InstanceChannel> claim(const File& folder, const String& display, const String& commandLine,
                                                  Outcome& outcome, int handOverTimeoutMs = 5000);

    /** The stem of the lock and socket file names for a display: "instance-" and the display with
        its screen number left out (":0.0" and ":0" are one display), characters a file name must
        not hold replaced by "_"; "instance" alone when there is no display. */
    static String channelName(const String& display);

    /** Stops listening, removes the socket and releases the lock. */
    ~InstanceChannel();

    /** Starts a thread that passes each command line handed over by a later start to the callback
        (on that thread). Only processes of this user are heard. */
    void listen(std::function<void(const String&)> onCommandLine);

    /** The per-user folder the program's instances meet in: $XDG_RUNTIME_DIR/Tavesk, else
        /tmp/Tavesk-<uid>, else $XDG_CACHE_HOME/Tavesk/run, the first that is this user's own and
        closed to others (makeSharedPrivateFolder); an empty File, told on stderr, when none is. */
    static File defaultFolder();

    static constexpr int maxCommandLineBytes = 65536;

private:
    InstanceChannel() = default;
    void serve();

    int lockFd = -1;
    int listenFd = -1;
    int wakeFds[2] { -1, -1 };
    String socketPath;
    std::function<void(const String&)> callback;
    std::unique_ptr<std::thread> thread;

    JUCE_DECLARE_NON_COPYABLE(InstanceChannel)
};
} // namespace tavesk::platform
