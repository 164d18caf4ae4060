#include "platform/SleepSignal.h"

#include "core/DiagnosticLog.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tavesk::platform
{
namespace
{
constexpr const char* logind = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";

// Commands to the bus thread through its pipe.
constexpr char stopCommand = 'q';
constexpr char releaseCommand = 'r';

/** The bus connection belongs to one thread of its own (sd-bus objects are not to be shared
    between threads); the other threads reach it through a pipe. */
class LogindSleepSignal final : public SleepSignalSource
{
public:
    static std::unique_ptr<LogindSleepSignal> open()
    {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0)
            return nullptr;

        std::unique_ptr<LogindSleepSignal> source(new LogindSleepSignal(bus));
        // The sender is part of the match: only logind's own signal counts, not one that any
        // other program on the bus sends under the same names.
        if (sd_bus_match_signal(bus, &source->match, logind, managerPath, managerInterface, "PrepareForSleep",
                                &LogindSleepSignal::onSignal, source.get())
                < 0
            || ::pipe2(source->commandFds, O_CLOEXEC) != 0)
            return nullptr;
        return source;
    }

    ~LogindSleepSignal() override
    {
        if (thread.joinable())
        {
            send(stopCommand);
            thread.join();
        }
        releaseDelayLock();
        sd_bus_slot_unref(match);
        sd_bus_flush_close_unref(bus);
        for (const int fd : commandFds)
            if (fd >= 0)
                ::close(fd);
    }

    void listen(std::function<void(bool)> onPrepareForSleep) override
    {
        if (thread.joinable() || commandFds[0] < 0)
            return;
        callback = std::move(onPrepareForSleep);
        thread = std::thread([this] { run(); });
    }

    void readyForSleep() override { send(releaseCommand); }

private:
    explicit LogindSleepSignal(sd_bus* connection) : bus(connection) {}

    void send(char command)
    {
        for (;;)
        {
            const auto written = ::write(commandFds[1], &command, 1);
            if (written >= 0 || errno != EINTR)
                return;
        }
    }

    void run()
    {
        takeDelayLock();
        for (;;)
        {
            // Everything the bus has for us is handled before waiting.
            while (sd_bus_process(bus, nullptr) > 0)
            {
            }

            uint64_t timeoutUs = UINT64_MAX;
            sd_bus_get_timeout(bus, &timeoutUs);
            pollfd entries[2] { { sd_bus_get_fd(bus), (short) sd_bus_get_events(bus), 0 },
                                { commandFds[0], POLLIN, 0 } };
            const int timeoutMs = timeoutUs == UINT64_MAX ? -1 : (int) std::min<uint64_t>(timeoutUs / 1000, 60000);
            if (::poll(entries, 2, timeoutMs) < 0 && errno != EINTR)
                return;

            if ((entries[0].revents & (POLLHUP | POLLERR)) != 0 && (entries[0].revents & POLLIN) == 0)
            {
                writeLogLine("SleepSignal: the system bus went away; sleep is no longer followed");
                return;
            }

            if ((entries[1].revents & POLLIN) != 0)
            {
                char command = 0;
                if (::read(commandFds[0], &command, 1) == 1)
                {
                    if (command == stopCommand)
                        return;
                    if (command == releaseCommand)
                        releaseDelayLock();
                }
            }
        }
    }

    static int onSignal(sd_bus_message* message, void* userData, sd_bus_error*)
    {
        int goingToSleep = 0;
        if (sd_bus_message_read(message, "b", &goingToSleep) < 0)
            return 0; // not the signal's form: skipped
        auto& self = *static_cast<LogindSleepSignal*>(userData);
        // Taken again for the next sleep; the first is released by readyForSleep.
        if (goingToSleep == 0)
            self.takeDelayLock();
        self.callback(goingToSleep != 0);
        return 0;
    }

    void takeDelayLock()
    {
        if (delayLockFd >= 0)
            return;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int fd = -1;
        if (sd_bus_call_method(bus, logind, managerPath, managerInterface, "Inhibit", &error, &reply, "ssss", "sleep",
                               "Tavesk", "Leaving the session before the system sleeps", "delay")
                >= 0
            && sd_bus_message_read(reply, "h", &fd) >= 0)
            // The descriptor belongs to the reply; the lock lasts as long as a copy of it is open.
            delayLockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        else
            writeLogLine("SleepSignal: no delay lock from logind ("
                         + String(error.message != nullptr ? error.message : "no answer")
                         + "); the system may sleep before the session is left");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }

    void releaseDelayLock()
    {
        if (delayLockFd >= 0)
            ::close(delayLockFd);
        delayLockFd = -1;
    }

    sd_bus* bus = nullptr;
    sd_bus_slot* match = nullptr;
    int commandFds[2] { -1, -1 };
    int delayLockFd = -1;
    std::function<void(bool)> callback;
    std::thread thread;
};
} // namespace

std::unique_ptr<SleepSignalSource> makeLogindSleepSignal()
{
    return LogindSleepSignal::open();
}
} // namespace tavesk::platform
