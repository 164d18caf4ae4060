#pragma once

#include "platform/HttpConnection.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The response of one request, read as a stream: its length is the response's Content-Length (-1
    when it has none) and a read of nothing marks it exhausted. Made by HttpURL::createInputStream. */
class HttpInputStream : public InputStream
{
public:
    // Sends the request at once; isOpen() tells whether a response arrived.
    HttpInputStream(HttpRequestSpec spec, StringPairArray* responseHeaders);

    bool isOpen() const noexcept { return m_connection != nullptr; }

    int64 getTotalLength() override;
    bool isExhausted() override;
    int read(void* destBuffer, int maxBytesToRead) override;
    int64 getPosition() override;
    bool setPosition(int64 newPosition) override;

    /** Adds one raw response header line: the text up to its first ": " is the name and the rest the
        value; a line without ": " (the status line) is a name with an empty value. A name seen
        before gets the new value joined to its earlier ones with ",". */
    static void addRawHeaderLine(StringPairArray& headers, const String& line);

    /** Splits header text into lines of name, ": " and value. False when a line is not of that
        form or holds a control code: such headers are refused, never sent. */
    static bool parseHeaderLines(const String& text, HttpHeaderList& lines);

    // The status code of a status line ("HTTP/1.1 302 Found" gives "302"); empty for other names.
    static String statusOfHeaderName(const String& name);

    // The status code of the last status line among collected response headers; empty without one.
    static String statusOf(const StringPairArray& headers);

    /** Collected response headers as the log shows them: each name, " = " and value, each pair
        followed by ", ". Cookie and credential values are left out ("(hidden)"). */
    static String describeForLog(const StringPairArray& headers);

    // A header's value as the log may show it: "(hidden)" for cookies and credentials.
    static String loggableValue(const String& name, const String& value);

private:
    void connect(StringPairArray* responseHeaders);

    HttpRequestSpec m_spec;
    std::unique_ptr<HttpConnection> m_connection;
    int64 m_position = 0;
    bool m_finished = false;

    JUCE_DECLARE_NON_COPYABLE(HttpInputStream)
};
} // namespace tavesk
