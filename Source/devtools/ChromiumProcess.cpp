/*
 * Finds, configures, starts and ends a headless Chromium that is driven over two pipes. The free
 * functions work out the executable, profile folder, switches and home folder for a launch. The
 * constructor starts the child and keeps one end of the command pipe and one of the reply pipe,
 * which a caller can take over, while a reader thread collects the tail of its standard error. The
 * process id stays positive until waitpid collects the exit status; signalling, waiting and
 * describing the exit share that state under one lock. Destruction ends the browser before it
 * closes the descriptors still held.
 */
#include "devtools/ChromiumProcess.h"
#include "core/OutsideText.h"

#include "core/DiagnosticLog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tavesk::devtools
{
namespace
{
// Runs a program with an argument vector (never a shell) and returns its output, or empty text
// when it cannot be run, fails or takes longer than the time given.
String runForOutput(const StringArray& arguments, int timeoutMs)
{
    ChildProcess child;
    if (!child.start(arguments, ChildProcess::wantStdOut))
        return {};
    const String output = child.readAllProcessOutput();
    if (!child.waitForProcessToFinish(timeoutMs))
    {
        child.kill();
        return {};
    }
    return child.getExitCode() == 0 ? output : String();
}

// A descriptor above the two the browser expects, so that placing the pipes at 3 and 4 never
// overwrites one of them.
int highDescriptor(int fd)
{
    // Gives the lowest free descriptor from 10 up and keeps close-on-exec set, so the copy does
    // not leak into the browser.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}
} // namespace

File findChromiumExecutable()
{
    // Looked for as a user starts it, on the path. Debian's "chromium" there is a launcher for the
    // real program in /usr/lib/chromium, which is started directly when it is there.
    const File real("/usr/lib/chromium/chromium");
    for (const auto& folder : StringArray::fromTokens(SystemStats::getEnvironmentVariable("PATH", {}), ":", ""))
    {
        // Relative entries would depend on the current folder, so they are passed over.
        if (!File::isAbsolutePath(folder))
            continue;
        const File candidate = File(folder).getChildFile("chromium");
        if (!candidate.existsAsFile() || ::access(candidate.getFullPathName().toRawUTF8(), X_OK) != 0)
            continue;
        // getLinkedTarget() returns the file itself when it is no link, so this matches both
        // /usr/bin/chromium and a link to it.
        const bool launcher = candidate.getLinkedTarget() == File("/usr/bin/chromium");
        if (launcher && real.existsAsFile() && ::access(real.getFullPathName().toRawUTF8(), X_OK) == 0)
            return real;
        return candidate;
    }
    return {};
}

String getChromiumVersion(const File& executable)
{
    static std::mutex lock;
    static std::map<String, String> known;
    // Held while the browser runs for its version, so callers arriving together wait for one run
    // instead of starting several.
    const std::lock_guard<std::mutex> guard(lock);
    const String key = executable.getFullPathName();
    if (auto found = known.find(key); found != known.end())
        return found->second;

    String version;
    if (executable.existsAsFile())
    {
        // "Chromium 156.0.8078.149 built on Debian GNU/Linux 12 (bookworm)"
        for (const auto& token : StringArray::fromTokens(runForOutput({ key, "--version" }, 15000), " \t\r\n", ""))
            if (token.containsOnly("0123456789.") && token.containsChar('.'))
            {
                version = token;
                break;
            }
    }
    // An empty result is remembered too: an executable that gave no version is not run again while
    // this program lives.
    known[key] = version;
    return version;
}

File getBrowserProfileFolder()
{
    String dataHome = SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    // An unset or relative value falls back to .local/share in the user's home.
    if (!File::isAbsolutePath(dataHome))
        dataHome = File::getSpecialLocation(File::userHomeDirectory).getChildFile(".local/share").getFullPathName();
    return File(dataHome).getChildFile("Tavesk").getChildFile("browser");
}

StringArray chromiumSwitches(const File& profileFolder, const StringArray& extraSwitches, bool runningAsRoot)
{
    // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes replies
    // to 4, which is where the constructor places the pipes.
    StringArray switches { "--headless", "--remote-debugging-pipe",
                           "--user-data-dir=" + profileFolder.getFullPathName(), "--no-first-run",
                           "--no-default-browser-check", "--disable-background-networking",
                           "--disable-component-update", "--disable-sync",
                           // Pages restored from the back-forward cache report no load.
                           "--disable-features=BackForwardCache" };
    // Chromium refuses to start as root while its sandbox is on.
    if (runningAsRoot)
        switches.add("--no-sandbox");
    // The browser honours only the last of a repeated switch: feature lists are joined into ours.
    const String features = "--disable-features=";
    for (const auto& extra : extraSwitches)
    {
        // An argument without "--" would be taken as a page to open; an exact repeat adds nothing.
        if (!extra.startsWith("--") || switches.contains(extra))
            continue;
        const int existing = switches.indexOf(features + "BackForwardCache");
        if (extra.startsWith(features) && existing >= 0)
            switches.set(existing, switches[existing] + "," + extra.substring(features.length()));
        else
            switches.add(extra);
    }
    return switches;
}

// Builds a certificate store from the PEM file named by TAVESK_EXTRA_CA and returns the folder to
// pass to the constructor as home, because the browser looks for .pki/nssdb under HOME. An empty
// File means there is no such store, and the constructor then leaves HOME as it is.
File prepareExtraTrust(const File& profileFolder)
{
    const String caPath = SystemStats::getEnvironmentVariable("TAVESK_EXTRA_CA", {});
    if (caPath.isEmpty())
        return {};
    const File caFile(caPath);
    const String pem = caFile.loadFileAsString();
    const String begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    if (!pem.contains(begin))
    {
        writeLogLine("prepareExtraTrust: no certificate in " + caPath);
        return {};
    }

    const File home = profileFolder.getChildFile("home");
    const File store = home.getChildFile(".pki/nssdb");
    // Starting from an empty store drops certificates that an earlier call added and the PEM file
    // no longer has.
    store.deleteRecursively();
    if (!store.createDirectory())
        return {};
    const String database = "sql:" + store.getFullPathName();
    // Empty output alone does not tell failure from a quiet success, so the database file decides.
    if (runForOutput({ "certutil", "-d", database, "-N", "--empty-password" }, 15000).isEmpty()
        && !store.getChildFile("cert9.db").existsAsFile())
    {
        writeLogLine("prepareExtraTrust: certutil could not make the browser's certificate store");
        return {};
    }

    int count = 0;
    // Each certificate is imported by itself under a numbered name. The search resumes one
    // character after the last begin mark, and a block without an end mark stops the loop.
    for (int at = pem.indexOf(begin); at >= 0; at = pem.indexOf(at + 1, begin))
    {
        const int stop = pem.indexOf(at, end);
        if (stop < 0)
            break;
        const File one = store.getChildFile("extra-" + String(++count) + ".pem");
        one.replaceWithText(pem.substring(at, stop + end.length()) + "\n");
        // "C,," trusts the certificate as an authority for TLS servers only, not for mail or code
        // signing.
        runForOutput({ "certutil", "-d", database, "-A", "-t", "C,,", "-n", "Tavesk extra CA " + String(count), "-i",
                       one.getFullPathName() },
                     15000);
        one.deleteFile();
    }
    return home;
}

bool isProfileInUse(const File& profileFolder)
{
    // The browser's lock is a link whose target is "<host name>-<process id>".
    char target[512];
    const auto lock = profileFolder.getChildFile("SingletonLock").getFullPathName();
    // readlink adds no terminating zero, so the text is built from the returned length. A missing
    // lock, or one that is no link, gives -1 and means the profile is free.
    const ssize_t length = ::readlink(lock.toRawUTF8(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    const String text = stringFromOutside(std::string_view(target, (size_t) length));
    // Split at the last hyphen because host names may contain some: "my-host-4242" gives "my-host"
    // and 4242.
    const String host = text.upToLastOccurrenceOf("-", false, false);
    const int pid = text.fromLastOccurrenceOf("-", false, false).getIntValue();
    char ours[256] = {};
    // A process on another machine cannot be checked from here, so its lock counts as in use.
    if (::gethostname(ours, sizeof ours - 1) != 0 || host != String::fromUTF8(ours))
        return true;
    // Signal 0 only tests whether the process exists; EPERM means that it does, under another
    // user.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Returns the message of the last line logged as an error, or empty text. "[12:34:ERROR:gpu.cc(5)]
// No display" gives "No display". The level must stand before the first "] ", so a message that
// merely quotes ":ERROR:" does not count.
String lastErrorLine(const String& errorOutput)
{
    String found;
    for (const auto& line : StringArray::fromLines(errorOutput))
    {
        const auto mark = line.upToFirstOccurrenceOf("] ", false, false);
        if (line.startsWithChar('[') && line.contains("] ") && (mark.contains(":ERROR:") || mark.contains(":FATAL:")))
            found = line.fromFirstOccurrenceOf("] ", false, false).trim();
    }
    return found;
}

/** The browser's standard error, read until it ends or the owner stops; the last bytes are kept. */
class ChromiumProcess::ErrorOutput
{
public:
    static constexpr size_t keptBytes = 16384;

    // Takes over fd, which the destructor closes. Without a wake pipe both ends are -1 and run()
    // looks at the flag every 100 ms instead.
    explicit ErrorOutput(int fd) : m_fd(fd)
    {
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { run(); });
    }

    ~ErrorOutput()
    {
        // The flag is set before the wake byte is written, so a reader between two polls sees one
        // or the other.
        m_stopping = true;
        if (m_wake[1] >= 0)
        {
            const char wake = 1;
            [[maybe_unused]] auto ignored = ::write(m_wake[1], &wake, 1);
        }
        // The descriptors are closed only after the join; closed earlier, their numbers could be
        // reused while the thread still polls them.
        m_thread.join();
        for (int fd : { m_fd, m_wake[0], m_wake[1] })
            if (fd >= 0)
                ::close(fd);
    }

    // True once the output has ended; a negative time waits for as long as that takes.
    bool waitForEnd(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const auto ended = [this] { return m_ended; };
        if (timeoutMs < 0)
        {
            // Returns only when run() has finished, whether through the end of the output, an
            // error or a stop.
            m_endedChanged.wait(lock, ended);
            return true;
        }
        return m_endedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
    }

    // The text so far, after waiting up to timeoutMs for the output to end.
    String text(int timeoutMs)
    {
        // waitForEnd() must have released the lock before it is taken again below, as the mutex is
        // not recursive. After a timeout the text may still be growing.
        waitForEnd(timeoutMs);
        const std::lock_guard<std::mutex> guard(m_lock);
        return stringFromOutside(std::string_view(m_kept.data(), m_kept.size()));
    }

private:
    void run()
    {
        char chunk[4096];
        // Without a wake pipe a stop is seen at the next look at the flag.
        const int waitMs = m_wake[0] >= 0 ? -1 : 100;
        while (!m_stopping)
        {
            // revents starts at 0, so the test of fds[1] below also holds when only the first
            // entry is polled.
            pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            const int ready = ::poll(fds, m_wake[0] >= 0 ? 2 : 1, waitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || fds[1].revents != 0)
                break;
            if (ready == 0)
                continue;
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means that every write end is closed, which is the normal end.
            if (n <= 0)
                break;
            const std::lock_guard<std::mutex> guard(m_lock);
            m_kept.append(chunk, (size_t) n);
            // Drops the oldest bytes: 16000 kept and 4096 new make 20096, so the first 3712 go.
            if (m_kept.size() > keptBytes)
                m_kept.erase(0, m_kept.size() - keptBytes);
        }
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            // Set under the lock so that a waiter cannot miss the change between checking the
            // condition and going to sleep.
            m_ended = true;
        }
        m_endedChanged.notify_all();
    }

    int m_fd;
    int m_wake[2] { -1, -1 };
    std::atomic<bool> m_stopping { false };
    std::mutex m_lock;
    std::condition_variable m_endedChanged;
    std::string m_kept;
    bool m_ended = false; // under m_lock
    std::thread m_thread; // last: it starts once the members it uses exist
};

// Throws std::runtime_error when a pipe or the browser cannot be made. The destructor does not run
// for a constructor that throws, so these failure paths close the descriptors opened so far
// themselves.
ChromiumProcess::ChromiumProcess(const File& executable, const StringArray& switches, const File& home)
{
    int commands[2], replies[2], errors[2];
    if (::pipe2(commands, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(replies, O_CLOEXEC) != 0)
    {
        ::close(commands[0]);
        ::close(commands[1]);
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(errors, O_CLOEXEC) != 0)
    {
        for (int fd : { commands[0], commands[1], replies[0], replies[1] })
            ::close(fd);
        throw std::runtime_error("pipe failed");
    }
    for (int* fd : { &commands[0], &commands[1], &replies[0], &replies[1], &errors[0], &errors[1] })
        *fd = highDescriptor(*fd);

    std::vector<std::string> argumentText { executable.getFullPathName().toStdString() };
    for (const auto& s : switches)
        argumentText.push_back(s.toStdString());
    // The pointers lead into argumentText, so it must be complete first: growing the vector moves
    // its strings. The environment below follows the same order.
    std::vector<char*> argv;
    for (auto& s : argumentText)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentText;
    // The inherited HOME is left out when a home folder is given, so the child does not get two.
    for (char** e = environ; *e != nullptr; ++e)
        if (home == File() || std::strncmp(*e, "HOME=", 5) != 0)
            environmentText.emplace_back(*e);
    if (home != File())
        environmentText.push_back("HOME=" + home.getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& s : environmentText)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these out in order. dup2 clears close-on-exec on its target, so 3, 4 and 2
    // survive the start while the pipes' original descriptors close. Were replies[1] itself 3,
    // this first step would overwrite it, hence highDescriptor().
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, replies[1], 4);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    const int failed = ::posix_spawn(&m_pid, argumentText[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    ::close(commands[0]);
    ::close(replies[1]);
    ::close(errors[1]);
    // posix_spawn returns the error number instead of setting errno. The child's pipe ends are
    // closed above in both cases; a write end left open here would keep the replies and the error
    // output from ever ending.
    if (failed != 0)
    {
        ::close(commands[1]);
        ::close(replies[0]);
        ::close(errors[0]);
        m_pid = -1;
        throw std::runtime_error("the browser " + executable.getFullPathName().toStdString()
                                 + " could not be started: " + std::strerror(failed));
    }
    // Stays set after reap() clears m_pid, so describeExit() can tell an ended browser from one
    // that never started.
    m_startedPid = m_pid;
    m_writeFd = commands[1];
    m_readFd = replies[0];
    m_errorOutput = std::make_unique<ErrorOutput>(errors[0]);
}

ChromiumProcess::~ChromiumProcess()
{
    // Comes first, so that the browser gets its signal before its pipes close. Descriptors handed
    // out by the take methods are -1 here and belong to their taker.
    terminate();
    for (int fd : { m_readFd, m_writeFd })
        if (fd >= 0)
            ::close(fd);
}

int ChromiumProcess::takeReadFd()
{
    // The caller must close the descriptor; a second call returns -1.
    return std::exchange(m_readFd, -1);
}

int ChromiumProcess::takeWriteFd()
{
    return std::exchange(m_writeFd, -1);
}

// True when no child is left to wait for, including when it was collected earlier. A blocking call
// holds the lock until the child ends, which holds up the other methods that need it.
bool ChromiumProcess::reap(bool block)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_pid <= 0)
        return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs.
    if (::waitpid(m_pid, &status, block ? 0 : WNOHANG) != m_pid)
        return false;
    m_status = status;
    // Cleared in the same locked step as the wait, because the system may reuse the number from
    // then on.
    m_pid = -1;
    return true;
}

bool ChromiumProcess::waitForExit(int timeoutMs)
{
    using namespace std::chrono;
    for (const auto deadline = steady_clock::now() + milliseconds(jmax(0, timeoutMs));;)
    {
        // Checked before the deadline, so a timeout of zero or less still makes one attempt. With
        // 50 ms the looks come at about 0, 20, 40 and 60 ms.
        if (reap(false))
            return true;
        if (steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
}

// Empty while the browser runs or has not been collected by reap(). Otherwise it reads like "was
// ended by signal 9 (Killed)" or "ended with exit status 1".
String ChromiumProcess::describeExit() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_pid > 0 || m_startedPid <= 0)
        return {};
    if (WIFSIGNALED(m_status))
    {
        // The description of the signal, from a table (strsignal is not safe on several threads).
        const char* description = ::sigdescr_np(WTERMSIG(m_status));
        return "was ended by signal " + String(WTERMSIG(m_status))
               + (description != nullptr ? " (" + String(description) + ")" : String());
    }
    return "ended with exit status " + String(WEXITSTATUS(m_status));
}

String ChromiumProcess::errorReason(int timeoutMs)
{
    {
        // The lock covers only this check; held during the wait for output below, it would block
        // reap() and sendSignal() for up to timeoutMs.
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_pid <= 0 && WIFSIGNALED(m_status))
            return {};
    }
    return m_errorOutput != nullptr ? lastErrorLine(m_errorOutput->text(timeoutMs)) : String();
}

bool ChromiumProcess::sendSignal(int signal)
{
    // Under the lock, so the number is never one the system has given to another process since.
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_pid <= 0)
        return false;
    ::kill(m_pid, signal);
    return true;
}

// Helper processes inherit the standard error, and the pipe ends only once its last holder has
// closed it, which can be after the browser's own exit.
bool ChromiumProcess::waitForHelpersToEnd(int timeoutMs)
{
    return m_errorOutput == nullptr || m_errorOutput->waitForEnd(timeoutMs);
}

void ChromiumProcess::terminate()
{
    // Allows one second for an orderly end. After the browser has been collected sendSignal()
    // returns false, so a repeated call does nothing.
    if (!sendSignal(SIGTERM) || waitForExit(1000))
        return;
    sendSignal(SIGKILL);
    // SIGKILL cannot be caught, so waiting without a limit is acceptable, and it leaves no zombie
    // process behind.
    reap(true);
}
} // namespace tavesk::devtools
