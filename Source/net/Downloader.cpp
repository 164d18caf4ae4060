/*
 * Fetches one HTTP resource at a time on a thread of its own and reports to a listener by
 * messages, ending in either the body as text or the path of a saved file. start() prepares the
 * shared state on the message thread and launches the thread, where run() chooses memory or disk.
 * A disk download goes into a temporary file in the target folder and is renamed only after the
 * whole body has arrived. Both the deadline timer and the destructor cut a request through
 * m_cancel: m_timedOut marks the first case, and the thread's exit flag silences messages in the
 * second.
 */
#include "net/Downloader.h"
#include "core/OutsideText.h"

#include "net/HttpInputStream.h"
#include "core/VQMessage.h"
#include "core/DiagnosticLog.h"
#include "core/AppServices.h"
#include "core/ThreadCheck.h"
#include "platform/TempFiles.h"

#include <Poco/URI.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tavesk
{
namespace
{
String systemErrorText(const String& what)
{
    return what + ": " + String(std::strerror(errno));
}

/** The file a download is written to before it gets its final name: made new in the folder, so
        nothing that was there before (a file, or a link planted under the name) is written through. */
class PartFile
{
public:
    explicit PartFile(const File& folder)
        : m_created(
            createExclusiveFile(folder, "temp_" + String::toHexString(Random::getSystemRandom().nextInt64()), ".tmp"))
    {
    }

    ~PartFile()
    {
        if (m_created)
            ::close(m_created.fd);
    }

    bool isOpen() const { return (bool) m_created; }
    const File& file() const { return m_created.file; }
    bool append(const char* data, int bytes) { return writeFully(m_created.fd, data, (size_t) bytes); }

    // Gives the descriptor up before closing it, so the destructor cannot close a number that
    // another thread has been given since. The result matters: close() can be the first call to
    // report a failed write.
    bool finish()
    {
        const int fd = std::exchange(m_created.fd, -1);
        return ::close(fd) == 0;
    }

private:
    CreatedFile m_created;
};
} // namespace

// Cuts the running request when the download's time is up; runs on the message thread.
class Downloader::Deadline : public Timer
{
public:
    explicit Deadline(Downloader& owner) : m_owner(owner) {}

    // Fires once. The flag is set before the cut, so the download thread, woken by the cancel,
    // already finds the reason when it builds its failure text.
    void timerCallback() override
    {
        stopTimer();
        m_owner.m_timedOut = true;
        m_owner.m_cancel->cancel();
    }

private:
    Downloader& m_owner;
};

Downloader::Downloader(MessageListener* listenerToUse) : Thread("Downloader Thread"), listener(listenerToUse) {}

Downloader::~Downloader()
{
    // The timer goes first because its callback uses this object. The exit flag comes before the
    // cancel so that post() drops the failure which the cut itself causes.
    m_deadline.reset();
    signalThreadShouldExit();
    if (m_cancel != nullptr)
        m_cancel->cancel();
    // Waited for, never killed: a thread killed by force ends the whole program (the framework
    // catches its unwinding), and one that is still loading the trusted certificates for its first
    // request can take longer than any fixed limit on a slow machine. The cut request ends at once.
    stopThread(-1);
}

bool Downloader::start(const String& urlText, int id, const String& folder)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (isThreadRunning())
        return false;

    // The folder is a folder: its files are named inside it, whether or not it ends with "/".
    jassert(folder.isEmpty() || folder.endsWithChar('/') || folder.endsWithChar('\\'));

    url = std::make_unique<HttpURL>(urlText);
    messageId = id;
    targetFolder = folder;
    // A fresh cancel for each download, since the previous one may already have been used to cut a
    // request.
    m_cancel = std::make_shared<HttpCancel>();
    m_timedOut = false;
    // A timer left over from an earlier download would cut this one, as it reaches whatever
    // m_cancel the owner holds now. A limit of 0 or less means no deadline.
    m_deadline.reset();
    if (m_deadlineMs > 0)
    {
        m_deadline = std::make_unique<Deadline>(*this);
        m_deadline->startTimer(m_deadlineMs);
    }
    startThread();
    return true;
}

void Downloader::run()
{
    if (targetFolder.isEmpty())
        runToMemory();
    else
        runToFile();
}

// param2 is 1 only for success. Failures send 0 and 0 with the reason in data1; progress sends the
// percentage and 0.
void Downloader::post(int param1, int param2, const String& data1, const String& data2)
{
    if (threadShouldExit())
        return;
    listener->postMessage(
        new VQMessage(messageId, param1, param2, std::make_unique<String>(data1), std::make_unique<String>(data2)));
}

String Downloader::failureText(const String& status) const
{
    return m_timedOut ? String("Timed out") : status;
}

void Downloader::runToMemory()
{
    StringPairArray headers;
    auto stream = url->createInputStream("GET", nullptr, nullptr, {}, &headers, m_cancel);
    if (stream == nullptr)
    {
        post(0, 0, failureText({}), {});
        return;
    }

    const auto status = HttpInputStream::statusOf(headers);
    if (status != "200")
    {
        post(0, 0, status, {});
        return;
    }

    // Read in chunks against the limit: a server may announce nothing and send without end.
    MemoryOutputStream body;
    if (stream->getTotalLength() > m_memoryLimit)
    {
        post(0, 0, "Too large", {});
        return;
    }
    HeapBlock<char> buffer(chunkSize);
    for (;;)
    {
        const int got = stream->read(buffer.get(), chunkSize);
        if (got <= 0)
            break;
        // Tested before the write, so the body never grows past the limit: with a limit of 1000
        // and 900 bytes held, 100 more are accepted and 101 are refused.
        if ((int64) body.getDataSize() + got > m_memoryLimit)
        {
            post(0, 0, "Too large", {});
            return;
        }
        body.write(buffer.get(), (size_t) got);
    }
    // A cut request leaves the read loop just as a finished body does; only the flag keeps a
    // partial text from being posted as a success.
    if (m_timedOut)
    {
        post(0, 0, failureText(status), {});
        return;
    }
    post(1, 1, status,
         stringFromOutside(std::string_view(static_cast<const char*>(body.getData()), body.getDataSize())));
}

void Downloader::runToFile()
{
    // A relative path becomes the empty File and is refused, so nothing is created relative to the
    // working directory.
    const File folder(File::isAbsolutePath(targetFolder) ? targetFolder : String());
    if (folder == File() || !folder.createDirectory())
    {
        post(0, 0, "Cannot create the folder " + targetFolder, {});
        return;
    }

    PartFile part(folder);
    if (!part.isOpen())
    {
        post(0, 0, systemErrorText("Cannot create a file in " + folder.getFullPathName()), {});
        return;
    }

    // While name still equals this, no header has supplied a usable one, and the address is tried
    // after the download.
    const auto temporaryName = part.file().getFileName();
    auto name = temporaryName;
    String status, location;
    int64 size = -1;
    std::unique_ptr<HttpInputStream> stream;

    for (int redirects = 0;; ++redirects)
    {
        StringPairArray headers;
        stream = url->createInputStream("GET", nullptr, nullptr, {}, &headers, m_cancel);
        if (stream == nullptr)
        {
            post(0, 0, failureText({}), {});
            return;
        }

        size = stream->getTotalLength();
        if (isDebugLogging())
            debugLog("response headers: " + HttpInputStream::describeForLog(headers));
        // Status and location belong to one answer and are cleared for each request. The name is
        // kept, so one given by a redirect holds unless a later answer replaces it.
        status = {};
        location = {};
        for (int i = 0; i < headers.size(); ++i)
        {
            const auto key = headers.getAllKeys()[i];
            const auto value = headers.getAllValues()[i];
            if (key.startsWithIgnoreCase("HTTP"))
                status = HttpInputStream::statusOfHeaderName(key);
            if (key.containsIgnoreCase("Content-Length"))
                size = lengthOfHeaderValue(value);
            if (key.containsIgnoreCase("Content-Disposition"))
                if (const auto candidate = safeFileName(nameInContentDisposition(value)); candidate.isNotEmpty())
                    name = candidate;
            if (key.containsIgnoreCase("Location"))
                location = value;
        }

        debugLog("Downloader::run - response code: " + status + ", size: " + String(size) + ", name: " + name);

        if (!status.startsWith("30") || location.isEmpty())
            break;
        // At most maxRedirects redirects are followed, which makes maxRedirects + 1 requests; a
        // further redirect is posted as a failure with its status.
        if (redirects == maxRedirects)
        {
            post(0, 0, status, {});
            return;
        }
        location = resolveLocation(url->toString(true), location);
        url = std::make_unique<HttpURL>(location);
        stream.reset();
    }

    if (status != "200")
    {
        post(0, 0, status, {});
        return;
    }

    HeapBlock<char> buffer(chunkSize);
    int64 total = 0;
    for (;;)
    {
        const int got = stream->read(buffer.get(), chunkSize);
        // Checked right after the read, because the destructor's cancel is what ends a blocked
        // one.
        if (threadShouldExit())
        {
            part.finish();
            part.file().deleteFile();
            return;
        }
        if (got <= 0)
            break;
        if (!part.append(buffer.get(), got))
        {
            // The text is built before closing and deleting, as either call can overwrite errno.
            const auto error = systemErrorText("Cannot write " + part.file().getFullPathName());
            part.finish();
            part.file().deleteFile();
            post(0, 0, error, {});
            return;
        }
        total += got;
        post(percentOf(total, size), 0, status, {});
    }

    // A connection that ended before the announced length delivered a truncated file.
    const bool complete = !m_timedOut && (size <= 0 || total >= size);
    // finish() stands first so the file is closed on both paths, before the delete or the rename.
    // With 700 of 1000 announced bytes the download fails; with no known length any total counts
    // as complete.
    if (!part.finish() || !complete)
    {
        const auto error = complete ? systemErrorText("Cannot write " + part.file().getFullPathName())
                           : m_timedOut
                               ? failureText({})
                               : String("Incomplete download: ") + String(total) + " of " + String(size) + " bytes";
        part.file().deleteFile();
        post(0, 0, error, {});
        return;
    }

    if (name == temporaryName)
    {
        const auto source = location.isNotEmpty() ? location : url->getSubPath(false);
        if (const auto candidate = safeFileName(source.fromLastOccurrenceOf("/", false, false)); candidate.isNotEmpty())
            name = candidate;
    }

    // If the address gave no name either, the target is the temporary file itself and the rename
    // is skipped.
    const auto target = folder.getChildFile(name);
    if (target != part.file())
    {
        // rename() replaces a file (or a link itself) at the target in one step; a folder stays.
        if (target.isDirectory()
            || std::rename(part.file().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            const auto error = target.isDirectory() ? "Cannot replace the folder " + target.getFullPathName()
                                                    : systemErrorText("Cannot rename to " + target.getFullPathName());
            part.file().deleteFile();
            post(0, 0, error, {});
            return;
        }
    }

    post(100, 1, status, target.getFullPathName());
}

// Leading zeros and commas are skipped, then digits are read up to the first other character:
// "0,1234" and "1234, 1234" both give 1234. Without digits the result is 0, which callers treat as
// an unknown length.
int64 Downloader::lengthOfHeaderValue(const String& value)
{
    auto digits = value.trim();
    while (digits.startsWithChar('0') || digits.startsWithChar(','))
        digits = digits.substring(1);
    return digits.initialSectionContainingOnly("0123456789").getLargeIntValue();
}

// Takes the first quoted text after the first "filename", so filename*=UTF-8''x; filename="y"
// gives y. An unquoted name gives an empty string.
String Downloader::nameInContentDisposition(const String& value)
{
    const int at = value.indexOfIgnoreCase("filename");
    if (at < 0)
        return {};
    const auto afterName = value.substring(at + 8);
    if (!afterName.containsChar('"'))
        return {};
    return afterName.fromFirstOccurrenceOf("\"", false, false).upToFirstOccurrenceOf("\"", false, false);
}

// Keeps the part after the last slash or backslash, without control characters or leading dots:
// "../../.profile" becomes "profile" and ".." becomes empty. Callers must handle the empty result,
// which would otherwise name the folder itself.
String Downloader::safeFileName(const String& name)
{
    auto base = name.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);

    String kept;
    for (auto p = base.getCharPointer(); !p.isEmpty(); ++p)
        if (*p >= 32 && *p != 127)
            kept << *p;

    kept = kept.trim();
    while (kept.startsWithChar('.'))
        kept = kept.substring(1).trimStart();
    return kept;
}

// Handles relative redirects: "b.zip" in answer to a request for /a/list leads to /a/b.zip. Text
// that cannot be parsed is handed on unchanged.
String Downloader::resolveLocation(const String& requested, const String& location)
{
    try
    {
        Poco::URI resolved(requested.toStdString());
        resolved.resolve(location.toStdString());
        return resolved.toString();
    }
    catch (...)
    {
        return location;
    }
}

// Gives -1 for an unknown size, so a listener can tell it from 0 percent. Fractions are cut off:
// 199 of 200 bytes is 99.
int Downloader::percentOf(int64 received, int64 size)
{
    if (size <= 0)
        return -1;
    // Checked: a size announced far beyond the body, or a body past its size, must not make a
    // double that an int cannot hold.
    return (int) jlimit(0.0, 100.0, (double) received / (double) size * 100.0);
}
} // namespace tavesk
