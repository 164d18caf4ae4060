// Starts a program and reports, as the X server sees them, when its window was mapped and when the
// program first drew into it: the moments a user sees a window appear and then its content.
//
//   tavesk_bench_window_watch TITLE-PREFIX -- PROGRAM [ARGUMENTS...]
//
// Prints "pid N" and "spawned S" (wall-clock seconds, for matching log times) at once, then
// "window W H", "mapped MS" and "painted MS" (milliseconds since the program was started) for the
// first mapped top-level window of that process whose title starts with TITLE-PREFIX. The program
// is left running for the caller to end; the watcher reaps it and then exits 0. Exits 1 when the
// display or its DAMAGE extension is missing, after "ended" when the program ends before its
// window is painted, and after "timeout" (ending the program) when that takes over 60 s.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

// Windows come and go while we watch; a request on one that just vanished is not a failure.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

struct Watched
{
    Damage damage = 0;
    std::optional<Clock::time_point> mapped, painted;
};

class Watcher
{
public:
    Watcher(Display* display, int damageEvents, std::string titlePrefix)
        : m_display(display), m_damageEvents(damageEvents), m_prefix(std::move(titlePrefix))
    {
    }

    // Follows every new top-level window from its creation, before it can be mapped.
    void start() { XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask); }

    void setProcess(pid_t pid, Clock::time_point spawned)
    {
        m_pid = pid;
        m_spawned = spawned;
    }

    // Handles one event; true once the program's window has been mapped and painted.
    bool handle(const XEvent& event)
    {
        const auto now = Clock::now();
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(m_display))
            follow(event.xcreatewindow.window, now);
        else if (event.type == MapNotify && event.xmap.event == event.xmap.window)
        {
            if (auto found = m_windows.find(event.xmap.window); found != m_windows.end() && !found->second.mapped)
                found->second.mapped = now;
        }
        else if (event.type == m_damageEvents + XDamageNotify)
        {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            XDamageSubtract(m_display, damage.damage, None, None);
            if (auto found = m_windows.find(damage.drawable);
                found != m_windows.end() && found->second.mapped && !found->second.painted)
                found->second.painted = now;
        }
        return report();
    }

private:
    void follow(Window window, Clock::time_point now)
    {
        auto& watched = m_windows[window];
        XSelectInput(m_display, window, StructureNotifyMask);
        watched.damage = XDamageCreate(m_display, window, XDamageReportNonEmpty);
        // Mapped before our selection took effect: the best moment known is now.
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state != IsUnmapped)
            watched.mapped = now;
    }

    bool isOurs(Window window) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        bool ours = false;
        if (XGetWindowProperty(m_display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                               &data)
                == Success
            && data != nullptr && format == 32 && count == 1)
            ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == m_pid;
        if (data != nullptr)
            XFree(data);
        if (!ours)
            return false;
        // The title's bytes whatever its encoding (the framework writes it as UTF-8).
        XTextProperty name {};
        if (!XGetWMName(m_display, window, &name) || name.value == nullptr)
            return false;
        ours = name.nitems >= m_prefix.size() && std::memcmp(name.value, m_prefix.data(), m_prefix.size()) == 0;
        XFree(name.value);
        return ours;
    }

    bool report()
    {
        for (auto& [window, watched] : m_windows)
        {
            if (!watched.mapped || !watched.painted || !isOurs(window))
                continue;
            XWindowAttributes attributes {};
            XGetWindowAttributes(m_display, window, &attributes);
            std::printf("window %d %d\nmapped %.1f\npainted %.1f\n", attributes.width, attributes.height,
                        msSinceSpawn(*watched.mapped), msSinceSpawn(*watched.painted));
            return true;
        }
        return false;
    }

    double msSinceSpawn(Clock::time_point t) const
    {
        return std::chrono::duration<double, std::milli>(t - m_spawned).count();
    }

    Display* m_display;
    int m_damageEvents;
    std::string m_prefix;
    pid_t m_pid = 0;
    Clock::time_point m_spawned;
    std::map<Window, Watched> m_windows;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[2], "--") != 0)
    {
        std::fprintf(stderr, "usage: %s TITLE-PREFIX -- PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int damageEvents = 0, damageErrors = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &damageEvents, &damageErrors))
    {
        std::fprintf(stderr, "window watch: no X display with the DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    Watcher watcher(display, damageEvents, argv[1]);
    watcher.start();
    XSync(display, False);

    const auto wallClock = std::chrono::system_clock::now();
    const auto spawned = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[3], nullptr, nullptr, argv + 3, environ) != 0)
    {
        std::fprintf(stderr, "window watch: cannot start %s\n", argv[3]);
        return 1;
    }
    watcher.setProcess(pid, spawned);
    std::printf("pid %d\nspawned %.6f\n", static_cast<int>(pid),
                std::chrono::duration<double>(wallClock.time_since_epoch()).count());

    const auto deadline = spawned + std::chrono::seconds(60);
    pollfd connection { ConnectionNumber(display), POLLIN, 0 };
    while (Clock::now() < deadline)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (watcher.handle(event))
            {
                waitpid(pid, nullptr, 0);
                return 0;
            }
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
        {
            std::printf("ended\n");
            return 1;
        }
        poll(&connection, 1, 100);
    }
    std::printf("timeout\n");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 1;
}
