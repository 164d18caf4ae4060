#include "platform/EventQueueWatch.h"

// The framework's X connection is reached through its own declarations of the X11 layer.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

// The loop's entry that runs the reader registered for a descriptor, outside its own wait.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/FrameworkDisplay.h"

#include <X11/Xlibint.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tavesk::platform
{
namespace
{
using WireToEvent = Bool (*)(::Display*, XEvent*, xEvent*);

// Every event Xlib takes off the wire into its queue passes through the converter of its type,
// whichever call read it. The converters below run the type's own one and, when the event is
// kept, make a descriptor of ours readable, on which the loop waits beside the X connection.
struct QueueWatch
{
    ::Display* display = nullptr;
    int wakeFd = -1;
    std::atomic<bool> woken { false };
    // Filled with the display locked; read by the converters, which Xlib runs with it locked.
    std::array<WireToEvent, 128> previous {};
};

QueueWatch& queueWatch()
{
    static QueueWatch watch;
    return watch;
}

Bool noteQueuedEvent(::Display* display, XEvent* event, xEvent* wire)
{
    auto& watch = queueWatch();
    const Bool keep = watch.previous[wire->u.u.type & 0x7f](display, event, wire);
    // One wake stands for all the events queued until the loop has looked.
    if (keep && !watch.woken.exchange(true))
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(watch.wakeFd, &one, sizeof(one));
    }
    return keep;
}

void dispatchQueuedEvents(int fd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(fd, &count, sizeof(count));
    auto& watch = queueWatch();
    // Cleared before the queue is looked at: an event queued from here on wakes the loop again.
    watch.woken = false;
    auto* display = frameworkDisplay();
    // Most wakes come from the framework's own reader, which has emptied the queue meanwhile.
    if (display == nullptr || display != watch.display || XEventsQueued(display, QueuedAlready) == 0)
        return;
    LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
}
} // namespace

void watchFrameworkEventQueue()
{
    auto* display = frameworkDisplay();
    auto& watch = queueWatch();
    if (display == nullptr || display == watch.display)
        return;

    if (watch.wakeFd < 0)
    {
        watch.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (watch.wakeFd < 0)
            return;
        LinuxEventLoop::registerFdCallback(watch.wakeFd, dispatchQueuedEvents);
    }

    XLockDisplay(display);
    watch.display = display;
    // Types 0 and 1 are errors and replies, 2 the first event (KeyPress, a name the framework
    // takes for its own class); generic events have converters of their own, which the framework
    // does not use.
    for (int type = 2; type < (int) watch.previous.size(); ++type)
        if (type != GenericEvent)
            watch.previous[(size_t) type] = XESetWireToEvent(display, type, noteQueuedEvent);
    XUnlockDisplay(display);
}
void ignoreOtherClientsWindows()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;
    XLockDisplay(display);
    // The framework's only selection on the root window; its own windows keep theirs.
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    XFlush(display);
    XUnlockDisplay(display);
}
} // namespace tavesk::platform
