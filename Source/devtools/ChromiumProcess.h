#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <sys/types.h>

#include <memory>
#include <mutex>

namespace tavesk::devtools
{
/** The installed browser that stands in for the embedded web runtime: Debian's chromium,
    "chromium" on the path (Debian's launcher there gives way to the real program it starts). An
    empty File when the path has none, so a path without it hides it from the program. */
File findChromiumExecutable();

/** The version the browser reports for itself ("156.0.8078.149"), or empty text when it cannot
    be run. Asked once per executable and remembered, as starting it takes a moment. */
String getChromiumVersion(const File& executable);

/** Where the browser keeps its profile: $XDG_DATA_HOME/Tavesk/browser (~/.local/share when
    XDG_DATA_HOME is unset, empty or relative). */
File getBrowserProfileFolder();

/** The switches the browser runs with: headless, driven over the pipe (never a debugging port,
    which any local process could use), its profile folder, the closed-network switches, no
    sandbox only when running as root (chromium refuses to start otherwise), then the caller's
    extra switches in order. */
StringArray chromiumSwitches(const File& profileFolder, const StringArray& extraSwitches, bool runningAsRoot);

/** Certificates of TAVESK_EXTRA_CA become trust anchors of the browser alone: they go into a
    certificate store of the browser's own home folder below the profile, and the browser is
    started with HOME pointing there. Returns that home folder, or an empty File when there is no
    such variable or the store cannot be made. The user's own certificate store is never touched. */
File prepareExtraTrust(const File& profileFolder);

/** True when another browser holds the profile: its lock names a live process of this computer,
    or any process of another computer (the browser refuses such a profile and ends at once). */
bool isProfileInUse(const File& profileFolder);

/** One running browser process with its two protocol pipes. Its standard error is read by a
    thread of its own (which sleeps while the browser is quiet), keeping the last few kilobytes, so
    the browser never blocks on it and its own account of a failure can be told. The process is
    reaped by whichever of waitForExit and terminate sees it end. */
class ChromiumProcess
{
public:
    /** Starts the executable with the switches; a non-empty home replaces HOME for it. Its
        standard output goes to /dev/null. Throws std::runtime_error when the process cannot be
        started. */
    ChromiumProcess(const File& executable, const StringArray& switches, const File& home);
    ~ChromiumProcess();

    /** Descriptors for the protocol: read replies and events from one, write commands to the
        other. The caller takes them over (each can be taken once; -1 afterwards). */
    int takeReadFd();
    int takeWriteFd();

    pid_t getPid() const noexcept { return m_startedPid; }

    /** Waits up to timeoutMs for the browser to end and reaps it; true when it has ended, now or
        before. Any thread. */
    bool waitForExit(int timeoutMs);

    /** How it ended ("ended with exit status 21", "was ended by signal 9 (Killed)"); empty while
        it runs. Any thread. */
    String describeExit() const;

    /** The browser's own words for its failure: the text of the last error line it wrote ("Failed
        to create a ProcessSingleton for your profile directory. ..."), waiting up to timeoutMs for
        its error output to end; empty when it gave none or was ended by a signal. Any thread. */
    String errorReason(int timeoutMs);

    /** Ends the browser: SIGTERM, then SIGKILL when it lingers, and reaps it. Any thread. */
    void terminate();

    /** Waits up to timeoutMs until every process the browser started has gone too (they share its
        error output, which ends with the last of them); true when they have. */
    bool waitForHelpersToEnd(int timeoutMs);

private:
    class ErrorOutput;
    bool reap(bool block);
    bool sendSignal(int signal);

    pid_t m_startedPid = -1;
    mutable std::mutex m_lock;
    pid_t m_pid = -1; // -1 once reaped
    int m_status = 0;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::unique_ptr<ErrorOutput> m_errorOutput;

    JUCE_DECLARE_NON_COPYABLE(ChromiumProcess)
};

/** The last error line's text in a browser's error output ("[pid:tid:time:ERROR:file(line)] text"
    gives "text"); empty when there is none. */
String lastErrorLine(const String& errorOutput);
} // namespace tavesk::devtools
