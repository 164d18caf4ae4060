/*
 * Carries NUL-ended JSON messages over two descriptors: senders write under a lock, while one
 * thread polls, reads chunks, cuts them at each NUL and hands parsed objects to the message
 * handler. A second, private pipe wakes that thread out of its poll, so close can join it first
 * and close the descriptors after. An end of pipe or a read error reaches the closed handler, but
 * a stop asked for by close does not. start may run once, as assigning to a running std::thread
 * ends the program.
 */
#include "devtools/DevToolsPipe.h"
#include "core/OutsideText.h"

#include "core/DiagnosticLog.h"
#include "core/JsonReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace tavesk::devtools
{
DevToolsPipe::DevToolsPipe(int readFd, int writeFd) : m_readFd(readFd), m_writeFd(writeFd)
{
    // A browser that dies must show up as a failed write, not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    // O_CLOEXEC keeps the wake pipe out of programs this process starts by exec. When it cannot be
    // made, both ends are -1 and readLoop wakes every 100 ms instead.
    if (::pipe2(m_wakeFd, O_CLOEXEC) != 0)
        m_wakeFd[0] = m_wakeFd[1] = -1;
}

DevToolsPipe::~DevToolsPipe()
{
    close();
}

void DevToolsPipe::start(MessageHandler onMessage, ClosedHandler onClosed)
{
    // Both handlers are stored before the thread exists, so the reader uses them without a lock.
    m_onMessage = std::move(onMessage);
    m_onClosed = std::move(onClosed);
    m_reader = std::thread([this] { readLoop(); });
}

bool DevToolsPipe::isOpen() const
{
    return !m_closed.load();
}

bool DevToolsPipe::send(const String& json)
{
    // Held for the whole message, so that messages from two threads cannot interleave and close
    // cannot take the descriptor away in mid-write.
    std::lock_guard<std::mutex> lock(m_writeLock);
    if (m_writeFd < 0)
        return false;
    std::string bytes = json.toStdString();
    bytes.push_back('\0');
    // A pipe may accept only part of a long message, so the loop goes on from the first unwritten
    // byte.
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(m_writeFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void DevToolsPipe::close()
{
    if (m_reader.joinable())
    {
        jassert(m_reader.get_id() != std::this_thread::get_id());
        // Set before the wake byte is written, so the reader finds the flag raised whichever way
        // it wakes.
        m_stopping = true;
        if (m_wakeFd[1] >= 0)
        {
            const char wake = 1;
            [[maybe_unused]] auto ignored = ::write(m_wakeFd[1], &wake, 1);
        }
        m_reader.join();
    }
    std::lock_guard<std::mutex> lock(m_writeLock);
    // The reader is gone by now. Marking each descriptor -1 makes a second close pass over it and
    // a later send return false.
    for (int* fd : { &m_readFd, &m_writeFd, &m_wakeFd[0], &m_wakeFd[1] })
    {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_closed = true;
}

void DevToolsPipe::readLoop()
{
    // Holds a message whose NUL has not arrived yet. Reads of "{}" and then NUL plus "{" deliver
    // "{}" and leave "{" here for the next read.
    std::string pending;
    bool skipping = false; // inside a message that was too long, until its NUL
    String reason = "end of pipe";
    char chunk[65536];

    // Without a wake pipe a stop is seen at the next look at the flag.
    const int waitMs = m_wakeFd[0] >= 0 ? -1 : 100;
    while (!m_stopping)
    {
        pollfd fds[2] = { { m_readFd, POLLIN, 0 }, { m_wakeFd[0], POLLIN, 0 } };
        const int ready = ::poll(fds, m_wakeFd[0] >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
        {
            reason = "poll failed: " + String(std::strerror(errno));
            break;
        }
        if (fds[1].revents != 0 || m_stopping)
            return; // asked to stop: no closed report for our own close
        if (ready == 0)
            continue;
        const ssize_t n = ::read(m_readFd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
        {
            reason = "read failed: " + String(std::strerror(errno));
            break;
        }
        if (n == 0)
            break;

        size_t start = 0;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        {
            if (chunk[i] != '\0')
                continue;
            if (!skipping)
            {
                pending.append(chunk + start, i - start);
                deliver(pending.data(), pending.size());
            }
            pending.clear();
            skipping = false;
            start = i + 1;
        }
        if (!skipping)
        {
            pending.append(chunk + start, static_cast<size_t>(n) - start);
            // Tested once per chunk, so pending can pass the bound by at most one chunk before it
            // is dropped.
            if (pending.size() > maxMessageBytes)
            {
                writeLogLine("DevToolsPipe: a message longer than " + String((int64) maxMessageBytes)
                             + " bytes was skipped");
                pending.clear();
                skipping = true;
            }
        }
    }
    if (m_stopping)
        return;
    m_closed = true;
    if (m_onClosed)
        m_onClosed(reason);
}

void DevToolsPipe::deliver(const char* data, size_t size)
{
    var message;
    const auto parsed =
        JsonReader::parse(stringFromOutside(std::string_view(data, size)), message, 64, maxMessageBytes);
    // Arrays pass the framework's object test: only a real object will do.
    if (parsed.failed() || message.getDynamicObject() == nullptr)
    {
        writeLogLine("DevToolsPipe: skipped a malformed message: "
                     + (parsed.failed() ? parsed.getErrorMessage() : String("not an object")));
        return;
    }
    if (m_onMessage)
        m_onMessage(std::move(message));
}
} // namespace tavesk::devtools
