#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace juce::devtools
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

/** One running browser process with its two protocol pipes. */
class ChromiumProcess
{
public:
    /** Starts the executable with the switches; a non-empty home replaces HOME for it. Its
        standard output and error go to /dev/null (it blocks when nobody drains them). Throws
        std::runtime_error when the process cannot be started. */
    ChromiumProcess(const File& executable, const StringArray& switches, const File& home);
    ~ChromiumProcess();

    /** Descriptors for the protocol: read replies and events from one, write commands to the
        other. The caller takes them over (each can be taken once; -1 afterwards). */
    int takeReadFd();
    int takeWriteFd();

    pid_t getPid() const noexcept { return m_pid; }

    /** Ends the browser: SIGTERM, then SIGKILL when it lingers, and reaps it. */
    void terminate();

private:
    pid_t m_pid = -1;
    int m_readFd = -1;
    int m_writeFd = -1;

    JUCE_DECLARE_NON_COPYABLE(ChromiumProcess)
};
} // namespace juce::devtools
