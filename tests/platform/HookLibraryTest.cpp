// The hook library as the program loads it, each test on a display of its own: its shared record
// is named per display, so no other test's program shares it.
#include "platform/HookLibrary.h"
#include "support/PrivateDisplay.h"
#include "support/TestXClient.h"

#include "tvskhook.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using tavesk::platform::HookLibrary;
using tavesk::test::runsOnPrivateDisplay;
using tavesk::test::TestXClient;

const TvskSharedHookState* sharedState()
{
    // The same library the loader mapped: dlopen hands out the one copy.
    void* handle = dlopen(TAVESK_HOOK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    auto* function = reinterpret_cast<const TvskSharedHookState* (*) ()>(dlsym(handle, "TvskSharedState"));
    const auto* state = function != nullptr ? function() : nullptr;
    dlclose(handle);
    return state;
}

std::string objectPath()
{
    std::string display = std::getenv("DISPLAY");
    for (auto& c : display)
        if (!std::isalnum((unsigned char) c))
            c = '_';
    return "/tvskhook-" + std::to_string(geteuid()) + "-" + display;
}

TEST(HookLibraryTest, CountsTheMessageHookAndKeepsOneMouseHookWhoseIdsFollowEachCall)
{
    if (!runsOnPrivateDisplay())
        return;
    // A display number comes round again: whatever a test that died left under it goes first.
    shm_unlink(objectPath().c_str());
    HookLibrary library { juce::File(TAVESK_HOOK_LIBRARY) };
    ASSERT_TRUE(library.isLoaded());
    const auto* state = sharedState();
    ASSERT_NE(state, nullptr);

    // Two engines, then one gone: the hook stays until the last one goes.
    EXPECT_EQ(library.setEdgeprocHook(), 1);
    EXPECT_EQ(library.setEdgeprocHook(), 0);
    EXPECT_EQ(state->edgeHookCount, 2);
    EXPECT_EQ(library.removeEdgeprocHook(), 0);
    EXPECT_NE(state->messageHook, 0u);
    EXPECT_EQ(library.removeEdgeprocHook(), 1);
    EXPECT_EQ(state->messageHook, 0u);
    EXPECT_EQ(state->edgeHookCount, 0);

    TestXClient first({ 10, 10, 100, 100 }), second({ 200, 10, 100, 100 });
    ASSERT_TRUE(first.isReady() && second.isReady());
    const auto windowOf = [](const TestXClient& client)
    {
        return (void*) (juce::pointer_sized_uint) juce::StringArray::fromTokens(client.lines()[0], " ", "")[1]
            .getLargeIntValue();
    };
    EXPECT_EQ(library.setMouseHook(windowOf(first), 111), 1);
    EXPECT_EQ(state->window, (uint64_t) (juce::pointer_sized_uint) windowOf(first));
    EXPECT_EQ(state->allowForegroundProcessId, 111u);
    EXPECT_NE(state->windowProcessId, 0u);
    const auto firstPid = state->windowProcessId;

    // A second call installs nothing more, but the ids are the new ones.
    EXPECT_EQ(library.setMouseHook(windowOf(second), 222), 0);
    EXPECT_EQ(state->window, (uint64_t) (juce::pointer_sized_uint) windowOf(second));
    EXPECT_EQ(state->allowForegroundProcessId, 222u);
    EXPECT_NE(state->windowProcessId, firstPid);
    EXPECT_EQ(state->mouseHook, (uint64_t) getpid());

    library.setFlags(0x10);
    EXPECT_EQ(library.getFlags(), 0x10);
    library.setFlags(0);
    EXPECT_EQ(library.removeMouseHook(), 1);
    EXPECT_EQ(library.removeMouseHook(), 0);
    EXPECT_EQ(state->mouseHook, 0u);

    // The record is this user's alone.
    struct stat status
    {
    };
    ASSERT_EQ(stat(("/dev/shm" + objectPath()).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, geteuid());
    shm_unlink(objectPath().c_str());
}

TEST(HookLibraryTest, ARecordOthersMayOpenIsRefusedAndAMissingLibraryAnswersZero)
{
    if (!runsOnPrivateDisplay())
        return;
    // A display number comes round again: whatever a test that died left under it goes first.
    shm_unlink(objectPath().c_str());
    const int fd = shm_open(objectPath().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0666);
    close(fd);

    HookLibrary library { juce::File(TAVESK_HOOK_LIBRARY) };
    ASSERT_TRUE(library.isLoaded());
    EXPECT_EQ(library.setEdgeprocHook(), 0);
    EXPECT_EQ(library.setMouseHook(nullptr, 1), 0);
    library.setFlags(0x10);
    EXPECT_EQ(library.getFlags(), 0);
    EXPECT_EQ(sharedState(), nullptr);
    shm_unlink(objectPath().c_str());

    HookLibrary missing { juce::File("/nonexistent/libtvskhook.so") };
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.setMouseHook(nullptr, 1), 0);
    missing.setFlags(0x10);
    EXPECT_EQ(missing.getFlags(), 0);
}

// The physical pointer's slave devices of the display, without XTest's.
std::vector<int> physicalPointers(Display* display)
{
    std::vector<int> result;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i)
        if (devices[i].use == XISlavePointer && std::strstr(devices[i].name, "XTEST") == nullptr)
            result.push_back(devices[i].deviceid);
    XIFreeDeviceInfo(devices);
    return result;
}

// Whether another client could grab the device now: not while the hook holds it.
bool grabbable(Display* display, int device)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_ButtonPress);
    XIEventMask mask { device, (int) sizeof(bits), bits };
    const auto status = XIGrabDevice(display, device, DefaultRootWindow(display), CurrentTime, None, XIGrabModeAsync,
                                     XIGrabModeAsync, False, &mask);
    if (status == GrabSuccess)
        XIUngrabDevice(display, device, CurrentTime);
    XSync(display, False);
    return status == GrabSuccess;
}

TEST(HookLibraryTest, HoldingTheLocalMouseGrabsThePhysicalPointerWhileXTestClicksStillArrive)
{
    if (!runsOnPrivateDisplay())
        return;
    // A display number comes round again: whatever a test that died left under it goes first.
    shm_unlink(objectPath().c_str());
    HookLibrary library { juce::File(TAVESK_HOOK_LIBRARY) };
    TestXClient client({ 50, 50, 200, 200 });
    ASSERT_TRUE(library.isLoaded() && client.isReady());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto pointers = physicalPointers(display);
    ASSERT_FALSE(pointers.empty());

    ASSERT_EQ(library.setMouseHook(nullptr, getpid()), 1);
    library.setFlags(0x10);
    for (const int device : pointers)
        EXPECT_FALSE(grabbable(display, device)) << device;

    XTestFakeMotionEvent(display, -1, 100, 100, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(TestXClient::waitFor([&] { return client.events({ "ButtonRelease" }).size() == 1; }));
    // The hook saw XTest's events as injected ones.
    EXPECT_TRUE(TestXClient::waitFor([&] { return (library.getFlags() & 0x1) != 0; }));

    // A physical event while held is swallowed, and no longer marks the last event injected.
    void* handle = dlopen(TAVESK_HOOK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    auto* callback = reinterpret_cast<long (*)(int, long, const TvskMouseEvent*)>(dlsym(handle, "MouseHookCallback"));
    ASSERT_NE(callback, nullptr);
    const TvskMouseEvent physical { XI_RawMotion, pointers[0], 0 };
    EXPECT_EQ(callback(0, XI_RawMotion, &physical), 1);
    EXPECT_EQ(library.getFlags() & 0x1, 0);
    EXPECT_EQ(callback(-1, XI_RawMotion, &physical), 0);

    library.setFlags(0);
    EXPECT_EQ(callback(0, XI_RawMotion, &physical), 0);
    for (const int device : pointers)
        EXPECT_TRUE(grabbable(display, device)) << device;
    dlclose(handle);

    // Removing the hook lets go of the pointer also when the flags still ask for the hold.
    library.setFlags(0x10);
    EXPECT_EQ(library.removeMouseHook(), 1);
    for (const int device : pointers)
        EXPECT_TRUE(grabbable(display, device)) << device;
    XCloseDisplay(display);
    shm_unlink(objectPath().c_str());
}

TEST(HookLibraryTest, AHoldLeftInTheRecordByAKilledHolderNeverHoldsTheNextHooksMouse)
{
    if (!runsOnPrivateDisplay())
        return;
    // A display number comes round again: whatever a test that died left under it goes first.
    shm_unlink(objectPath().c_str());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto pointers = physicalPointers(display);
    ASSERT_FALSE(pointers.empty());

    // A program that held the local mouse and was killed, and one that holds it and runs on.
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    const pid_t alive = fork();
    if (alive == 0)
    {
        pause();
        _exit(0);
    }
    struct Case
    {
        pid_t holder;
        int hooked;
        uint32_t flagsAfter;
    };
    // The live holder's hold is its own to end; the dead one's ends with the new hook.
    for (const auto& c : { Case { dead, 1, 0 }, Case { alive, 0, 0x10 } })
    {
        SCOPED_TRACE(c.holder == dead ? "dead holder" : "live holder");
        const int fd = shm_open(objectPath().c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, sizeof(TvskSharedHookState)), 0);
        auto* record = static_cast<TvskSharedHookState*>(
            mmap(nullptr, sizeof(TvskSharedHookState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
        ASSERT_NE(record, MAP_FAILED);
        record->flags = 0x10;
        record->mouseHook = (uint64_t) c.holder;

        HookLibrary library { juce::File(TAVESK_HOOK_LIBRARY) };
        ASSERT_TRUE(library.isLoaded());
        EXPECT_EQ(library.setMouseHook(nullptr, getpid()), c.hooked);
        EXPECT_EQ((uint32_t) library.getFlags(), c.flagsAfter);
        // The pointer is not held by this process's hook (the live holder is a stand-in that grabs
        // nothing).
        for (const int device : pointers)
            EXPECT_TRUE(grabbable(display, device)) << device;
        library.removeMouseHook();
        munmap(record, sizeof(TvskSharedHookState));
    }
    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
    XCloseDisplay(display);
    shm_unlink(objectPath().c_str());
}
} // namespace
