/*
 * Prepares a block upload on a pool thread. runJob measures the file, fills the shared BlockUpload
 * with matching ranges and ids, and then queues a second job that posts the block list. The list
 * is complete before that request is queued, so the answer cannot arrive ahead of it.
 */
#include "net/GetBlobCredentials.h"

#include "core/DiagnosticLog.h"

namespace tavesk
{
GetBlobCredentials::GetBlobCredentials(MessageListener* listenerToUse, ThreadPool* pool,
                                       std::shared_ptr<BlockUpload> blocksToFill, const String& name,
                                       const String& path, const String& user, const String& cookieText,
                                       const String& sessionApiAddress)
    : ThreadPoolJob("Uploader Thread : GetBlobCredentials"),
      listener(listenerToUse),
      uploadPool(pool),
      blocks(std::move(blocksToFill)),
      fileName(name),
      filePath(path),
      userId(user),
      cookies(cookieText),
      sessionApi(sessionApiAddress)
{
}

String GetBlobCredentials::newBlockId()
{
    return Base64::toBase64(Uuid().toString());
}

// Needs an id for each block. The offsets are written as JSON strings, and no blocks give "[]".
// Nothing is escaped, since digits and Base64 text need no escaping.
String GetBlobCredentials::blockListJson(const std::vector<FileBlock>& blockData, const StringArray& ids)
{
    String text("[");
    for (size_t i = 0; i < blockData.size(); ++i)
    {
        if (i > 0)
            text << ',';
        text << "{\"start\":\"" << blockData[i].start << "\",\"end\":\"" << blockData[i].end << "\",\"id\":\""
             << ids[(int) i] << "\"}";
    }
    return text + "]";
}

void GetBlobCredentials::fail(const String& why)
{
    // Uses the id of the credentials answer, so the listener meets success and failure under one
    // id.
    listener.post(std::make_unique<VQMessage>(
        blobCredentialsId, 0, 0, std::make_unique<String>(Uploader::noResponseStatus), std::make_unique<String>(why)));
}

ThreadPoolJob::JobStatus GetBlobCredentials::runJob()
{
    // A relative path or a missing file counts as size 0: no blocks are made, and the request
    // still goes out with an empty list.
    const File file(File::isAbsolutePath(filePath) ? filePath : String());
    const int64 size = file.existsAsFile() ? file.getSize() : 0;
    blocks->fileSize = size;

    // A file that is there but cannot be read would only fail later, block by block.
    if (size > 0 && !FileInputStream(file).openedOk())
    {
        fail("Cannot read the file " + file.getFileName());
        return jobHasFinished;
    }

    // The end is exclusive and the last block may be short: 5000000 bytes give 0 to 4194304 and
    // 4194304 to 5000000.
    for (int64 start = 0; start < size; start += blockSize)
    {
        blocks->blockData.push_back({ file, start, jmin(start + blockSize, size) });
        blocks->blockIds.add(newBlockId());
    }

    StringPairArray parameters;
    parameters.set("action", "blobcredentials");
    parameters.set("userid", userId);
    parameters.set("filename", fileName);
    // The server learns the file's name, not where it lies on this computer.
    parameters.set("filepath", file.getFileName());
    parameters.set("filesize", String(size));
    parameters.set("blocklist", blockListJson(blocks->blockData, blocks->blockIds));

    // A job told to stop leaves here without posting any message.
    if (shouldExit())
        return jobHasFinished;

    auto request = std::make_unique<Uploader>(listener, false);
    request->setPostRequest(sessionApi, blobCredentialsId, parameters, {}, cookies, {});
    // With true the pool deletes the job once it has finished, hence the release of the pointer.
    uploadPool->addJob(request.release(), true);

    debugLog("BrowserController::getBlobCredentials - m_blocklistcount: " + String(uploadPool->getNumJobs())
             + ", m_blobblocks.size: " + String(blocks->blockIds.size()));
    return jobHasFinished;
}
} // namespace tavesk
