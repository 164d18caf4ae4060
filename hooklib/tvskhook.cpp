/*
 * Keeps a small record shared by the processes of one user and display, and runs an X11 thread in
 * the process that holds the mouse hook. SetMouseHook claims the record and starts the thread;
 * SetFlags then grabs or frees the physical pointers, and RemoveMouseHook undoes both. Events
 * travel from the X server through run() to MouseHookCallback, which changes only the shared
 * flags. The exports reach the record through sharedState() and return without effect when it is
 * null. One mutex inside MouseHook covers the connection, the grab list and the stop mark; the
 * record itself relies on atomics alone.
 */
#include "tvskhook.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The shared record, field for field as TvskSharedHookState lays it out; every field one
// lock-free word, so processes that map it never see half a write.
struct SharedState
{
    std::atomic<uint32_t> flags;
    std::atomic<int32_t> edgeHookCount;
    // Process id of the hook's holder, or 0 for none; written last when a hook starts, so a failed
    // start leaves 0.
    std::atomic<uint64_t> mouseHook;
    // 1 while the message hook is marked installed, else 0; edgeHookCount decides when it goes
    // back.
    std::atomic<uint64_t> messageHook;
    std::atomic<uint32_t> allowForegroundProcessId;
    // Owner of window as read from its _NET_WM_PID property, 0 when that could not be read.
    std::atomic<uint32_t> windowProcessId;
    std::atomic<uint64_t> window;
};
// The fields add up to 4 + 4 + 8 + 8 + 4 + 4 + 8 = 40 bytes without padding. TvskSharedState casts
// one struct to the other, so a field added here must be added to the header's struct at the same
// place.
static_assert(sizeof(SharedState) == sizeof(TvskSharedHookState) && sizeof(SharedState) == 40);
static_assert(offsetof(SharedState, window) == offsetof(TvskSharedHookState, window));
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

// Per user and display: two users, or two X servers, never share one record.
std::string objectName()
{
    std::string display;
    if (const char* value = std::getenv("DISPLAY"))
        display = value;
    // A shared-memory name may hold no slash after the first, so all but letters and digits is
    // replaced: for user 1000 and display ":0.0" the result is "/tvskhook-1000-_0_0". The cut at
    // 200 characters keeps it within the name length limit.
    for (auto& c : display)
        if (!std::isalnum((unsigned char) c))
            c = '_';
    return "/tvskhook-" + std::to_string((unsigned long) geteuid()) + "-" + display.substr(0, 200);
}

SharedState* openSharedState()
{
    const int fd = shm_open(objectName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // An object that another user made, or that others may open, could steer this user's mouse.
    struct stat status
    {
    };
    // Owner and mode are tested before the size, so a refused object is never resized. Growing a
    // new, empty object fills it with zeros, which reads as no hook, no flags and a count of 0.
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 077) != 0
        || (status.st_size < (off_t) sizeof(SharedState) && ftruncate(fd, sizeof(SharedState)) != 0))
    {
        close(fd);
        return nullptr;
    }
    void* mapped = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor, so closing it here loses nothing.
    close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<SharedState*>(mapped);
}

SharedState* sharedState()
{
    // Opened once, on the first call from whichever thread comes first. A failure is kept too: the
    // pointer then stays null for the rest of the process.
    static SharedState* const state = openSharedState();
    return state;
}

bool processAlive(pid_t pid)
{
    // Signal 0 only asks whether the process exists; EPERM means it does, under another user. Zero
    // and negative ids address process groups and are ruled out first.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// This process's mouse hook: its own X connection, the grabbed devices and the thread that drains
// their events.
class MouseHook
{
public:
    ~MouseHook() { stop(); }

    bool running()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_display != nullptr;
    }

    bool start()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_display != nullptr)
            return false;
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        int event = 0, error = 0, major = 2, minor = 2;
        // The pipe is made last, so when one of these steps fails there is only the display to
        // close.
        if (!XQueryExtension(display, "XInputExtension", &m_opcode, &event, &error)
            || XIQueryVersion(display, &major, &minor) != Success || pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            XCloseDisplay(display);
            return false;
        }
        // A non-null m_display is what marks the hook as running, so it is set only once nothing
        // more can fail, and before the thread that reads it starts.
        m_display = display;
        findXTestPointer();
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask { XIAllMasterDevices, (int) sizeof(bits), bits };
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        XSync(m_display, False);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    // Works in three steps: mark and wake under the lock, join without it, then tear down under it
    // again. run() takes the same lock on its way to the stop mark, so joining while holding it
    // would deadlock. Resetting m_stopping at the end lets a later start() work.
    void stop()
    {
        std::thread thread;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (m_display == nullptr)
                return;
            m_stopping = true;
            thread = std::move(m_thread);
            wake();
        }
        if (thread.joinable())
            thread.join();
        const std::lock_guard<std::mutex> guard(m_lock);
        ungrab();
        XCloseDisplay(m_display);
        m_display = nullptr;
        close(m_wake[0]);
        close(m_wake[1]);
        m_wake[0] = m_wake[1] = -1;
        m_stopping = false;
    }

    // Grabs (or lets go of) every physical slave pointer. A grabbed slave is detached from its
    // master: its events come to this connection only and are dropped, while XTest's device still
    // moves the pointer. Returns once the server has taken the change.
    void hold(bool shouldHold)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_display == nullptr)
            return;
        if (!shouldHold)
            ungrab();
        else if (m_grabbed.empty())
            grab();
        // XSync may move events from the socket into Xlib's own queue, where poll cannot see them;
        // the wake that follows makes the thread look there.
        XSync(m_display, False);
        wake();
    }

    uint32_t pidOfWindow(unsigned long window)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_display == nullptr || window == 0)
            return 0;
        // A window that went away answers BadWindow: the default handler would end the process.
        auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const Atom property = XInternAtom(m_display, "_NET_WM_PID", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        uint32_t pid = 0;
        // Asks for one 32-bit item. Xlib hands format 32 data back as an array of longs, whatever
        // their width, hence the read through unsigned long below.
        if (XGetWindowProperty(m_display, (Window) window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &remaining, &data)
                == Success
            && data != nullptr)
        {
            if (type == XA_CARDINAL && format == 32 && count == 1)
                pid = (uint32_t) * reinterpret_cast<unsigned long*>(data);
            XFree(data);
        }
        // Errors arrive asynchronously, so they are collected while the quiet handler is still in
        // place; it applies to the whole process.
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return pid;
    }

private:
    void wake()
    {
        if (m_wake[1] >= 0)
        {
            const char byte = 1;
            // The pipe does not block. If it is full the write fails, but the bytes already
            // waiting wake the thread just as well.
            [[maybe_unused]] const auto written = write(m_wake[1], &byte, 1);
        }
    }

    void findXTestPointer()
    {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count);
        for (int i = 0; i < count; ++i)
            if (devices[i].use == XISlavePointer && std::strstr(devices[i].name, "XTEST") != nullptr)
                m_xtestPointer = devices[i].deviceid;
        XIFreeDeviceInfo(devices);
    }

    void grab()
    {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_ButtonPress);
        XISetMask(bits, XI_ButtonRelease);
        XISetMask(bits, XI_Motion);
        for (int i = 0; i < count; ++i)
        {
            const auto& device = devices[i];
            // XTest's pointer has to stay attached to its master, or injected clicks would be held
            // back along with the physical ones.
            if (device.use != XISlavePointer || std::strstr(device.name, "XTEST") != nullptr)
                continue;
            XIEventMask mask { device.deviceid, (int) sizeof(bits), bits };
            // Only devices whose grab succeeded are listed, so ungrab() never touches one that
            // another client holds.
            if (XIGrabDevice(m_display, device.deviceid, DefaultRootWindow(m_display), CurrentTime, None,
                             XIGrabModeAsync, XIGrabModeAsync, False, &mask)
                == GrabSuccess)
                m_grabbed.push_back(device.deviceid);
        }
        XIFreeDeviceInfo(devices);
    }

    void ungrab()
    {
        for (const int device : m_grabbed)
            XIUngrabDevice(m_display, device, CurrentTime);
        m_grabbed.clear();
    }

    void run()
    {
        for (;;)
        {
            pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            // Held for the whole pass, including the MouseHookCallback calls. That function must
            // therefore not call anything that takes this lock, such as hold() or pidOfWindow().
            const std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopping)
                return;
            char drain[64];
            while (read(m_wake[0], drain, sizeof(drain)) > 0)
            {
            }
            while (XPending(m_display) > 0)
            {
                XEvent event;
                XNextEvent(m_display, &event);
                // Event data that was fetched must be freed again; this branch leaves before there
                // is any to free.
                if (event.xcookie.type != GenericEvent || event.xcookie.extension != m_opcode
                    || !XGetEventData(m_display, &event.xcookie))
                    continue;
                const int type = event.xcookie.evtype;
                int source = -1;
                if (type == XI_RawButtonPress || type == XI_RawButtonRelease || type == XI_RawMotion)
                    source = static_cast<XIRawEvent*>(event.xcookie.data)->sourceid;
                else if (type == XI_ButtonPress || type == XI_ButtonRelease || type == XI_Motion)
                    source = static_cast<XIDeviceEvent*>(event.xcookie.data)->sourceid;
                if (source >= 0)
                {
                    // The callback's answer is not used here: a physical event is held back by the
                    // grab, not by the return value.
                    const TvskMouseEvent mouse { type, source, source == m_xtestPointer ? 1 : 0 };
                    MouseHookCallback(0, type, &mouse);
                }
                XFreeEventData(m_display, &event.xcookie);
            }
        }
    }

    std::mutex m_lock;
    Display* m_display = nullptr;
    int m_opcode = 0;
    // Stays -1 when no XTest pointer is found, and then no event counts as injected, since sources
    // below 0 are skipped.
    int m_xtestPointer = -1;
    std::vector<int> m_grabbed;
    int m_wake[2] = { -1, -1 };
    bool m_stopping = false;
    std::thread m_thread;
};

MouseHook& mouseHook()
{
    static MouseHook hook;
    return hook;
}

// The hook handle in the shared record is the process that runs the hook.
uint64_t ownToken()
{
    return (uint64_t) getpid();
}
} // namespace

extern "C"
{

    int SetMouseHook(unsigned long window, int processId)
    {
        auto* state = sharedState();
        if (state == nullptr)
            return 0;
        state->window = window;
        state->allowForegroundProcessId = (uint32_t) processId;
        auto& hook = mouseHook();
        // Read once so that both tests see the same holder. If it is this process's own id but no
        // hook runs here, the entry is stale as well.
        const uint64_t holder = state->mouseHook;
        // A hook left behind by a process that died is no hook.
        const bool held = holder != 0 && (holder == ownToken() ? hook.running() : processAlive((pid_t) holder));
        if (held)
        {
            state->windowProcessId = hook.pidOfWindow(window);
            return 0;
        }
        // The record outlives a program that was killed in the middle of a remote click: its hold
        // is no one's now, and a new hook starts with the local mouse free.
        state->mouseHook = 0;
        state->flags = 0;
        if (!hook.start())
            return 0;
        state->windowProcessId = hook.pidOfWindow(window);
        state->mouseHook = ownToken();
        return 1;
    }

    int RemoveMouseHook(void)
    {
        auto* state = sharedState();
        if (state == nullptr || state->mouseHook != ownToken() || !mouseHook().running())
            return 0;
        // The grabs end before the record is cleared, so another process cannot claim the hook
        // while this one still holds the devices.
        mouseHook().stop();
        state->mouseHook = 0;
        return 1;
    }

    void SetFlags(int flags)
    {
        auto* state = sharedState();
        if (state == nullptr)
            return;
        state->flags = (uint32_t) flags;
        // The flags are stored for all processes, but just the holder has a connection to grab
        // with. Both 0x10 and 0x11 hold the mouse; 0x1 frees it.
        if (state->mouseHook == ownToken())
            mouseHook().hold((flags & TVSK_BLOCK_LOCAL_MOUSE) != 0);
    }

    int GetFlags(void)
    {
        auto* state = sharedState();
        return state != nullptr ? (int) state->flags.load() : 0;
    }

    long MouseHookCallback(int code, long, const TvskMouseEvent* event)
    {
        auto* state = sharedState();
        if (code < 0 || code == 3 || event == nullptr || state == nullptr)
            return 0;
        if (event->injected != 0)
        {
            state->flags |= TVSK_LAST_EVENT_INJECTED;
            return 0;
        }
        // Clears one bit and reads the other in a single atomic step: 0x11 becomes 0x10 and the
        // answer is 1, while 0x1 becomes 0 and the answer is 0.
        const auto before = state->flags.fetch_and(~(uint32_t) TVSK_LAST_EVENT_INJECTED);
        return (before & TVSK_BLOCK_LOCAL_MOUSE) != 0 ? 1 : 0;
    }

    int SetEdgeprocHook(void)
    {
        auto* state = sharedState();
        if (state == nullptr)
            return 0;
        ++state->edgeHookCount;
        uint64_t none = 0;
        // Succeeds only when the mark was 0, so with two calls in a row the first answers 1 and
        // the second 0, though both are counted.
        return state->messageHook.compare_exchange_strong(none, 1) ? 1 : 0;
    }

    int RemoveEdgeprocHook(void)
    {
        auto* state = sharedState();
        // fetch_sub gives the count before the subtraction, so 1 means this call removed the last
        // reference. After two installs the first removal answers 0 and the second 1.
        if (state == nullptr || state->edgeHookCount.fetch_sub(1) != 1)
            return 0;
        return state->messageHook.exchange(0) != 0 ? 1 : 0;
    }

    long EdgeprocHookCallback(int, long, const void*)
    {
        return 0;
    }

    const TvskSharedHookState* TvskSharedState(void)
    {
        return reinterpret_cast<const TvskSharedHookState*>(sharedState());
    }
}
