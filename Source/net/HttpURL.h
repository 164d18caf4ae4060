#pragma once

#include "platform/HttpConnection.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"
#include <memory>
#include <vector>

namespace tavesk
{
class HttpInputStream;

/** An address as the program's requests use it: the framework's URL (address, parameters and post
    data) plus the files of a multipart form and, for PUT uploads, a file sent as the whole body.

    The verb is given as text. "GET" and "PUT" carry the parameters in the address; "POST" carries
    them in a form body, multipart when files are attached. Redirects are returned, not followed. */
class HttpURL : public URL
{
public:
    HttpURL() = default;
    HttpURL(const String& address) : URL(address) {}
    HttpURL(const URL& url) : URL(url) {}

    // A copy that also sends the file as a part of the multipart form, under parameterName.
    HttpURL withFileToUpload(const String& parameterName, const File& file, const String& mimeType) const;

    /** Sends the request and returns the response stream, or nothing when the request failed (no
        connection, refused headers, a failed send, or progress answered false). HTTP error
        statuses are not failures: the caller finds the status line among the response headers,
        as a name with an empty value. Never throws. A stopper, when given, can end the request
        from another thread. */
    std::unique_ptr<HttpInputStream> createInputStream(const String& verb, HttpProgressCallback progress = nullptr,
                                                       void* progressContext = nullptr, const String& extraHeaders = {},
                                                       StringPairArray* responseHeaders = nullptr,
                                                       std::shared_ptr<HttpCancel> cancel = nullptr) const;

    // The whole response body as text; empty when the request failed.
    String readEntireTextStream(const String& verb) const;

    /** The request headers and body of the form encoding: multipart with this boundary when files
        are attached, else the escaped parameters followed by the post data. */
    void createHeadersAndPostData(String& headers, MemoryBlock& body, const String& boundary) const;

    // The path of a file whose bytes from bodyFileStart (bodyFileLength of them, all to its end when
    // negative) are the body of a PUT; empty for none.
    String bodyFile;
    int64 bodyFileStart = 0;
    int64 bodyFileLength = -1;

private:
    struct FileUpload
    {
        String parameterName;
        File file;
        String mimeType;
    };

    std::vector<FileUpload> m_uploads;
};
} // namespace tavesk
