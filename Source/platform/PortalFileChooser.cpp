/*
 * Shows the desktop portal's file dialog over D-Bus and reports the chosen file through a
 * callback. openFile() subscribes to the answer, sends the request and starts a thread, where
 * run() processes the bus until onResponse() has called the callback. A pipe lets the destructor
 * wake that thread, so an unanswered dialog can be closed with its chooser. One chooser serves one
 * request: requestPath marks it as used and answered keeps the callback to a single call.
 */
#include "platform/PortalFileChooser.h"

#include "core/DiagnosticLog.h"
#include "platform/PortalBus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tavesk::platform
{
namespace
{
using portal::portalName;
using portal::portalPath;
using portal::requestInterface;
constexpr const char* chooserInterface = "org.freedesktop.portal.FileChooser";

// The file of the first "file:" address in the answer's results; none otherwise.
File firstChosenFile(sd_bus_message* response)
{
    // Expects the response code to have been read already, so that the message stands at the
    // results.
    File chosen;
    if (sd_bus_message_enter_container(response, 'a', "{sv}") <= 0)
        return chosen;
    while (sd_bus_message_enter_container(response, 'e', "sv") > 0)
    {
        const char* key = nullptr;
        if (sd_bus_message_read(response, "s", &key) < 0)
            return chosen;
        // Each value must be used up or skipped before its entry can be left. A "uris" value of
        // another type fails to open as a string list and is skipped like any other key.
        if (std::strcmp(key, "uris") != 0 || sd_bus_message_enter_container(response, 'v', "as") <= 0)
        {
            if (sd_bus_message_skip(response, "v") < 0)
                return chosen;
        }
        else
        {
            char** uris = nullptr;
            if (sd_bus_message_read_strv(response, &uris) < 0)
                return chosen;
            // Runs through the whole list even after a match, because each string has to be freed.
            for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri)
            {
                const URL address(String::fromUTF8(*uri));
                if (chosen == File() && address.isLocalFile())
                    chosen = address.getLocalFile();
                std::free(*uri);
            }
            std::free(uris);
            sd_bus_message_exit_container(response);
        }
        sd_bus_message_exit_container(response);
    }
    return chosen;
}

/** The bus connection is used by the message thread until the request is made, then only by the
    chooser's thread until that thread has ended. */
class DesktopPortalFileChooser final : public PortalFileChooser
{
public:
    static std::unique_ptr<DesktopPortalFileChooser> open()
    {
        sd_bus* bus = nullptr;
        if (sd_bus_open_user(&bus) < 0)
            return nullptr;
        // From here the chooser owns the connection, so the early return below closes it through
        // the destructor.
        std::unique_ptr<DesktopPortalFileChooser> chooser(new DesktopPortalFileChooser(bus));
        if (!portal::portalOffered(bus) || ::pipe2(chooser->stopFds, O_CLOEXEC) != 0)
            return nullptr;
        return chooser;
    }

    // The thread is joined first, because until then it alone may use the bus and write answered.
    // If the user has already answered, there is no request left to close.
    ~DesktopPortalFileChooser() override
    {
        if (thread.joinable())
        {
            const char stop = 'q';
            // Repeated after a signal: without this byte run() could stay in poll and the join
            // would not return.
            while (::write(stopFds[1], &stop, 1) < 0 && errno == EINTR)
            {
            }
            thread.join();
        }
        // A dialog still open goes with its chooser; no answer is awaited.
        if (requestPath.isNotEmpty() && !answered)
            portal::closeHandle(bus, requestPath, requestInterface);
        sd_bus_slot_unref(match);
        sd_bus_flush_close_unref(bus);
        for (const int fd : stopFds)
            if (fd >= 0)
                ::close(fd);
    }

    bool openFile(const String& title, const File& folder, const String& parentWindow,
                  std::function<void(const File&)> onChosen) override
    {
        // Also true after a failed attempt, so a retry needs a new chooser.
        if (requestPath.isNotEmpty())
            return false;
        // The portal names the request after this connection and the token, so the answer can be
        // listened for before the request is made.
        const auto token = portal::newToken();
        const auto path = portal::handlePath(bus, "request", token);
        if (path.isEmpty() || !listen(path))
            return false;

        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const auto start = folder.getFullPathName().toStdString();
        const char* handle = nullptr;
        // The arguments must follow the method's signature: parent window, title, then the
        // options. The chain stops at the first failure, and an empty folder leaves out that
        // option.
        const bool made =
            sd_bus_message_new_method_call(bus, &call, portalName, portalPath, chooserInterface, "OpenFile") >= 0
            && sd_bus_message_append(call, "ss", parentWindow.toRawUTF8(), title.toRawUTF8()) >= 0
            && sd_bus_message_open_container(call, 'a', "{sv}") >= 0
            && sd_bus_message_append(call, "{sv}", "handle_token", "s", token.toRawUTF8()) >= 0
            && sd_bus_message_append(call, "{sv}", "modal", "b", 1) >= 0
            && sd_bus_message_append(call, "{sv}", "multiple", "b", 0) >= 0
            && sd_bus_message_append(call, "{sv}", "directory", "b", 0) >= 0
            && (start.empty() || appendFolder(call, start)) && sd_bus_message_close_container(call) >= 0
            && sd_bus_call(bus, call, portal::callTimeoutUs, &error, &reply) >= 0
            && sd_bus_message_read(reply, "o", &handle) >= 0;
        if (!made)
            writeLogLine("PortalFileChooser: no dialog ("
                         + String(error.message != nullptr ? error.message : "the request could not be made") + ")");
        // handle points into the reply, so it is copied before the reply is released.
        const String given = made ? String(handle) : String();
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        // Older portals choose the request's name themselves.
        if (!made || (given != requestPath && !listen(given)))
        {
            // No real path, but not empty either, so that later calls of openFile() are refused.
            requestPath = "-";
            return false;
        }

        // An answer that arrived during the call above is only queued; it is dispatched by
        // sd_bus_process in run(), when the callback is already in place.
        chosen = std::move(onChosen);
        thread = std::thread([this] { run(); });
        return true;
    }

private:
    explicit DesktopPortalFileChooser(sd_bus* connection) : bus(connection) {}

    // Adds one entry to the options array that the caller has open, and closes the variant and the
    // entry again. "/home" goes out as 6 bytes, the zero included.
    static bool appendFolder(sd_bus_message* call, const std::string& folder)
    {
        // A byte string with its terminating zero, as the portal reads paths.
        return sd_bus_message_open_container(call, 'e', "sv") >= 0
               && sd_bus_message_append(call, "s", "current_folder") >= 0
               && sd_bus_message_open_container(call, 'v', "ay") >= 0
               && sd_bus_message_append_array(call, 'y', folder.c_str(), folder.size() + 1) >= 0
               && sd_bus_message_close_container(call) >= 0 && sd_bus_message_close_container(call) >= 0;
    }

    bool listen(const String& path)
    {
        // The unref returns null, which drops the earlier subscription when openFile() listens a
        // second time under the name the portal chose.
        match = sd_bus_slot_unref(match);
        requestPath = path;
        // Only the portal's answer counts, not the same signal from any other program on the bus.
        return sd_bus_match_signal(bus, &match, portalName, path.toRawUTF8(), requestInterface, "Response",
                                   &DesktopPortalFileChooser::onResponse, this)
               >= 0;
    }

    // Called from sd_bus_process, so the callback runs on the chooser's thread. answered is set
    // before it, and a second Response is ignored.
    static int onResponse(sd_bus_message* message, void* userData, sd_bus_error*)
    {
        auto& self = *static_cast<DesktopPortalFileChooser*>(userData);
        uint32_t response = 2;
        if (self.answered || sd_bus_message_read(message, "u", &response) < 0)
            return 0;
        self.answered = true;
        // 0: chosen; 1: cancelled by the user; 2: ended otherwise.
        self.chosen(response == 0 ? firstChosenFile(message) : File());
        return 0;
    }

    void run()
    {
        while (!answered)
        {
            // Emptied before polling: messages already read into the connection's queue don't make
            // the descriptor readable, so poll could sleep while the answer lies there.
            while (!answered && sd_bus_process(bus, nullptr) > 0)
            {
            }
            if (answered)
                return;
            pollfd entries[2] { { sd_bus_get_fd(bus), (short) sd_bus_get_events(bus), 0 }, { stopFds[0], POLLIN, 0 } };
            if (::poll(entries, 2, -1) < 0 && errno != EINTR)
                break;
            // The chooser is being destroyed, so the callback is not called.
            if ((entries[1].revents & POLLIN) != 0)
                return;
            // A hang-up with data still to read goes round again, so that an answer sent just
            // before the end is not lost.
            if ((entries[0].revents & (POLLHUP | POLLERR)) != 0 && (entries[0].revents & POLLIN) == 0)
                break;
        }
        if (!answered)
        {
            // The bus went away: nothing will answer, so the dialog counts as closed.
            answered = true;
            chosen(File());
        }
    }

    sd_bus* bus = nullptr;
    sd_bus_slot* match = nullptr;
    String requestPath;
    // Needs no lock: once the thread runs, only that thread touches it until the destructor has
    // joined it.
    bool answered = false;
    int stopFds[2] { -1, -1 };
    std::function<void(const File&)> chosen;
    std::thread thread;
};
} // namespace

// Null when there is no user bus, no portal on it or no pipe to be had. Each chooser has its own
// bus connection.
std::unique_ptr<PortalFileChooser> makePortalFileChooser()
{
    return DesktopPortalFileChooser::open();
}
} // namespace tavesk::platform
