/*
 * Shares the screen on a Wayland desktop through the XDG portal and sends pointer and keyboard
 * input back over the same session. A thread of the cast's own walks the portal's steps (session,
 * devices, sources, start) and opens a PipeWire stream, whose loop thread copies frames into a
 * buffer that callers fetch by polling. Bus use after that thread has started is serialised by one
 * lock and the frame data by another, while atomics carry the state between the threads. The
 * injector at the end turns X button numbers, keysyms and positions into calls on the cast, or
 * hands them to its fallback when it has no cast.
 */
#include "platform/PortalScreenCast.h"

#include "core/DiagnosticLog.h"
#include "platform/PortalBus.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#pragma GCC diagnostic pop

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavesk::platform
{
// Either variable is enough. An empty WAYLAND_DISPLAY counts as unset, so WAYLAND_DISPLAY="" with
// XDG_SESSION_TYPE=x11 gives false.
bool isWaylandSession()
{
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display != nullptr && *display != 0) || (type != nullptr && std::strcmp(type, "wayland") == 0);
}

namespace
{
using portal::portalName;
using portal::portalPath;
constexpr const char* castInterface = "org.freedesktop.portal.ScreenCast";
constexpr const char* remoteInterface = "org.freedesktop.portal.RemoteDesktop";
// The remote control's device types: keyboard and pointer.
constexpr uint32_t keyboardDevice = 1, pointerDevice = 2;
// Bits of one mask: 1 | 2 = 3 asks for monitors and windows together.
constexpr uint32_t monitorSource = 1, windowSource = 2;
// The pointer is drawn into the frames, so the viewers see where it is.
constexpr uint32_t embeddedCursor = 2;

// Reads one a{sv} entry's value when it has the signature; skips it otherwise.
template <typename Read>
bool readVariant(sd_bus_message* message, const char* signature, Read&& read)
{
    // The whole variant has to be consumed on a mismatch too, because the caller leaves the
    // surrounding dictionary entry next and that works only at the entry's end.
    if (sd_bus_message_enter_container(message, 'v', signature) <= 0)
        return sd_bus_message_skip(message, "v") >= 0;
    const bool ok = read();
    sd_bus_message_exit_container(message);
    return ok;
}

// Three threads meet here: the caller's, m_thread, which runs the portal dialogue, and the
// PipeWire loop's, which runs the stream callbacks. The state begins at starting, turns to running
// with the first kept frame, and becomes ended when a setup step fails, the portal closes the
// session, the bus hangs up or the stream breaks off.
class PortalScreenCast final : public ScreenCast
{
public:
    // Returns as soon as the thread is started, before the user has been asked anything, so
    // success here means only that the portal offers screen casts. How the dialogue went shows
    // later in getState().
    static std::unique_ptr<PortalScreenCast> open(bool withControl)
    {
        sd_bus* bus = nullptr;
        if (sd_bus_open_user(&bus) < 0)
            return nullptr;
        // From here the cast owns the bus, so the early returns below clean up through the
        // destructor. It copes with a half-made object: no thread to join, no stream, and pipe
        // ends still at -1.
        std::unique_ptr<PortalScreenCast> cast(new PortalScreenCast(bus));
        if (!portal::portalOffered(bus) || ::pipe2(cast->m_stopFds, O_CLOEXEC) != 0)
            return nullptr;
        // Without the remote desktop interface the cast goes on as a view-only one; only a missing
        // screen cast interface makes open() fail.
        cast->m_withControl = withControl && cast->offers(remoteInterface);
        if (!cast->offers(castInterface))
            return nullptr;
        // Started last, since run() uses the bus, the pipe and m_withControl without any further
        // handshake.
        cast->m_thread = std::thread([raw = cast.get()] { raw->run(); });
        return cast;
    }

    // The order matters: wake and join the thread, stop the stream, then close the portal's
    // handles and the bus. The thread may still be creating the stream until it is joined, and
    // both it and the stream callbacks use this object's members.
    ~PortalScreenCast() override
    {
        // Set before the write, so the thread finds it true when the pipe wakes it.
        m_stopping = true;
        const char stop = 'q';
        // Repeated only when a signal interrupted it. With the pipe never made, the write to -1
        // fails with EBADF and the loop ends at once. The byte is never read, so the pipe stays
        // readable and a poll begun later returns immediately as well.
        while (::write(m_stopFds[1], &stop, 1) < 0 && errno == EINTR)
        {
        }
        if (m_thread.joinable())
            m_thread.join();
        closeStream();
        {
            const std::scoped_lock hold(m_busLock);
            // A path is still set here when a request was given up before its answer came; closing
            // it takes down a dialog the user may still be looking at. An answered request has
            // cleared its path.
            if (m_requestPath.isNotEmpty())
                portal::closeHandle(m_bus, m_requestPath, portal::requestInterface);
            if (m_sessionPath.isNotEmpty())
                portal::closeHandle(m_bus, m_sessionPath, portal::sessionInterface);
            // Slots and message belong to the bus connection, so they are released before it. The
            // unref calls accept null.
            sd_bus_slot_unref(m_responseMatch);
            sd_bus_slot_unref(m_closedMatch);
            sd_bus_message_unref(m_response);
            sd_bus_flush_close_unref(m_bus);
        }
        for (const int fd : m_stopFds)
            if (fd >= 0)
                ::close(fd);
    }

    State getState() const override { return m_state; }

    // The size the stream last negotiated, 0 x 0 until a format has arrived. It can run ahead of
    // the size of the frame takeFrame() hands out.
    Rectangle<int> getFrameArea() const override
    {
        const std::scoped_lock hold(m_frameLock);
        return { 0, 0, m_width, m_height };
    }

    // Hands out each kept frame once: false until a newer one has come. The picture points into
    // the caller's memory, not into the cast, so it stays valid after the lock is released, until
    // the caller reuses or frees that memory.
    bool takeFrame(HeapBlock<uint8>& memory, size_t& memoryBytes, RawPicture& picture) override
    {
        const std::scoped_lock hold(m_frameLock);
        if (!m_fresh || m_frame.empty())
            return false;
        m_fresh = false;
        // The memory only grows. A smaller frame reuses the larger block, and memoryBytes keeps
        // telling the block's capacity, not the frame's size.
        if (memoryBytes < m_frame.size())
        {
            memory.allocate(m_frame.size(), false);
            memoryBytes = m_frame.size();
        }
        std::memcpy(memory.get(), m_frame.data(), m_frame.size());
        // Rows are packed, as keepFrame() stores them, so the line stride is exactly four bytes a
        // pixel: 1920 pixels give 7680 bytes.
        picture = { memory.get(), m_frameWidth, m_frameHeight, m_frameWidth * 4 };
        return true;
    }

    bool canControl() const override { return m_controlGranted; }

    // The portal takes an absolute position relative to a stream, which is named by its PipeWire
    // node. That is why the node from start() is kept.
    bool movePointer(Point<int> position) override
    {
        return notify("NotifyPointerMotionAbsolute",
                      [&](sd_bus_message* call) {
                          return sd_bus_message_append(call, "udd", m_streamNode.load(), (double) position.x,
                                                       (double) position.y)
                                 >= 0;
                      });
    }

    // Takes a Linux input code, not an X button number; the injector translates before it calls.
    bool pointerButton(int linuxButton, bool down) override
    {
        return notify("NotifyPointerButton", [&](sd_bus_message* call)
                      { return sd_bus_message_append(call, "iu", linuxButton, down ? 1u : 0u) >= 0; });
    }

    // Axis 0 is vertical and 1 horizontal. Negative steps go up or left, positive ones down or
    // right.
    bool pointerWheel(bool horizontal, int steps) override
    {
        return notify("NotifyPointerAxisDiscrete", [&](sd_bus_message* call)
                      { return sd_bus_message_append(call, "ui", horizontal ? 1u : 0u, steps) >= 0; });
    }

    // The portal's argument is a signed integer, hence the cast; keysyms such as 0xffe1 fit
    // without change.
    bool keyboardKeysym(uint32 keysym, bool down) override
    {
        return notify("NotifyKeyboardKeysym", [&](sd_bus_message* call)
                      { return sd_bus_message_append(call, "iu", (int) keysym, down ? 1u : 0u) >= 0; });
    }

private:
    explicit PortalScreenCast(sd_bus* bus) : m_bus(bus) {}

    // Whether the portal has the interface: its version property answers.
    bool offers(const char* interface)
    {
        // Runs without the bus lock, which is sound only because open() calls it before the thread
        // exists.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        uint32_t version = 0;
        const bool ok =
            sd_bus_get_property_trivial(m_bus, portalName, portalPath, interface, "version", &error, 'u', &version)
            >= 0;
        sd_bus_error_free(&error);
        return ok && version > 0;
    }

    // A remote-control call on the session, sent without waiting for an answer. The session's
    // owner is this connection, so the calls go over it.
    template <typename Append>
    bool notify(const char* method, Append&& append)
    {
        // m_controlGranted is set only after the session path and stream node are stored, so
        // passing this test also means that both are ready to be read from the caller's thread.
        if (!m_controlGranted || m_state == State::ended)
            return false;
        const std::scoped_lock hold(m_busLock);
        sd_bus_message* call = nullptr;
        // The arguments go in the order the portal's methods share: session handle, an empty
        // options dictionary, then what append adds. The flush is needed because m_thread may be
        // asleep in poll and would not write a queued message out. True means the call was sent,
        // not that the portal acted on it.
        const bool sent =
            sd_bus_message_new_method_call(m_bus, &call, portalName, portalPath, remoteInterface, method) >= 0
            && sd_bus_message_append(call, "o", m_sessionPath.toRawUTF8()) >= 0
            && sd_bus_message_open_container(call, 'a', "{sv}") >= 0 && sd_bus_message_close_container(call) >= 0
            && append(call) && sd_bus_message_set_expect_reply(call, 0) >= 0 && sd_bus_send(m_bus, call, nullptr) >= 0
            && sd_bus_flush(m_bus) >= 0;
        sd_bus_message_unref(call);
        return sent;
    }

    // Runs inside sd_bus_process(), so on m_thread with the bus lock held; it must not take that
    // lock again.
    static int onResponse(sd_bus_message* message, void* userData, sd_bus_error*)
    {
        auto& self = *static_cast<PortalScreenCast*>(userData);
        // The bus drops its message after the callback, so a reference is kept for request() and
        // readResults(). Only the first answer counts.
        if (self.m_response == nullptr)
            self.m_response = sd_bus_message_ref(message);
        return 0;
    }

    // Only marks the end; run() sees the state on its next turn and leaves its loop. From then on
    // notify() refuses further input.
    static int onClosed(sd_bus_message*, void* userData, sd_bus_error*)
    {
        auto& self = *static_cast<PortalScreenCast*>(userData);
        debugLog("ScreenCast: the portal closed the session");
        self.m_state = State::ended;
        return 0;
    }

    // Lets the bus work until the request has its answer or the cast is stopped. Thread only.
    bool awaitResponse()
    {
        while (!m_stopping)
        {
            int fd = -1;
            short events = 0;
            {
                // The lock covers the bus work but not the poll below, which may sleep for as long
                // as the user looks at the dialog. Processing comes before polling because a
                // blocking call may already have read the answer off the socket into the bus's
                // queue, where poll would not notice it.
                const std::scoped_lock hold(m_busLock);
                while (m_response == nullptr && sd_bus_process(m_bus, nullptr) > 0)
                {
                }
                if (m_response != nullptr)
                    return true;
                fd = sd_bus_get_fd(m_bus);
                events = (short) sd_bus_get_events(m_bus);
            }
            pollfd entries[2] { { fd, events, 0 }, { m_stopFds[0], POLLIN, 0 } };
            if (::poll(entries, 2, -1) < 0 && errno != EINTR)
                return false;
            // A hang-up counts only when nothing is left to read; with POLLIN also set, the next
            // turn first processes what had arrived.
            if ((entries[0].revents & (POLLHUP | POLLERR)) != 0 && (entries[0].revents & POLLIN) == 0)
                return false;
        }
        return false;
    }

    /** One portal request: the call with its handle token (and what append adds to its options),
        then the answer. The answer's results are left in m_response, at their a{sv}; null on
        failure, with the reason logged. Thread only. */
    template <typename Append>
    bool request(const char* interface, const char* method, bool onSession, const char* parentWindow, Append&& append)
    {
        // Drops the previous answer first, as awaitResponse() returns at once when m_response is
        // set and would take the old answer for the new one.
        sd_bus_message_unref(m_response);
        m_response = nullptr;
        const auto token = portal::newToken();
        String given;
        String why;
        {
            const std::scoped_lock hold(m_busLock);
            // The path is worked out from the token before the call, so the match for its Response
            // signal is in place before the portal can answer. Subscribing only after the reply
            // could miss a quick answer.
            m_requestPath = portal::handlePath(m_bus, "request", token);
            m_responseMatch = sd_bus_slot_unref(m_responseMatch);
            if (m_requestPath.isEmpty()
                || sd_bus_match_signal(m_bus, &m_responseMatch, portalName, m_requestPath.toRawUTF8(),
                                       portal::requestInterface, "Response", &PortalScreenCast::onResponse, this)
                       < 0)
                return fail(String(method) + ": no answer can be awaited");
            sd_bus_message* call = nullptr;
            sd_bus_message* reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            const char* handle = nullptr;
            // The arguments are the session path, the parent window and the options, in that
            // order. A null parentWindow leaves the argument out, while an empty string sends it
            // empty, as Start needs. A failure anywhere in the chain skips the rest.
            const bool made =
                sd_bus_message_new_method_call(m_bus, &call, portalName, portalPath, interface, method) >= 0
                && (!onSession || sd_bus_message_append(call, "o", m_sessionPath.toRawUTF8()) >= 0)
                && (parentWindow == nullptr || sd_bus_message_append(call, "s", parentWindow) >= 0)
                && sd_bus_message_open_container(call, 'a', "{sv}") >= 0
                && sd_bus_message_append(call, "{sv}", "handle_token", "s", token.toRawUTF8()) >= 0 && append(call)
                && sd_bus_message_close_container(call) >= 0
                && sd_bus_call(m_bus, call, portal::callTimeoutUs, &error, &reply) >= 0
                && sd_bus_message_read(reply, "o", &handle) >= 0;
            if (!made)
                why = error.message != nullptr ? String(error.message) : String("the request could not be made");
            else
                given = handle;
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
            sd_bus_message_unref(call);
            // Older portals choose the request's name themselves.
            if (made && given != m_requestPath)
            {
                m_requestPath = given;
                m_responseMatch = sd_bus_slot_unref(m_responseMatch);
                sd_bus_match_signal(m_bus, &m_responseMatch, portalName, m_requestPath.toRawUTF8(),
                                    portal::requestInterface, "Response", &PortalScreenCast::onResponse, this);
            }
        }
        if (why.isNotEmpty())
            return fail(String(method) + ": " + why);
        // On failure the path stays set on purpose, so the destructor can close the request that
        // is still open.
        if (!awaitResponse())
            return fail(String(method) + ": no answer");
        m_requestPath = {};
        // 0 is success and 1 a cancel by the user. Starting at 2 makes an answer whose code can't
        // be read count as refused.
        uint32_t code = 2;
        if (sd_bus_message_read(m_response, "u", &code) < 0 || code != 0)
            return fail(String(method) + (code == 1 ? ": cancelled by the user" : ": refused (" + String(code) + ")"));
        return true;
    }

    // Always false, so a step can log and give up in one return. Clearing the answer keeps
    // readResults() from reading a failed one.
    bool fail(const String& why)
    {
        debugLog("ScreenCast: " + why);
        sd_bus_message_unref(m_response);
        m_response = nullptr;
        return false;
    }

    // The a{sv} results of the last answer: each entry handed to read(key) at its variant.
    template <typename Read>
    void readResults(Read&& read)
    {
        // Usable once for each answer: the message has a single read position, which request() has
        // left just behind the response code.
        if (m_response == nullptr || sd_bus_message_enter_container(m_response, 'a', "{sv}") <= 0)
            return;
        while (sd_bus_message_enter_container(m_response, 'e', "sv") > 0)
        {
            const char* key = nullptr;
            // read has to consume exactly the one variant, by reading or skipping it. False ends
            // the reading early, and entries already handled keep their effect.
            if (sd_bus_message_read(m_response, "s", &key) < 0 || !read(String(key)))
                return;
            sd_bus_message_exit_container(m_response);
        }
        sd_bus_message_exit_container(m_response);
    }

    // The session must be made through the remote desktop interface when input is wanted; the
    // later steps then work on that same session, with the sources still chosen over the screen
    // cast interface.
    bool createSession()
    {
        const auto token = portal::newToken();
        const auto* interface = m_withControl ? remoteInterface : castInterface;
        if (!request(interface, "CreateSession", false, nullptr,
                     [&](sd_bus_message* call) {
                         return sd_bus_message_append(call, "{sv}", "session_handle_token", "s", token.toRawUTF8())
                                >= 0;
                     }))
            return false;
        readResults(
            [&](const String& key)
            {
                // Unknown keys are skipped, not refused, so further results in the answer do no
                // harm.
                if (key != "session_handle")
                    return sd_bus_message_skip(m_response, "v") >= 0;
                return readVariant(m_response, "s",
                                   [&]
                                   {
                                       const char* path = nullptr;
                                       if (sd_bus_message_read(m_response, "s", &path) < 0)
                                           return false;
                                       m_sessionPath = path;
                                       return true;
                                   });
            });
        if (m_sessionPath.isEmpty())
            return fail("CreateSession: no session");
        // Needs the session's path, so it can come only after the answer. Not locked earlier,
        // because request() takes the same non-recursive lock.
        const std::scoped_lock hold(m_busLock);
        sd_bus_match_signal(m_bus, &m_closedMatch, portalName, m_sessionPath.toRawUTF8(), portal::sessionInterface,
                            "Closed", &PortalScreenCast::onClosed, this);
        return true;
    }

    bool selectDevices()
    {
        return request(
            remoteInterface, "SelectDevices", true, nullptr,
            [](sd_bus_message* call)
            { return sd_bus_message_append(call, "{sv}", "types", "u", keyboardDevice | pointerDevice) >= 0; });
    }

    bool selectSources()
    {
        // The cursor mode is sent only when the desktop offers it.
        const bool cursor = castProperty("AvailableCursorModes") & embeddedCursor;
        // A screen or a window, as far as the desktop offers them.
        const uint32_t offered = castProperty("AvailableSourceTypes") & (monitorSource | windowSource);
        // With 7 offered, 7 & 3 = 3 asks for a screen or a window. When the property can't be
        // read, castProperty() gives 0 and a monitor is asked for.
        const uint32_t types = offered != 0 ? offered : monitorSource;
        return request(castInterface, "SelectSources", true, nullptr,
                       [&](sd_bus_message* call)
                       {
                           return sd_bus_message_append(call, "{sv}", "types", "u", types) >= 0
                                  && sd_bus_message_append(call, "{sv}", "multiple", "b", 0) >= 0
                                  && (!cursor
                                      || sd_bus_message_append(call, "{sv}", "cursor_mode", "u", embeddedCursor) >= 0);
                       });
    }

    uint32_t castProperty(const char* name)
    {
        const std::scoped_lock hold(m_busLock);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        uint32_t value = 0;
        if (sd_bus_get_property_trivial(m_bus, portalName, portalPath, castInterface, name, &error, 'u', &value) < 0)
            value = 0;
        sd_bus_error_free(&error);
        return value;
    }

    // Shows the desktop's dialog and waits for the user's choice. The answer tells which PipeWire
    // node to connect to and which devices were granted.
    bool start()
    {
        if (!request(m_withControl ? remoteInterface : castInterface, "Start", true, "",
                     [](sd_bus_message*) { return true; }))
            return false;
        uint32_t devices = 0;
        bool haveStream = false;
        readResults(
            [&](const String& key)
            {
                if (key == "devices")
                    return readVariant(m_response, "u",
                                       [&] { return sd_bus_message_read(m_response, "u", &devices) >= 0; });
                if (key != "streams")
                    return sd_bus_message_skip(m_response, "v") >= 0;
                return readVariant(m_response, "a(ua{sv})",
                                   [&]
                                   {
                                       if (sd_bus_message_enter_container(m_response, 'a', "(ua{sv})") <= 0)
                                           return false;
                                       uint32_t node = 0;
                                       if (sd_bus_message_enter_container(m_response, 'r', "ua{sv}") > 0)
                                       {
                                           // The node is all that is used; the stream's properties
                                           // are skipped so that the struct can be left at its
                                           // end.
                                           haveStream = sd_bus_message_read(m_response, "u", &node) >= 0;
                                           m_streamNode = node;
                                           sd_bus_message_skip(m_response, "a{sv}");
                                           sd_bus_message_exit_container(m_response);
                                       }
                                       // One source was asked for; any further one is not shown.
                                       while (sd_bus_message_skip(m_response, "(ua{sv})") > 0)
                                       {
                                       }
                                       sd_bus_message_exit_container(m_response);
                                       return true;
                                   });
            });
        if (!haveStream)
            return fail("Start: no stream");
        // Both devices are required: a mask of 3 grants control, while 2 (pointer alone) leaves a
        // view-only cast. The flag is set last since other threads act on it.
        m_controlGranted = m_withControl && (devices & pointerDevice) != 0 && (devices & keyboardDevice) != 0;
        if (m_withControl && !m_controlGranted)
            debugLog("ScreenCast: remote control was not granted");
        return true;
    }

    // Returns a descriptor the caller owns, or -1.
    int openPipeWireRemote()
    {
        const std::scoped_lock hold(m_busLock);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int fd = -1;
        if (sd_bus_call_method(m_bus, portalName, portalPath, castInterface, "OpenPipeWireRemote", &error, &reply,
                               "oa{sv}", m_sessionPath.toRawUTF8(), 0)
                >= 0
            && sd_bus_message_read(reply, "h", &fd) >= 0)
            fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        else
            debugLog("ScreenCast: OpenPipeWireRemote: "
                     + String(error.message != nullptr ? error.message : "no answer"));
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return fd;
    }

    // --- the PipeWire stream ---

    static void onStreamState(void* userData, pw_stream_state, pw_stream_state state, const char* error)
    {
        auto& self = *static_cast<PortalScreenCast*>(userData);
        // A stream is unconnected before it has ever run, so that state means the end only after
        // streaming was reached once.
        if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && self.m_streamStarted))
        {
            debugLog("ScreenCast: the stream ended" + (error != nullptr ? ": " + String(error) : String()));
            self.m_state = State::ended;
        }
        if (state == PW_STREAM_STATE_STREAMING)
            self.m_streamStarted = true;
    }

    static void onParamChanged(void* userData, uint32_t id, const spa_pod* param)
    {
        auto& self = *static_cast<PortalScreenCast*>(userData);
        // A null param means that the format was cleared; the last known size is kept then.
        if (param == nullptr || id != SPA_PARAM_Format)
            return;
        spa_video_info_raw info {};
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
            || mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
            return;
        {
            const std::scoped_lock hold(self.m_frameLock);
            self.m_width = (int) info.size.width;
            self.m_height = (int) info.size.height;
        }
        // The frames may come in memory the stream maps for us, or in a file of shared memory.
        uint8_t buffer[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1];
        // The data type is a mask with one bit for each type, not a type's number. This answer has
        // to be given for each new format, before buffers are agreed on.
        params[0] = (const spa_pod*) spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
        pw_stream_update_params(self.m_stream, params, 1);
    }

    // Runs on the PipeWire loop's thread. Each dequeued buffer is queued again, also when it held
    // no usable frame; otherwise the stream would run out of buffers.
    static void onProcess(void* userData)
    {
        auto& self = *static_cast<PortalScreenCast*>(userData);
        pw_buffer* newest = nullptr;
        // Only the newest frame counts: older ones waiting go back at once.
        while (auto* next = pw_stream_dequeue_buffer(self.m_stream))
        {
            if (newest != nullptr)
                pw_stream_queue_buffer(self.m_stream, newest);
            newest = next;
        }
        if (newest == nullptr)
            return;
        const spa_buffer* frame = newest->buffer;
        if (frame->n_datas > 0 && frame->datas[0].data != nullptr && frame->datas[0].chunk != nullptr)
            self.keepFrame(frame->datas[0]);
        pw_stream_queue_buffer(self.m_stream, newest);
    }

    // Copies the frame out, since the buffer goes back to the stream right after. Padding at the
    // ends of rows is dropped on the way.
    void keepFrame(const spa_data& data)
    {
        const std::scoped_lock hold(m_frameLock);
        const int width = m_width, height = m_height;
        const auto* chunk = data.chunk;
        const int stride = chunk->stride > 0 ? chunk->stride : width * 4;
        // The last row needs only its pixels, not its padding: 1920 x 1080 with a stride of 7936
        // needs 7936 * 1079 + 7680 = 8570624 bytes from the offset on. A frame reaching past the
        // mapped size is dropped, and the previous one stays.
        if (width <= 0 || height <= 0 || (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0 || chunk->size == 0
            || (size_t) chunk->offset + (size_t) stride * (size_t) (height - 1) + (size_t) width * 4 > data.maxsize)
            return;
        const auto* from = static_cast<const uint8*>(data.data) + chunk->offset;
        m_frame.resize((size_t) width * 4 * (size_t) height);
        for (int row = 0; row < height; ++row)
            std::memcpy(m_frame.data() + (size_t) row * (size_t) width * 4, from + (size_t) row * (size_t) stride,
                        (size_t) width * 4);
        // Stored together with the pixels, so the size always fits m_frame even if a new format
        // changes m_width before the next frame.
        m_frameWidth = width;
        m_frameHeight = height;
        m_fresh = true;
        // Only starting moves on to running, so a late frame does not revive a cast already found
        // ended.
        if (m_state == State::starting)
            m_state = State::running;
    }

    // Takes over fd in every case: closed here on the early failures, handed to the core
    // otherwise. What was created before a failure stays in the members for closeStream().
    bool openStream(int fd)
    {
        // Static because the listener keeps a pointer to the table for as long as the stream
        // lives.
        static const pw_stream_events events = []
        {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PortalScreenCast::onStreamState;
            e.param_changed = &PortalScreenCast::onParamChanged;
            e.process = &PortalScreenCast::onProcess;
            return e;
        }();
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("ScreenCast", nullptr);
        if (m_loop == nullptr)
        {
            ::close(fd);
            return false;
        }
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        if (m_context == nullptr || pw_thread_loop_start(m_loop) < 0)
        {
            ::close(fd);
            return false;
        }
        // The loop's thread is running by now, so objects on it may be touched only under its
        // lock. Callbacks can't run before the unlock.
        pw_thread_loop_lock(m_loop);
        // The core takes the file.
        m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);
        bool ok = m_core != nullptr;
        if (ok)
        {
            m_stream = pw_stream_new(m_core, "Tavesk screen share",
                                     pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                       PW_KEY_MEDIA_ROLE, "Screen", nullptr));
            ok = m_stream != nullptr;
        }
        if (ok)
        {
            pw_stream_add_listener(m_stream, &m_streamListener, &events, this);
            uint8_t buffer[1024];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            const spa_rectangle size = SPA_RECTANGLE(1920, 1080), least = SPA_RECTANGLE(1, 1),
                                most = SPA_RECTANGLE(16384, 16384);
            const spa_fraction rate = SPA_FRACTION(20, 1), slowest = SPA_FRACTION(0, 1),
                               fastest = SPA_FRACTION(1000, 1);
            const spa_pod* params[1];
            // Bytes B, G, R and one more, the order the capture hands its pictures over in.
            params[0] = (const spa_pod*) spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &least, &most), SPA_FORMAT_VIDEO_framerate,
                SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest));
            ok = pw_stream_connect(m_stream, PW_DIRECTION_INPUT, m_streamNode.load(),
                                   (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params,
                                   1)
                 >= 0;
        }
        pw_thread_loop_unlock(m_loop);
        if (!ok)
            debugLog("ScreenCast: the PipeWire stream could not be opened");
        return ok;
    }

    // Stopping the loop joins its thread, so no callback runs while the objects go. They are
    // destroyed in the reverse order of their making, and the null checks allow for an
    // openStream() that got only part of the way, or never ran.
    void closeStream()
    {
        if (m_loop != nullptr)
            pw_thread_loop_stop(m_loop);
        if (m_stream != nullptr)
            pw_stream_destroy(m_stream);
        if (m_core != nullptr)
            pw_core_disconnect(m_core);
        if (m_context != nullptr)
            pw_context_destroy(m_context);
        if (m_loop != nullptr)
            pw_thread_loop_destroy(m_loop);
        m_stream = nullptr;
        m_core = nullptr;
        m_context = nullptr;
        m_loop = nullptr;
    }

    void run()
    {
        // Each step needs the one before it, and the first failure ends the chain. Devices are
        // chosen only for a remote control session.
        const bool started = createSession() && (!m_withControl || selectDevices()) && selectSources() && start();
        const int fd = started && !m_stopping ? openPipeWireRemote() : -1;
        if (fd < 0 || !openStream(fd))
        {
            m_state = State::ended;
            return;
        }
        // The session's Closed signal is all that comes now.
        while (!m_stopping && m_state != State::ended)
        {
            int busFd = -1;
            short events = 0;
            {
                const std::scoped_lock hold(m_busLock);
                // Drains the queue before polling, as awaitResponse() does. The lock is released
                // for the sleep, so notify() can send input from another thread meanwhile.
                while (sd_bus_process(m_bus, nullptr) > 0)
                {
                }
                busFd = sd_bus_get_fd(m_bus);
                events = (short) sd_bus_get_events(m_bus);
            }
            pollfd entries[2] { { busFd, events, 0 }, { m_stopFds[0], POLLIN, 0 } };
            if (::poll(entries, 2, -1) < 0 && errno != EINTR)
                break;
            if ((entries[0].revents & (POLLHUP | POLLERR)) != 0 && (entries[0].revents & POLLIN) == 0)
            {
                debugLog("ScreenCast: the session bus went away");
                m_state = State::ended;
            }
        }
    }

    sd_bus* m_bus = nullptr;
    // An sd_bus connection is not thread-safe; this lock lets m_thread and the callers of notify()
    // share one.
    mutable std::mutex m_busLock;
    bool m_withControl = false;
    std::atomic<bool> m_controlGranted { false };
    std::atomic<bool> m_stopping { false };
    std::atomic<State> m_state { State::starting };
    // A pipe whose read end is polled next to the bus, so the destructor can interrupt a wait that
    // has no timeout.
    int m_stopFds[2] { -1, -1 };
    std::thread m_thread;

    // Touched by the thread only, and by the destructor after it has ended.
    String m_requestPath, m_sessionPath;
    sd_bus_slot* m_responseMatch = nullptr;
    sd_bus_slot* m_closedMatch = nullptr;
    sd_bus_message* m_response = nullptr;

    std::atomic<uint32_t> m_streamNode { 0 };
    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_streamListener {};
    // Used by the stream callback alone, so it needs no lock.
    bool m_streamStarted = false;

    // Guards the members below, shared by the PipeWire thread and the callers.
    mutable std::mutex m_frameLock;
    int m_width = 0, m_height = 0;
    std::vector<uint8> m_frame;
    int m_frameWidth = 0, m_frameHeight = 0;
    bool m_fresh = false;
};

// X's button numbers as Linux input codes (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT, BTN_SIDE, BTN_EXTRA).
int linuxButtonOf(int xButton)
{
    // X numbers the middle button 2 and the right one 3, while Linux has right (0x111) before
    // middle (0x112), so the codes can't be had by adding an offset. 0 means that there is no
    // matching code.
    switch (xButton)
    {
        case 1:
            return 0x110;
        case 2:
            return 0x112;
        case 3:
            return 0x111;
        case 8:
            return 0x113;
        case 9:
            return 0x114;
        default:
            return 0;
    }
}
} // namespace

std::unique_ptr<ScreenCast> makePortalScreenCast(bool withControl)
{
    return PortalScreenCast::open(withControl);
}

bool ScreenCastInjector::moveTo(Point<int> rootPosition)
{
    if (m_cast == nullptr)
        return m_fallback.moveTo(rootPosition);
    if (!m_cast->movePointer(rootPosition))
        return false;
    // Remembered only once sent, as this is what pointerPosition() reports with a cast.
    m_lastPosition = rootPosition;
    return true;
}

bool ScreenCastInjector::button(int xButton, bool down)
{
    if (m_cast == nullptr)
        return m_fallback.button(xButton, down);
    // X's wheel buttons 4 and 5 (up, down) and 6 and 7 (left, right): one step at the press.
    if (xButton >= 4 && xButton <= 7)
        return !down || m_cast->pointerWheel(xButton >= 6, xButton % 2 == 0 ? -1 : 1);
    const int code = linuxButtonOf(xButton);
    return code != 0 && m_cast->pointerButton(code, down);
}

// Returns how many key events were sent, not whether the chord was complete. Control with a letter
// sends four: Control down, letter down, letter up, Control up.
int ScreenCastInjector::keyChord(uint32 keysym, int modifiers)
{
    if (m_cast == nullptr)
        return m_fallback.keyChord(keysym, modifiers);
    if (keysym == 0)
        return 0;
    // Shift_L, Control_L and Alt_L. A keysym that needs shift on this keyboard gets it from the
    // desktop, which types the keysym as it is.
    const std::pair<int, uint32> held[] = { { shift, 0xffe1 }, { control, 0xffe3 }, { alt, 0xffe9 } };
    int sent = 0;
    for (const auto& [flag, modifier] : held)
        if ((modifiers & flag) != 0 && m_cast->keyboardKeysym(modifier, true))
            ++sent;
    sent += m_cast->keyboardKeysym(keysym, true) ? 1 : 0;
    sent += m_cast->keyboardKeysym(keysym, false) ? 1 : 0;
    // The releases are tried even when an earlier event failed, so that a modifier is not left
    // held down.
    for (const auto& [flag, modifier] : held)
        if ((modifiers & flag) != 0 && m_cast->keyboardKeysym(modifier, false))
            ++sent;
    return sent;
}

// With a cast this is the last position sent through moveTo(); movements of the user's own mouse
// do not show in it.
Point<int> ScreenCastInjector::pointerPosition()
{
    return m_cast == nullptr ? m_fallback.pointerPosition() : m_lastPosition;
}

void ScreenCastInjector::setPointerPosition(Point<int> rootPosition)
{
    if (m_cast == nullptr)
        m_fallback.setPointerPosition(rootPosition);
}
} // namespace tavesk::platform
