#pragma once

#include "core/MessageTarget.h"
#include "net/Uploader.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <memory>
#include <vector>

namespace tavesk
{
/** The blocks of one file for a block upload, in file order: the ids and the ranges of the file
    index by index. The controller makes a new one for every upload and reads it once the
    credentials have arrived; the job that fills it holds it too, so a job that outlives its upload
    (or the controller) only ever writes into its own. */
struct BlockUpload
{
    StringArray blockIds;
    std::vector<FileBlock> blockData;
    int64 fileSize = 0;
};

/** Cuts a file into blocks of 4 MiB, gives every block a new id and asks the session API for
    upload credentials for that block list: a POST of the "blobcredentials" action, queued as an
    Uploader on the same pool, which answers the listener with BLOBCREDENTIALS. The blocks are not
    read here: each is read from the file when its PUT is sent. */
class GetBlobCredentials : public ThreadPoolJob
{
public:
    // On the listener's thread (the message thread).
    // sessionApi is the session service's address the block list is posted to.
    GetBlobCredentials(MessageListener* listener, ThreadPool* uploadPool, std::shared_ptr<BlockUpload> blocks,
                       const String& fileName, const String& filePath, const String& userId, const String& cookies,
                       const String& sessionApi);

    JobStatus runJob() override;

    // "[" + {"start":"S","end":"E","id":"I"} for each block, separated by "," + "]".
    static String blockListJson(const std::vector<FileBlock>& blocks, const StringArray& ids);

    // A new id: a random UUID as 32 lower-case hex digits, that text in Base64 (44 characters).
    static String newBlockId();

    static constexpr int64 blockSize = 4194304;
    static constexpr int blobCredentialsId = 165;

    MessageTarget listener;
    ThreadPool* const uploadPool;
    const std::shared_ptr<BlockUpload> blocks;
    const String fileName;
    const String filePath;
    const String userId;
    const String cookies;
    const String sessionApi;

private:
    void fail(const String& why);

    JUCE_DECLARE_NON_COPYABLE(GetBlobCredentials)
};
} // namespace tavesk
