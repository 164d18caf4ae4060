/*
 * Builds one HTTP request, sends it on a pool thread and reports the outcome as messages to a
 * listener. A setter first fills the url, verb, headers and reply id; runJob then checks what was
 * prepared, opens the stream, reads the whole reply and posts the result. Nothing is sent from the
 * setters, so problems with a header or a body file surface when the job runs, as a posted
 * message. A stop request reaches the job two ways: through the shared cancel object and through
 * the shouldExit checks before each post.
 */
#include "net/Uploader.h"
#include "core/OutsideText.h"

#include "net/HttpInputStream.h"
#include "core/JsonValue.h"
#include "platform/MimeTypes.h"

namespace tavesk
{
namespace
{
String newJobName()
{
    return "Uploader Thread " + String(Time::getMillisecondCounter());
}

String cannotRead(const File& file)
{
    return "Cannot read the file " + file.getFileName();
}

// Response headers as one JSON object of texts (the status line is a name with an empty value).
String headersAsJson(const StringPairArray& headers)
{
    JsonObject object;
    for (int i = 0; i < headers.size(); ++i)
        object[headers.getAllKeys()[i].toStdString()] = JsonValue(headers.getAllValues()[i].toStdString());
    return String::fromUTF8(JsonValue::serialize(object).c_str());
}
} // namespace

Uploader::Uploader(MessageListener* listenerToUse, bool shouldReportProgress)
    : Uploader(MessageTarget(listenerToUse), shouldReportProgress)
{
}

Uploader::Uploader(MessageTarget listenerToUse, bool shouldReportProgress)
    : ThreadPoolJob(newJobName()), listener(std::move(listenerToUse)), reportProgress(shouldReportProgress)
{
    // The job listens to its own stop signal, which is what brings exitSignalSent into play.
    addListener(this);
}

Uploader::~Uploader()
{
    removeListener(this);
}

void Uploader::exitSignalSent()
{
    // Runs on the thread that signals the stop, while runJob may be blocked inside the request;
    // the cancel object is shared with that request.
    m_cancel->cancel();
}

void Uploader::addHeader(const String& name, const String& value)
{
    // Joined into one text, a line break inside a value would start a header of its own.
    if (!HttpConnection::isAcceptableHeader(name, value))
        m_headerRefused = true;
    else
        extraHeaders << name << ": " << value << "\r\n";
}

void Uploader::setPostRequest(const String& urlText, int id, const StringPairArray& parameters,
                              const StringPairArray& files, const String& cookies, const StringPairArray& headers)
{
    extraHeaders.clear();
    HttpURL address(urlText);
    for (int i = 0; i < parameters.size(); ++i)
        address = address.withParameter(parameters.getAllKeys()[i], parameters.getAllValues()[i]);

    for (int i = 0; i < files.size(); ++i)
    {
        // A relative path becomes an empty File, which checkBody later refuses, instead of being
        // resolved against some working directory.
        const File file(File::isAbsolutePath(files.getAllValues()[i]) ? files.getAllValues()[i] : String());
        resultName = file.getFileName();
        auto type = getMimeType(file.getFullPathName());
        if (type.isEmpty())
            type = "application/octet-stream";
        address = address.withFileToUpload(files.getAllKeys()[i], file, type);
        // Kept beside the URL so that checkBody can open each file and add up the sizes before
        // sending.
        m_bodyFiles.push_back(file);
    }

    url = std::make_unique<HttpURL>(address);
    replyId = id;

    if (cookies.isNotEmpty())
        addHeader("Cookie", cookies);
    for (int i = 0; i < headers.size(); ++i)
        addHeader(headers.getAllKeys()[i], headers.getAllValues()[i]);
    verb = "POST";
}

void Uploader::setPut(const String& urlText, const StringPairArray& headers)
{
    extraHeaders.clear();
    url = std::make_unique<HttpURL>(urlText);
    for (int i = 0; i < headers.size(); ++i)
        addHeader(headers.getAllKeys()[i], headers.getAllValues()[i]);
    replyId = fileUploadedId;
    verb = "PUT";
}

void Uploader::setPutData(const String& urlText, const MemoryBlock& body, const StringPairArray& headers)
{
    setPut(urlText, headers);
    // withPOSTData returns a new URL, so this has to follow setPut, which would otherwise replace
    // the URL and lose the body.
    url = std::make_unique<HttpURL>(url->withPOSTData(body));
    resultName.clear();
}

void Uploader::setPutData(const String& urlText, const FileBlock& body, const StringPairArray& headers)
{
    setPut(urlText, headers);
    // Only recorded here; checkBody turns the range into the URL's body file, start and length.
    m_block = body;
    resultName.clear();
}

void Uploader::setPutFile(const String& urlText, const String& bodyFilePath, const String& name,
                          const StringPairArray& headers)
{
    setPut(urlText, headers);
    url->bodyFile = bodyFilePath;
    m_bodyFiles = { File(File::isAbsolutePath(bodyFilePath) ? bodyFilePath : String()) };
    if (name.isNotEmpty())
        resultName = name;
}

String Uploader::checkBody()
{
    // The in-memory part of the body; a block replaces this figure, while whole files are added to
    // it.
    int64 size = (int64) url->getPostDataAsMemoryBlock().getSize();

    if (m_block.has_value())
    {
        // With start 100 and end 300 the size is 200, and the file must hold at least 300 bytes to
        // pass the check below.
        size = m_block->end - m_block->start;
        if (size < 0 || m_block->start < 0)
            return cannotRead(m_block->file);
        if (size > maxBodyBytes)
            return "The request body of " + String(size) + " bytes is too large";

        // The block's bytes go from the file to the connection piece by piece as they are sent, so a
        // file cut into many blocks is never held in memory, whole or a block at a time.
        FileInputStream in(m_block->file);
        if (m_block->file == File() || !in.openedOk() || in.getTotalLength() < m_block->end)
            return cannotRead(m_block->file);
        url->bodyFile = m_block->file.getFullPathName();
        url->bodyFileStart = m_block->start;
        url->bodyFileLength = size;
        return {};
    }

    // A missing body file would make the request layer send an empty body in its place.
    for (const auto& file : m_bodyFiles)
    {
        if (file == File() || !file.existsAsFile() || !FileInputStream(file).openedOk())
            return cannotRead(file);
        size += file.getSize();
    }
    // The limit itself passes: 2147483647 bytes are accepted, 2147483648 are refused.
    if (size > maxBodyBytes)
        return "The request body of " + String(size) + " bytes is too large";
    return {};
}

void Uploader::post(int param1, int param2, const String& data1, const String& data2)
{
    // Keeps a stopped job silent, whichever path of runJob or the progress callback gets here.
    if (shouldExit())
        return;
    listener.post(std::make_unique<VQMessage>(replyId, param1, param2, std::make_unique<String>(data1),
                                              std::make_unique<String>(data2)));
}

bool Uploader::progressCallback(void* context, int64 bytesSent, int64 totalBytes)
{
    auto& job = *static_cast<Uploader*>(context);
    if (job.shouldExit())
        return false;
    // An unknown or zero total would make the division meaningless. The percentage is cut, not
    // rounded: 199 of 200 bytes gives 99.
    if (job.reportProgress && totalBytes > 0)
        job.post((int) ((double) bytesSent / (double) totalBytes * 100.0), 0, job.status, {});
    return true;
}

ThreadPoolJob::JobStatus Uploader::runJob()
{
    // Covers a job run without a setter as well as a refused header.
    if (url == nullptr || m_headerRefused)
    {
        post(0, 0, noResponseStatus, noResponseText);
        return jobHasFinished;
    }

    // Must come before the stream is opened, since for a block this call also points the URL at
    // its file range.
    if (const auto refusal = checkBody(); refusal.isNotEmpty())
    {
        post(0, 0, noResponseStatus, refusal);
        return jobHasFinished;
    }

    StringPairArray headers;
    // Progress callbacks arrive during this call, before status is assigned, so they carry an
    // empty status.
    auto stream = url->createInputStream(verb, progressCallback, this, extraHeaders, &headers, m_cancel);
    if (stream == nullptr)
    {
        post(0, 0, noResponseStatus, noResponseText);
        return jobHasFinished;
    }

    status = HttpInputStream::statusOf(headers);
    MemoryBlock bytes;
    stream->readIntoMemoryBlock(bytes);
    const auto body = stringFromOutside(bytes);
    // A prefix test on text: "204" counts as success, "301" and "404" do not.
    if (!status.startsWith("20"))
        post(0, 0, status, body);
    else
        post(100, 1, body.isNotEmpty() ? body : headersAsJson(headers), resultName);
    return jobHasFinished;
}
} // namespace tavesk
