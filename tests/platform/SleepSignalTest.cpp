// logind's sleep signal over a bus of the test's own: a private dbus-daemon stands for the system
// bus, and a connection of the test owns logind's name and answers its Inhibit call.
#include "platform/SleepSignal.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

using tavesk::platform::makeLogindSleepSignal;
using tavesk::test::connectToBus;
using tavesk::test::ScopedEnvironment;
using tavesk::test::writePrivateBusConfig;

namespace
{
constexpr const char* logindPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";

// The delay locks logind gave out: the test keeps the reading end of each, which sees the end of
// the file once the program has closed its copy of the lock.
struct Locks
{
    std::vector<int> readEnds;

    static int inhibit(sd_bus_message* call, void* userData, sd_bus_error*)
    {
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        if (sd_bus_message_read(call, "ssss", &what, &who, &why, &mode) < 0 || std::string(what) != "sleep"
            || std::string(mode) != "delay")
            return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "sleep delay locks only");
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -errno;
        static_cast<Locks*>(userData)->readEnds.push_back(ends[0]);
        const int sent = sd_bus_reply_method_return(call, "h", ends[1]);
        ::close(ends[1]);
        return sent;
    }

    bool released(size_t index) const
    {
        pollfd entry { readEnds.at(index), POLLIN, 0 };
        char byte = 0;
        return ::poll(&entry, 1, 0) == 1 && ::read(readEnds.at(index), &byte, 1) == 0;
    }

    ~Locks()
    {
        for (const int fd : readEnds)
            ::close(fd);
    }
};

const sd_bus_vtable managerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", &Locks::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

class SleepSignalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        const auto socket = folder.getChildFile("bus").getFullPathName().toStdString();
        address = "unix:path=" + socket;
        ASSERT_TRUE(daemon.start(
            juce::StringArray { "dbus-daemon",
                                juce::String("--config-file=")
                                    + writePrivateBusConfig(folder.getFullPathName().toStdString()).c_str(),
                                "--nofork", "--nopidfile", juce::String("--address=") + address.c_str() },
            0));
        for (int waited = 0; waited < 10000 && (logind = connectToBus(address)) == nullptr; waited += 20)
            juce::Thread::sleep(20);
        ASSERT_NE(logind, nullptr) << "no private bus";
        ASSERT_GE(sd_bus_request_name(logind, "org.freedesktop.login1", 0), 0);
        ASSERT_GE(sd_bus_add_object_vtable(logind, nullptr, logindPath, managerInterface, managerTable, &locks), 0);
        systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
    }

    void TearDown() override
    {
        sd_bus_flush_close_unref(logind);
        if (daemon.isRunning())
            daemon.kill();
        folder.deleteRecursively();
    }

    // Serves logind's side until the condition holds.
    bool serveUntil(const std::function<bool()>& condition)
    {
        for (int waited = 0; waited < 10000; waited += 10)
        {
            while (sd_bus_process(logind, nullptr) > 0)
            {
            }
            if (condition())
                return true;
            sd_bus_wait(logind, 10000);
        }
        return condition();
    }

    void emitPrepareForSleep(sd_bus* from, bool goingToSleep)
    {
        ASSERT_GE(sd_bus_emit_signal(from, logindPath, managerInterface, "PrepareForSleep", "b", (int) goingToSleep),
                  0);
        // A round trip to the bus: the signal has been routed before the answer comes.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        ASSERT_GE(sd_bus_call_method(from, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetId", &error, &reply, ""),
                  0);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }

    std::vector<bool> heard()
    {
        const std::scoped_lock hold(lock);
        return signals;
    }

    juce::File folder {
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("tavesk-bus", {}, false)
    };
    std::string address;
    juce::ChildProcess daemon;
    sd_bus* logind = nullptr;
    Locks locks;
    std::optional<ScopedEnvironment> systemBus;

    std::mutex lock;
    std::vector<bool> signals;
};
} // namespace

TEST_F(SleepSignalTest, SleepAndWakeFromLogindWithTheSystemWaitingForTheProgram)
{
    auto source = makeLogindSleepSignal();
    ASSERT_NE(source, nullptr);
    source->listen(
        [this](bool goingToSleep)
        {
            const std::scoped_lock hold(lock);
            signals.push_back(goingToSleep);
        });
    ASSERT_TRUE(serveUntil([&] { return locks.readEnds.size() == 1; }));

    // Another program on the bus sends the same signal first: it is not logind, so nobody sleeps.
    sd_bus* impostor = connectToBus(address);
    ASSERT_NE(impostor, nullptr);
    emitPrepareForSleep(impostor, true);
    sd_bus_flush_close_unref(impostor);

    emitPrepareForSleep(logind, true);
    ASSERT_TRUE(serveUntil([&] { return !heard().empty(); }));
    EXPECT_EQ(heard(), std::vector<bool> { true });

    // The system waits until the program is ready for it.
    EXPECT_FALSE(locks.released(0));
    source->readyForSleep();
    EXPECT_TRUE(serveUntil([&] { return locks.released(0); }));

    // After waking, the next sleep is waited for again.
    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(serveUntil([&] { return heard().size() == 2 && locks.readEnds.size() == 2; }));
    EXPECT_EQ(heard(), (std::vector<bool> { true, false }));
    EXPECT_FALSE(locks.released(1));

    // A source that goes lets the system sleep whenever it likes.
    source.reset();
    EXPECT_TRUE(serveUntil([&] { return locks.released(1); }));
}

TEST(SleepSignalWithoutBusTest, NoSystemBusNoSource)
{
    const ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavesk-system-bus");
    EXPECT_EQ(makeLogindSleepSignal(), nullptr);
}
