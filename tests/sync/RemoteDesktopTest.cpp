// Remote input on a Wayland desktop: the members' mouse and keys go through the desktop portal's
// remote control, checked against a portal of the test's own on a private bus (the wlroots portal
// offers none). The rules are those of the X11 road: nothing outside the shared area, nothing while
// input is refused (paused, markup, no share), nothing when the user granted no remote control.
#include "platform/PortalScreenCast.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"
#include "sync/RemoteInput.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using juce::Point;
using juce::Rectangle;
using juce::String;
using juce::StringArray;
using tavesk::RemoteInput;
using tavesk::platform::ScreenCast;
using tavesk::test::connectToBus;
using tavesk::test::PrivateSessionBus;

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr uint32_t streamNode = 77;
constexpr int leftDown = 0x201, leftUp = 0x202, mouseMove = 0x200, mouseWheel = 0x20A;

// Packs a position into one integer, y in the upper 16 bits and x in the lower: packed(120, 45) is
// 0x002D0078. The mask keeps the sign bits of a negative x out of the y half.
int packed(int x, int y)
{
    return (int) (((juce::uint32) y << 16) | ((juce::uint32) x & 0xffffu));
}

/** The portal's ScreenCast and RemoteDesktop: each request answers at once, Start with one stream
    and the devices the test grants; the remote-control calls are written down, with whether they
    named the session this client made. */
struct FakePortal
{
    // Used by start() until the thread runs, then by that thread alone, and by the destructor once
    // the thread is joined. A bus connection must not be used from two threads at once.
    sd_bus* bus = nullptr;
    std::thread thread;
    std::atomic<bool> stopping { false };
    // Guards the call list, which the bus thread fills and the test thread empties through
    // takeCalls().
    std::mutex lock;
    StringArray calls;
    // The object path of the session made last; later calls are compared with it and marked when
    // they name another.
    std::string session;
    // A bit mask returned as the devices of Start: 2 is the pointer, and 3 adds the keyboard.
    uint32_t grantedDevices = 3;
    // The PipeWire connection handed out: nothing answers on it, so the stream waits.
    int pipeWire[2] { -1, -1 };

    // Returns the string stored under the wanted key of an options dictionary, or an empty string.
    // The message is read front to back, so the caller must first have consumed the arguments
    // before the dictionary.
    static std::string tokenOf(sd_bus_message* call, const char* wanted)
    {
        std::string found;
        if (sd_bus_message_enter_container(call, 'a', "{sv}") <= 0)
            return found;
        while (sd_bus_message_enter_container(call, 'e', "sv") > 0)
        {
            const char* key = nullptr;
            const char* text = nullptr;
            sd_bus_message_read(call, "s", &key);
            if (std::string(key) == wanted && sd_bus_message_read(call, "v", "s", &text) >= 0)
                found = text;
            else
                sd_bus_message_skip(call, "v");
            // Each entry has to be read to its end, by taking or skipping the value, before it can
            // be left for the next one.
            sd_bus_message_exit_container(call);
        }
        return found;
    }

    // Builds the object path that the portal interface derives from caller and token, so that a
    // client can work it out before the answer comes. Sender :1.42 with token t and kind request
    // gives /org/freedesktop/portal/desktop/request/1_42/t.
    static std::string senderPath(sd_bus_message* call, const char* kind, const std::string& token)
    {
        // The + 1 drops the colon that starts a unique bus name; it and the dots are not allowed
        // in an object path.
        std::string sender = sd_bus_message_get_sender(call) + 1;
        for (auto& c : sender)
            c = c == '.' ? '_' : c;
        return std::string(portalPath) + "/" + kind + "/" + sender + "/" + token;
    }

    // Replies with the request's path and then answers it with the results append writes.
    template <typename Append>
    static int answer(sd_bus_message* call, const std::string& token, Append&& append)
    {
        const auto path = senderPath(call, "request", token);
        // The method reply leaves before the signal, and one connection keeps that order, so the
        // client has the request's path before its Response.
        sd_bus_reply_method_return(call, "o", path.c_str());
        sd_bus_message* signal = nullptr;
        sd_bus_message_new_signal(sd_bus_message_get_bus(call), &signal, path.c_str(), "org.freedesktop.portal.Request",
                                  "Response");
        // Response code 0 reports success; the dictionary opened next carries the results.
        sd_bus_message_append(signal, "u", 0u);
        sd_bus_message_open_container(signal, 'a', "{sv}");
        append(signal);
        sd_bus_message_close_container(signal);
        sd_bus_send(nullptr, signal, nullptr);
        sd_bus_message_unref(signal);
        // A positive return tells sd-bus that the call is handled; the reply has already been sent
        // above.
        return 1;
    }

    // Serves CreateSession on both interfaces. Two tokens are needed from one pass over the
    // options: one names the request to answer, the other the session, whose path becomes the
    // reference for the calls that follow.
    static int createSession(sd_bus_message* call, void* userData, sd_bus_error*)
    {
        auto& self = *static_cast<FakePortal*>(userData);
        std::string requestToken, sessionToken;
        if (sd_bus_message_enter_container(call, 'a', "{sv}") <= 0)
            return -EINVAL;
        while (sd_bus_message_enter_container(call, 'e', "sv") > 0)
        {
            const char* key = nullptr;
            const char* text = nullptr;
            sd_bus_message_read(call, "s", &key);
            const std::string name = key;
            if ((name == "handle_token" || name == "session_handle_token")
                && sd_bus_message_read(call, "v", "s", &text) >= 0)
                (name == "handle_token" ? requestToken : sessionToken) = text;
            else
                sd_bus_message_skip(call, "v");
            sd_bus_message_exit_container(call);
        }
        {
            const std::scoped_lock hold(self.lock);
            self.session = senderPath(call, "session", sessionToken);
            // Keeps only the last part of the interface name, so
            // org.freedesktop.portal.RemoteDesktop is noted as "RemoteDesktop CreateSession". This
            // shows which of the two interfaces made the session.
            self.calls.add(String(sd_bus_message_get_interface(call)).fromLastOccurrenceOf(".", false, false)
                           + " CreateSession");
        }
        return answer(call, requestToken,
                      [&](sd_bus_message* signal)
                      { sd_bus_message_append(signal, "{sv}", "session_handle", "s", self.session.c_str()); });
    }

    // SelectDevices, SelectSources and Start: the session, then (for Start) the parent window.
    static int sessionRequest(sd_bus_message* call, void* userData, sd_bus_error*)
    {
        auto& self = *static_cast<FakePortal*>(userData);
        const char* path = nullptr;
        sd_bus_message_read(call, "o", &path);
        const std::string member = sd_bus_message_get_member(call);
        // Start has a parent window string between the session and the options. It must be read
        // here, or tokenOf() would find a string where it expects the dictionary.
        if (member == "Start")
        {
            const char* parent = nullptr;
            sd_bus_message_read(call, "s", &parent);
        }
        const auto token = tokenOf(call, "handle_token");
        {
            const std::scoped_lock hold(self.lock);
            self.calls.add(String(sd_bus_message_get_interface(call)).fromLastOccurrenceOf(".", false, false) + " "
                           + member + (path == self.session ? "" : " (another session)"));
        }
        return answer(call, token,
                      [&](sd_bus_message* signal)
                      {
                          // The selecting calls get an empty result; only Start reports devices
                          // and streams.
                          if (member != "Start")
                              return;
                          sd_bus_message_append(signal, "{sv}", "devices", "u", self.grantedDevices);
                          // The streams value is an array of structures inside a variant, so it is
                          // built container by container: entry, variant, array, structure. The
                          // four closing calls undo them in reverse order.
                          sd_bus_message_open_container(signal, 'e', "sv");
                          sd_bus_message_append(signal, "s", "streams");
                          sd_bus_message_open_container(signal, 'v', "a(ua{sv})");
                          sd_bus_message_open_container(signal, 'a', "(ua{sv})");
                          sd_bus_message_open_container(signal, 'r', "ua{sv}");
                          sd_bus_message_append(signal, "u", streamNode);
                          // The stream's size equals the capture area in CastHost, so positions in
                          // the share and in the stream agree.
                          sd_bus_message_append(signal, "a{sv}", 1, "size", "(ii)", 640, 400);
                          sd_bus_message_close_container(signal);
                          sd_bus_message_close_container(signal);
                          sd_bus_message_close_container(signal);
                          sd_bus_message_close_container(signal);
                      });
    }

    static int openPipeWireRemote(sd_bus_message* call, void* userData, sd_bus_error*)
    {
        auto& self = *static_cast<FakePortal*>(userData);
        {
            const std::scoped_lock hold(self.lock);
            self.calls.add("ScreenCast OpenPipeWireRemote");
        }
        // sd-bus duplicates the descriptor it sends, so this end still belongs to the portal and
        // is closed in its destructor.
        return sd_bus_reply_method_return(call, "h", self.pipeWire[1]);
    }

    // The remote-control calls, as "method arguments", marked when they name another session.
    static int notify(sd_bus_message* call, void* userData, sd_bus_error*)
    {
        auto& self = *static_cast<FakePortal*>(userData);
        const char* path = nullptr;
        sd_bus_message_read(call, "o", &path);
        // The options carry nothing the tests look at, but they stand before the arguments and
        // must be skipped to reach them.
        sd_bus_message_skip(call, "a{sv}");
        const std::string member = sd_bus_message_get_member(call);
        String text = String(member).fromFirstOccurrenceOf("Notify", false, false);
        if (member == "NotifyPointerMotionAbsolute")
        {
            uint32_t stream = 0;
            double x = 0, y = 0;
            sd_bus_message_read(call, "udd", &stream, &x, &y);
            text << " " << (int) stream << " " << x << " " << y;
        }
        else
        {
            int32_t value = 0;
            uint32_t state = 0;
            if (member == "NotifyPointerAxisDiscrete")
            {
                // This call has its unsigned argument first, while button and key calls have it
                // last, hence the separate read with the types swapped.
                sd_bus_message_read(call, "ui", &state, &value);
                text << " " << (int) state << " " << value;
            }
            else
            {
                sd_bus_message_read(call, "iu", &value, &state);
                // Codes are written in hexadecimal: button 272 shows as 110, and the key code of a
                // small a as 61.
                text << " " << String::toHexString(value) << " " << (int) state;
            }
        }
        const std::scoped_lock hold(self.lock);
        self.calls.add(text + (path == self.session ? "" : " (another session)"));
        return sd_bus_reply_method_return(call, "");
    }

    // Connects to the private bus, takes the portal's name and offers both interfaces before the
    // thread starts. Calls that arrive meanwhile wait in the connection's queue. After a failure
    // the destructor cleans up whatever had been made.
    bool start(const std::string& address)
    {
        // sd-bus refers to the table for as long as the object is registered and does not copy it,
        // so it has to outlive this function.
        static const sd_bus_vtable castTable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("version", "u", &FakePortal::four, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("AvailableSourceTypes", "u", &FakePortal::one, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("AvailableCursorModes", "u", &FakePortal::one, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_METHOD("CreateSession", "a{sv}", "o", &FakePortal::createSession, 0),
            SD_BUS_METHOD("SelectSources", "oa{sv}", "o", &FakePortal::sessionRequest, 0),
            SD_BUS_METHOD("Start", "osa{sv}", "o", &FakePortal::sessionRequest, 0),
            SD_BUS_METHOD("OpenPipeWireRemote", "oa{sv}", "h", &FakePortal::openPipeWireRemote, 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable remoteTable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("version", "u", &FakePortal::four, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_METHOD("CreateSession", "a{sv}", "o", &FakePortal::createSession, 0),
            SD_BUS_METHOD("SelectDevices", "oa{sv}", "o", &FakePortal::sessionRequest, 0),
            SD_BUS_METHOD("Start", "osa{sv}", "o", &FakePortal::sessionRequest, 0),
            SD_BUS_METHOD("NotifyPointerMotionAbsolute", "oa{sv}udd", "", &FakePortal::notify, 0),
            SD_BUS_METHOD("NotifyPointerButton", "oa{sv}iu", "", &FakePortal::notify, 0),
            SD_BUS_METHOD("NotifyPointerAxisDiscrete", "oa{sv}ui", "", &FakePortal::notify, 0),
            SD_BUS_METHOD("NotifyKeyboardKeysym", "oa{sv}iu", "", &FakePortal::notify, 0),
            SD_BUS_VTABLE_END,
        };
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeWire) != 0)
            return false;
        bus = connectToBus(address);
        if (bus == nullptr || sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0
            || sd_bus_add_object_vtable(bus, nullptr, portalPath, "org.freedesktop.portal.ScreenCast", castTable, this)
                   < 0
            || sd_bus_add_object_vtable(bus, nullptr, portalPath, "org.freedesktop.portal.RemoteDesktop", remoteTable,
                                        this)
                   < 0)
            return false;
        thread = std::thread(
            [this]
            {
                while (!stopping)
                {
                    // Handles everything already queued before waiting again.
                    while (sd_bus_process(bus, nullptr) > 0)
                    {
                    }
                    // The wait is in microseconds: after at most 20 ms without traffic the loop
                    // looks at stopping again, so the destructor is not held up for long.
                    sd_bus_wait(bus, 20000);
                }
            });
        return true;
    }

    static int four(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "u", 4u);
    }
    static int one(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "u", 1u);
    }

    ~FakePortal()
    {
        // The thread must have ended before the connection is closed, since it uses the connection
        // without a lock.
        stopping = true;
        if (thread.joinable())
            thread.join();
        sd_bus_flush_close_unref(bus);
        for (const int fd : pipeWire)
            if (fd >= 0)
                ::close(fd);
    }

    // Hands over the calls noted so far and empties the list, so that a call is reported once.
    StringArray takeCalls()
    {
        const std::scoped_lock hold(lock);
        StringArray result = calls;
        calls.clear();
        return result;
    }
};

// The share as the remote input sees it: the whole of a 640 by 400 frame.
struct CastHost : RemoteInput::Host
{
    // The one permission the tests change. The others are granted outright, so a refusal comes
    // from this flag, the position or the granted devices.
    bool accepted = true;
    bool isRemoteInputAccepted() override { return accepted; }
    bool isInjectionAllowed() override { return true; }
    bool isSharedWindowAt(Point<int>) override { return true; }
    bool hasSharedFocus() override { return true; }
    Rectangle<int> getCaptureRect() override { return { 0, 0, 640, 400 }; }
    float getCaptureScale() override { return 1.0f; }
    bool isApplicationShare() override { return false; }
    RemoteInput::Frame getSharedFrame() override { return {}; }
    void hideRemotePointer(int) override {}
    void showRemotePointer(int) override {}
    void setHookFlags(int) override {}
};

class RemoteDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(bus.start()) << "no private bus"; }

    void TearDown() override { stopCast(); }

    // Takes things down in the reverse order of their making: the input works through the
    // injector, the injector has a plain pointer to the cast, and the cast talks to the portal. It
    // also works when nothing was started.
    void stopCast()
    {
        input.reset();
        injector.reset();
        cast.reset();
        portal.reset();
    }

    // The portal, the cast through it once it has started, and the remote input over it.
    void startCast(uint32_t grantedDevices)
    {
        // The loop over the cases starts a cast for each one, so the previous portal has to give
        // up its bus name before the next asks for it.
        stopCast();
        portal = std::make_unique<FakePortal>();
        portal->grantedDevices = grantedDevices;
        ASSERT_TRUE(portal->start(bus.getAddress()));
        cast = tavesk::platform::makePortalScreenCast(true);
        ASSERT_NE(cast, nullptr);
        // The remote is asked for once the answer to Start has been read.
        setUpCalls = callsAfter(5);
        injector = std::make_unique<tavesk::platform::ScreenCastInjector>(tavesk::platform::InputInjector::x11());
        injector->setCast(cast.get());
        input = std::make_unique<RemoteInput>(host, *injector);
    }

    // The calls that came, once the portal has them all: each call is sent before the next.
    StringArray callsAfter(int expected)
    {
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        StringArray all;
        while (juce::Time::getMillisecondCounter() < until)
        {
            all.addArray(portal->takeCalls());
            if (all.size() >= expected)
                break;
            juce::Thread::sleep(10);
        }
        // Nothing more follows.
        juce::Thread::sleep(100);
        all.addArray(portal->takeCalls());
        return all;
    }

    // Declared before the portal and the cast, so it is destroyed after them and the bus outlives
    // its users.
    PrivateSessionBus bus { "tavesk-remote" };
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<ScreenCast> cast;
    CastHost host;
    // The calls made while the session was set up. Taking them here leaves the portal's list empty
    // for the input that a test sends next.
    StringArray setUpCalls;
    std::unique_ptr<tavesk::platform::ScreenCastInjector> injector;
    std::unique_ptr<RemoteInput> input;
};
} // namespace

TEST_F(RemoteDesktopTest, TheSessionAsksForPointerAndKeyboardAndAClickGoesToTheStreamAtItsPosition)
{
    startCast(3);
    // Both interfaces share a session: devices and sources are each selected on their own
    // interface, but the remote desktop one creates and starts it.
    EXPECT_EQ(setUpCalls.joinIntoString("|"), "RemoteDesktop CreateSession|RemoteDesktop SelectDevices|"
                                              "ScreenCast SelectSources|RemoteDesktop Start|"
                                              "ScreenCast OpenPipeWireRemote");
    ASSERT_TRUE(cast->canControl());

    // Of the six calls below, the press makes three, the move one and the release two. The 77 in
    // each position is the stream's node number.
    EXPECT_TRUE(input->injectMouse(leftDown, 1, packed(120, 45), 3));
    EXPECT_TRUE(input->injectMouse(mouseMove, 1, packed(130, 50), 3));
    EXPECT_TRUE(input->injectMouse(leftUp, 1, packed(130, 50), 3));
    // The pointer goes there as the member takes the mouse, and again with the press.
    EXPECT_EQ(callsAfter(6).joinIntoString("|"), "PointerMotionAbsolute 77 120 45|PointerMotionAbsolute 77 120 45|"
                                                 "PointerButton 110 1|"
                                                 "PointerMotionAbsolute 77 130 50|PointerMotionAbsolute 77 130 50|"
                                                 "PointerButton 110 0");

    // Shift and control around the key, in the order they went down.
    EXPECT_TRUE(input->injectKey("ctrl + shift + A"));
    // Shift goes down first although the text names control first, and the letter is sent as the
    // small a, 61, with shift held.
    EXPECT_EQ(callsAfter(6).joinIntoString("|"), "KeyboardKeysym ffe1 1|KeyboardKeysym ffe3 1|KeyboardKeysym 61 1|"
                                                 "KeyboardKeysym 61 0|KeyboardKeysym ffe1 0|KeyboardKeysym ffe3 0");
}

TEST_F(RemoteDesktopTest, NothingGoesOutsideTheSharedAreaWhileInputIsRefusedOrWithoutGrantedControl)
{
    // Keys go by the focus, not by a position, and the controller holds them back while paused.
    struct Case
    {
        // Shown by SCOPED_TRACE with a failure, to tell which case it was.
        const char* what;
        uint32_t granted;
        bool accepted;
        Point<int> at;
        // Whether a key is tried too; it must then be refused.
        bool keys;
    };
    // The area is 640 wide, so x = 700 lies outside it. In the last case a click inside the area
    // is held back as well: the pointer alone does not count as granted control.
    const Case cases[] = {
        { "outside the area", 3, true, { 700, 20 }, false },
        { "paused, in markup or no share", 3, false, { 100, 100 }, false },
        { "no remote control granted (view-only)", 0, true, { 100, 100 }, true },
        { "only the pointer granted", 2, true, { 100, 100 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        startCast(c.granted);
        host.accepted = c.accepted;
        // Throws away anything still arriving from the set-up, so that the check at the end sees
        // only this case's input.
        callsAfter(0);
        input->injectMouse(leftDown, 1, packed(c.at.x, c.at.y), 1);
        input->injectMouse(leftUp, 1, packed(c.at.x, c.at.y), 1);
        // The wheel step of 120 travels in the upper 16 bits of the second argument.
        input->injectMouse(mouseWheel, 120 << 16, packed(c.at.x, c.at.y), 1);
        if (c.keys)
        {
            EXPECT_FALSE(input->injectKey("a"));
        }
        // The results of injectMouse() are not looked at; what counts is that no call reached the
        // portal, even after the 100 ms wait.
        EXPECT_EQ(callsAfter(0).joinIntoString("|"), "");
    }
}
