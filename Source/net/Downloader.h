#pragma once

#include "net/HttpURL.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"
#include <atomic>
#include <memory>

namespace tavesk
{
/** Fetches one address with a GET on a thread of its own and reports to a listener with VQMessages
    whose id is messageId and whose data1 and data2 are heap Strings.

    With an empty folder the body comes back in one message {1, 1, "200", body}; any other status,
    or no response at all, comes back as {0, 0, status, ""}. With a folder the body is saved in it
    under a name from the response, with progress messages {percent, 0, status, ""} (percent -1
    when the size is unknown) and then {100, 1, "200", path}; a failure is {0, 0, status or reason, ""}.
    Redirects are followed in file mode, at most maxRedirects of them.

    A body in memory is refused once it passes the memory limit ({0, 0, "Too large", ""}), however
    the server delimits it. With a deadline, a download not ended that long after its start is cut
    and fails ({0, 0, "Timed out", ""}), however slowly the server keeps sending.

    Destroying a Downloader stops a running download without a further message: its connection is
    cut at once, and the destructor waits for the thread to end. */
class Downloader : public Thread
{
public:
    explicit Downloader(MessageListener* listener);
    ~Downloader() override;

    /** Starts fetching the address (on the message thread). A folder that does not end with a
        separator is reported as a programming error, and the download goes ahead in that folder.
        False, and nothing started, while an earlier download still runs. */
    bool start(const String& urlText, int messageId, const String& folder);

    void run() override;

    // For the downloads started after the call (message thread). The deadline 0 means none.
    void setMemoryLimit(int64 bytes) noexcept { m_memoryLimit = bytes; }
    void setDeadline(int milliseconds) noexcept { m_deadlineMs = milliseconds; }

    // The vendor record's bound, which every body read into memory shares unless told otherwise.
    static constexpr int64 defaultMemoryLimit = 4 * 1024 * 1024;
    static constexpr int chunkSize = 262144;
    static constexpr int maxRedirects = 10;

    // A Content-Length value read past its leading "0" and "," characters; 0 when no digits follow.
    static int64 lengthOfHeaderValue(const String& value);

    // The quoted text after "filename" in a Content-Disposition value; empty when there is none.
    static String nameInContentDisposition(const String& value);

    /** A name from the server reduced to a plain file name of the chosen folder: its last path part,
        without control codes or leading dots; empty when nothing usable is left. */
    static String safeFileName(const String& name);

    // A Location value as a full address, resolved against the address that was requested.
    static String resolveLocation(const String& requested, const String& location);

    // The percentage of size received; -1 when the size is unknown or 0.
    static int percentOf(int64 received, int64 size);

    MessageListener* const listener;
    std::unique_ptr<HttpURL> url;
    String targetFolder;
    int messageId = 0;

private:
    void runToMemory();
    void runToFile();
    void post(int param1, int param2, const String& data1, const String& data2);

    // The failure to report for a request that ended without a response or body.
    String failureText(const String& status) const;

    class Deadline;

    std::shared_ptr<HttpCancel> m_cancel;
    int64 m_memoryLimit = defaultMemoryLimit;
    int m_deadlineMs = 0;
    std::unique_ptr<Deadline> m_deadline;
    std::atomic<bool> m_timedOut { false };

    JUCE_DECLARE_NON_COPYABLE(Downloader)
};
} // namespace tavesk
