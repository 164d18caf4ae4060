/*
 * Lets a later start of the program find the first one and pass its command line to it. claim()
 * tries a file lock: the start that gets it binds the socket and receives a channel, while one
 * that doesn't connects to that socket, sends its text, ends the stream and waits for a "1".
 * listen() then puts serve() on a thread that takes one connection at a time, calls the callback
 * and answers. The lock alone decides who is first, so the socket file is created and removed only
 * while the lock is held.
 */
#include "platform/InstanceChannel.h"
#include "core/OutsideText.h"
#include "platform/TempFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace tavesk::platform
{
namespace
{
bool fillAddress(const String& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto bytes = path.toStdString();
    // A path of exactly this size is refused too, because the terminating zero left by the cleared
    // address needs a byte: of Linux's 108 bytes a path may fill 107.
    if (bytes.size() >= sizeof(address.sun_path))
        return false;
    std::copy(bytes.begin(), bytes.end(), address.sun_path);
    return true;
}

// Waits for the descriptor to become ready; false when the time is up or on an error.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry { fd, events, 0 };
    for (;;)
    {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up by the other side also counts as ready; the recv that follows then reports it.
        return ready > 0;
    }
}

// send may take only part of the bytes, so each round goes on from what is done. MSG_NOSIGNAL
// makes a vanished peer a plain false instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const auto sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += (size_t) sent;
    }
    return true;
}

// Connects and hands the text over; true once the running instance confirmed it.
bool handOver(const String& socketPath, const String& commandLine, int timeoutMs)
{
    sockaddr_un address;
    if (!fillAddress(socketPath, address))
        return false;

    const auto deadline = Time::getMillisecondCounter() + (uint32) timeoutMs;
    for (;;)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;

        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        {
            auto text = commandLine.toStdString();
            // Cut to the limit that serve() enforces, since it drops a longer text without an
            // answer.
            text.resize(std::min(text.size(), (size_t) InstanceChannel::maxCommandLineBytes));
            // Ending the sending side is what tells serve() the text is complete; without it
            // serve() would wait out its 2000 ms and close without answering.
            bool confirmed = sendAll(fd, text) && ::shutdown(fd, SHUT_WR) == 0;
            char answer = 0;
            confirmed = confirmed && waitFor(fd, POLLIN, timeoutMs) && ::recv(fd, &answer, 1, 0) == 1 && answer == '1';
            ::close(fd);
            return confirmed;
        }

        ::close(fd);
        // The running instance may still be starting and not listen yet.
        if (Time::getMillisecondCounter() >= deadline)
            return false;
        // Connecting to a socket file that does not exist fails at once, so this pause sets the
        // pace: at most about 250 tries in the default 5000 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
} // namespace

File InstanceChannel::defaultFolder()
{
    const auto runtimeDir = String::fromUTF8(std::getenv("XDG_RUNTIME_DIR"));
    const auto folder = makeSharedPrivateFolder(runtimeDir, "/tmp", homeRuntimeFallback());
    // Without a meeting place each start runs alone; say so where a user starting from a terminal sees it.
    if (folder == File())
        std::fprintf(stderr,
                     "Tavesk: no private runtime folder of this user (XDG_RUNTIME_DIR, /tmp/Tavesk-%d, %s): "
                     "a second start will not find this one\n",
                     (int) ::geteuid(), homeRuntimeFallback().getFullPathName().toRawUTF8());
    return folder;
}

String InstanceChannel::channelName(const String& display)
{
    // host:number[.screen]; the screen is the part after the last dot that follows the colon.
    auto name = display;
    // For ":0.0" the colon is at 0 and the dot at 2, which leaves ":0". For "a.b:1" the dot comes
    // before the colon and belongs to the host, so the name stays whole.
    const auto colon = name.lastIndexOfChar(':');
    if (const auto dot = name.lastIndexOfChar('.'); colon >= 0 && dot > colon)
        name = name.substring(0, dot);
    if (name.isEmpty())
        return "instance";

    String safe;
    // Kept short: the socket's whole path has to fit a socket address.
    for (const auto character : name.substring(0, 64))
        safe << (CharacterFunctions::isLetterOrDigit(character) || String(":.-_").containsChar(character)
                     ? String::charToString(character)
                     : String("_"));
    return "instance-" + safe;
}

std::unique_ptr<InstanceChannel> InstanceChannel::claim(const File& folder, const String& display,
                                                        const String& commandLine, Outcome& outcome,
                                                        int handOverTimeoutMs)
{
    // Set before anything can fail, so that every early return below already reports it.
    outcome = Outcome::unavailable;
    if (folder == File())
        return nullptr;

    const auto stem = channelName(display);
    const auto lockPath = folder.getChildFile(stem + ".lock").getFullPathName();
    // O_CLOEXEC matters for the lock: a child program inheriting the descriptor would keep it held
    // after this process ends. O_NOFOLLOW refuses a symbolic link in the lock file's place.
    const int lockFd = ::open(lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return nullptr;

    const auto socketPath = folder.getChildFile(stem + ".sock").getFullPathName();
    // LOCK_NB makes a held lock fail at once, which sends this start to the holder's socket
    // instead of leaving it blocked here.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(lockFd);
        if (handOver(socketPath, commandLine, handOverTimeoutMs))
            outcome = Outcome::handedOver;
        return nullptr;
    }

    std::unique_ptr<InstanceChannel> channel(new InstanceChannel());
    channel->lockFd = lockFd;

    // Holding the lock, any socket file there is a leftover of an instance that is gone.
    ::unlink(socketPath.toRawUTF8());
    sockaddr_un address;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Once the socket listens, the system queues connections by itself, so a later start can
    // connect and wait for its answer before serve() is running.
    if (fd < 0 || !fillAddress(socketPath, address)
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 8) != 0
        || ::pipe2(channel->wakeFds, O_CLOEXEC) != 0)
    {
        if (fd >= 0)
            ::close(fd);
        return nullptr; // the destructor releases the lock
    }

    // The destructor removes the socket file only when listenFd is set, so these are filled in
    // after every step has succeeded.
    channel->listenFd = fd;
    channel->socketPath = socketPath;
    outcome = Outcome::firstInstance;
    return channel;
}

// The order counts: the thread ends before its descriptors close, and the socket file goes before
// the lock, or a new first instance could lose the socket it had just bound. The lock file itself
// stays, since removing it could let two starts lock different files of one name. Must not run on
// the listening thread, which cannot join itself.
InstanceChannel::~InstanceChannel()
{
    if (thread != nullptr)
    {
        const char stop = 0;
        [[maybe_unused]] const auto written = ::write(wakeFds[1], &stop, 1);
        thread->join();
    }

    if (listenFd >= 0)
    {
        ::close(listenFd);
        ::unlink(socketPath.toRawUTF8());
    }

    for (const int fd : wakeFds)
        if (fd >= 0)
            ::close(fd);

    if (lockFd >= 0)
        ::close(lockFd);
}

void InstanceChannel::listen(std::function<void(const String&)> onCommandLine)
{
    if (listenFd < 0 || thread != nullptr)
        return;

    // Stored before the thread starts, because serve() reads it without a lock.
    callback = std::move(onCommandLine);
    thread = std::make_unique<std::thread>([this] { serve(); });
}

void InstanceChannel::serve()
{
    for (;;)
    {
        pollfd entries[2] { { listenFd, POLLIN, 0 }, { wakeFds[0], POLLIN, 0 } };
        if (::poll(entries, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // The destructor's byte is not read; its arrival is enough. Checked ahead of new
        // connections so that stopping takes precedence.
        if (entries[1].revents != 0)
            return;
        if ((entries[0].revents & POLLIN) == 0)
            continue;

        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        // The system fills in the peer's user id, so the other side cannot choose it. A connection
        // of another user skips the reading loop and is closed unanswered.
        ucred peer {};
        socklen_t peerSize = sizeof(peer);
        const bool sameUser =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 && peer.uid == ::geteuid();

        std::string text;
        bool complete = false;
        // A start that connects and then says nothing does not hold the channel up for long.
        while (sameUser && text.size() <= (size_t) maxCommandLineBytes && waitFor(fd, POLLIN, 2000))
        {
            char buffer[4096];
            const auto got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                complete = got == 0;
                break;
            }
            text.append(buffer, (size_t) got);
        }

        // A text of exactly 65536 bytes passes, as the loop runs once more to see the end of the
        // stream. A longer one, a timeout or a read error leaves the sender without its "1".
        if (complete && text.size() <= (size_t) maxCommandLineBytes)
        {
            // The answer goes out once the command line is in the running instance's hands.
            callback(stringFromOutside(text));
            sendAll(fd, "1");
        }
        ::close(fd);
    }
}
} // namespace tavesk::platform
