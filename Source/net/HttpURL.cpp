/*
 * Turns an address with its parameters, post data and files into a request, and opens the response
 * as a stream. createInputStream is the centre: it has a POST body encoded by
 * createHeadersAndPostData, checks the header text, fills an HttpRequestSpec and hands it to
 * HttpInputStream. Whether files were attached decides between a multipart and a URL-encoded body.
 */
#include "net/HttpURL.h"
#include "core/OutsideText.h"

#include "net/HttpInputStream.h"

namespace tavesk
{
namespace
{
// An empty value drops its "=" too: a with "x&y" and b with nothing give "a=x%26y&b".
String escapedParameters(const URL& url)
{
    String text;
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            text << '&';
        text << URL::addEscapeChars(names[i], true);
        if (values[i].isNotEmpty())
            text << '=' << URL::addEscapeChars(values[i], true);
    }
    return text;
}
} // namespace

HttpURL HttpURL::withFileToUpload(const String& parameterName, const File& file, const String& mimeType) const
{
    auto copy = *this;
    copy.m_uploads.push_back({ parameterName, file, mimeType });
    return copy;
}

void HttpURL::createHeadersAndPostData(String& headers, MemoryBlock& body, const String& boundary) const
{
    // Writes straight into body, replacing what it held; the block is trimmed to the bytes written
    // when the stream is destroyed.
    MemoryOutputStream data(body, false);

    if (!m_uploads.empty())
    {
        headers << "Content-Type: multipart/form-data; boundary=" << boundary << "\r\n";
        // Each delimiter is written without its line end. A following part supplies the "\r\n",
        // and the final "--" turns the last delimiter into the closing one.
        data << "--" << boundary;

        for (int i = 0; i < getParameterNames().size(); ++i)
            data << "\r\nContent-Disposition: form-data; name=\"" << getParameterNames()[i] << "\"\r\n\r\n"
                 << getParameterValues()[i] << "\r\n--" << boundary;

        for (const auto& upload : m_uploads)
        {
            data << "\r\nContent-Disposition: form-data; name=\"" << upload.parameterName << "\"; filename=\""
                 << upload.file.getFileName() << "\"\r\n";
            if (upload.mimeType.isNotEmpty())
                data << "Content-Type: " << upload.mimeType << "\r\n";
            // Streaming a File writes its contents, so each attached file is held in memory whole
            // as part of the body.
            data << "Content-Transfer-Encoding: binary\r\n\r\n" << upload.file << "\r\n--" << boundary;
        }

        data << "--\r\n";
    }
    else
    {
        // The post data follows the parameters with no separator between them. Both must be
        // written before the length is taken below.
        data << escapedParameters(*this) << getPostDataAsMemoryBlock();
        if (!headers.containsIgnoreCase("Content-Type"))
            headers << "Content-Type: application/x-www-form-urlencoded\r\n";
        headers << "Content-length: " << (int64) data.getDataSize() << "\r\n";
    }
}

std::unique_ptr<HttpInputStream> HttpURL::createInputStream(const String& verb, HttpProgressCallback progress,
                                                            void* progressContext, const String& extraHeaders,
                                                            StringPairArray* responseHeaders,
                                                            std::shared_ptr<HttpCancel> cancel) const
{
    HttpRequestSpec spec;
    spec.verb = verb;
    spec.progress = progress;
    spec.progressContext = progressContext;
    spec.cancel = std::move(cancel);

    String headerText;
    // A new random boundary for each request makes it unlikely that the same text occurs inside a
    // part.
    if (verb.toUpperCase() == "POST")
        createHeadersAndPostData(headerText, spec.body, String::toHexString(Random::getSystemRandom().nextInt64()));
    else if (verb.toUpperCase() == "PUT")
        spec.body = getPostDataAsMemoryBlock();

    headerText << extraHeaders;
    // Ends an unfinished last line. With no headers at all this leaves one blank line, which the
    // parser skips.
    if (!headerText.endsWithChar('\n'))
        headerText << "\r\n";
    // Checked before the stream is made, so a refused header means nothing is sent.
    if (!HttpInputStream::parseHeaderLines(headerText, spec.headers))
        return nullptr;

    spec.address = toString(verb == "GET" || verb == "PUT");
    if (bodyFile.isNotEmpty() && File::isAbsolutePath(bodyFile))
    {
        spec.bodyFile = File(bodyFile);
        spec.bodyFileStart = bodyFileStart;
        spec.bodyFileLength = bodyFileLength;
    }

    auto stream = std::make_unique<HttpInputStream>(std::move(spec), responseHeaders);
    if (!stream->isOpen())
        return nullptr;
    return stream;
}

String HttpURL::readEntireTextStream(const String& verb) const
{
    // The status is not looked at, so the body of an error response is returned as text too.
    if (auto stream = createInputStream(verb))
    {
        MemoryBlock body;
        stream->readIntoMemoryBlock(body);
        return stringFromOutside(body);
    }
    return {};
}
} // namespace tavesk
