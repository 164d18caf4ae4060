#pragma once

#include "net/HttpURL.h"
#include "core/MessageTarget.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

#include <memory>
#include <optional>
#include <vector>

namespace tavesk
{
/** A range of a file, sent as the body of a PUT: the bytes from start up to (not including) end,
    read from the file only when the request is made. */
struct FileBlock
{
    File file;
    int64 start = 0;
    int64 end = 0;
};

/** One POST or PUT request, run as a job on a thread pool; the caller adds it with deletion when
    finished. Exactly one setter is called, before the job is queued.

    Every message goes to the listener with the reply id and two heap Strings:
    - progress (only when asked for): {percent sent, 0, status (empty while sending), ""};
    - no response: {0, 0, "0", "createInputStream == nullptr"};
    - a status not beginning with "20": {0, 0, status, response body};
    - a status beginning with "20": {100, 1, response body or, when it is empty, the response
      headers as a JSON object, result name};
    - a body that cannot be sent (its file is unreadable, or it is 2 GiB or more): {0, 0, "0", why}.
    A header whose name or value holds a line break or another control code is refused: the
    request is not sent and the job answers as for no response.

    When the pool asks the job to stop, the request under way is cancelled and nothing more is
    posted. */
class Uploader : public ThreadPoolJob, private Thread::Listener
{
public:
    // On the listener's thread (the message thread).
    Uploader(MessageListener* listener, bool reportProgress);
    // On any thread, with a target taken on the listener's thread.
    Uploader(MessageTarget listener, bool reportProgress);
    ~Uploader() override;

    /** A form POST (multipart when files are given; a file entry is a parameter name and a file
        path); the result name becomes the last file's name. */
    void setPostRequest(const String& urlText, int replyId, const StringPairArray& parameters,
                        const StringPairArray& files, const String& cookies, const StringPairArray& headers);

    // A PUT of a block of memory; answers with FILEUPLOADED and an empty result name.
    void setPutData(const String& urlText, const MemoryBlock& body, const StringPairArray& headers);

    // A PUT of a range of a file, read when the request is made; as setPutData otherwise.
    void setPutData(const String& urlText, const FileBlock& body, const StringPairArray& headers);

    // A PUT of a whole file streamed from disk; answers with FILEUPLOADED.
    void setPutFile(const String& urlText, const String& bodyFilePath, const String& resultName,
                    const StringPairArray& headers);

    JobStatus runJob() override;

    // The request layer's progress function; context is the job.
    static bool progressCallback(void* job, int64 bytesSent, int64 totalBytes);

    // The id of PUT results (the controller's FILEUPLOADED).
    static constexpr int fileUploadedId = 119;

    // Request bodies are held to sizes that fit a signed 32-bit count.
    static constexpr int64 maxBodyBytes = 2147483647;

    static constexpr const char* noResponseStatus = "0";
    static constexpr const char* noResponseText = "createInputStream == nullptr";

    MessageTarget listener;
    std::unique_ptr<HttpURL> url;
    String resultName;
    String status;
    String verb;
    String extraHeaders;
    int replyId = 0;
    const bool reportProgress;

private:
    void exitSignalSent() override;

    void setPut(const String& urlText, const StringPairArray& headers);
    void addHeader(const String& name, const String& value);
    void post(int param1, int param2, const String& data1, const String& data2);

    // Why the body cannot be sent; empty when it can.
    String checkBody();

    bool m_headerRefused = false;
    std::vector<File> m_bodyFiles; // the files the body is made of
    std::optional<FileBlock> m_block;
    std::shared_ptr<HttpCancel> m_cancel = std::make_shared<HttpCancel>();

    JUCE_DECLARE_NON_COPYABLE(Uploader)
};
} // namespace tavesk
