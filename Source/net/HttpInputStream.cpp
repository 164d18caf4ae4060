/*
 * Presents one HTTP response as a forward-only stream, with static helpers that parse, collect and
 * mask header text. The constructor sends the request through connect; reads then advance the
 * position, and a backward seek sends the kept request again. A collected status line is stored as
 * a name with an empty value, which is where statusOf looks for it.
 */
#include "net/HttpInputStream.h"

namespace tavesk
{
HttpInputStream::HttpInputStream(HttpRequestSpec spec, StringPairArray* responseHeaders) : m_spec(std::move(spec))
{
    connect(responseHeaders);
    // Only the first opening reports progress; a reopening for setPosition sends the body quietly.
    m_spec.progress = nullptr;
}

// Also restarts the position at 0. A null responseHeaders, as in a reopening, leaves the headers
// collected the first time as they were.
void HttpInputStream::connect(StringPairArray* responseHeaders)
{
    m_connection = HttpConnection::open(m_spec);
    m_position = 0;
    m_finished = false;
    if (m_connection != nullptr && responseHeaders != nullptr)
    {
        addRawHeaderLine(*responseHeaders, m_connection->statusLine());
        for (const auto& [name, value] : m_connection->headers())
            addRawHeaderLine(*responseHeaders, name + ": " + value);
    }
}

int64 HttpInputStream::getTotalLength()
{
    return m_connection != nullptr ? m_connection->contentLength() : -1;
}

bool HttpInputStream::isExhausted()
{
    return m_finished;
}

int HttpInputStream::read(void* destBuffer, int maxBytesToRead)
{
    const int got = m_connection != nullptr ? m_connection->read(destBuffer, maxBytesToRead) : 0;
    // A failed read (negative) ends the stream just as a read of nothing does.
    if (got <= 0)
    {
        m_finished = true;
        return 0;
    }
    m_position += got;
    // With an unknown length of -1 this is never true, so the end shows only when a later read
    // brings nothing.
    m_finished = m_position == getTotalLength();
    return got;
}

int64 HttpInputStream::getPosition()
{
    return m_position;
}

bool HttpInputStream::setPosition(int64 newPosition)
{
    if (newPosition == m_position)
        return true;

    // The response can only be read forwards: going back means asking for it again.
    if (newPosition < m_position)
        connect(nullptr);

    if (m_connection == nullptr)
        return false;
    // Skipping reads and discards bytes through read, which moves m_position. Going from 100 back
    // to 40 reconnects at 0 and discards 40 bytes; a target past the end falls short and gives
    // false.
    skipNextBytes(newPosition - m_position);
    return m_position == newPosition;
}

void HttpInputStream::addRawHeaderLine(StringPairArray& headers, const String& line)
{
    const int split = line.indexOf(": ");
    const auto name = split < 0 ? line : line.substring(0, split);
    const auto value = split < 0 ? String() : line.substring(split + 2);

    // Two Set-Cookie lines with a=1 and b=2 end up as one value, "a=1,b=2".
    if (headers.containsKey(name))
        headers.set(name, headers[name] + "," + value);
    else
        headers.set(name, value);
}

// On false, the lines accepted before the bad one are still in the list, so the caller must not
// use it.
bool HttpInputStream::parseHeaderLines(const String& text, HttpHeaderList& lines)
{
    // Lines end with a line feed (after a carriage return or not); a carriage return anywhere else
    // stays in the line, where the check below refuses it.
    for (auto line : StringArray::fromTokens(text, "\n", ""))
    {
        if (line.endsWithChar('\r'))
            line = line.dropLastCharacters(1);
        if (line.isEmpty())
            continue;

        // Splits at the first colon, so "Host: a:80" keeps "a:80" as its value. Both a missing
        // colon (-1) and an empty name (0) are refused.
        const int colon = line.indexOfChar(':');
        if (colon <= 0)
            return false;
        const auto name = line.substring(0, colon);
        const auto value = line.substring(colon + 1).trimStart();
        if (!HttpConnection::isAcceptableHeader(name, value))
            return false;
        lines.emplace_back(name, value);
    }
    return true;
}

String HttpInputStream::statusOfHeaderName(const String& name)
{
    if (!name.startsWithIgnoreCase("HTTP"))
        return {};
    // A status line without a reason text works too: "HTTP/1.1 200" gives "200".
    return name.fromFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(" ", false, false);
}

String HttpInputStream::statusOf(const StringPairArray& headers)
{
    String status;
    for (const auto& name : headers.getAllKeys())
        if (name.startsWithIgnoreCase("HTTP"))
            status = statusOfHeaderName(name);
    return status;
}

String HttpInputStream::loggableValue(const String& name, const String& value)
{
    // Matching part of the name covers Proxy-Authorization as well.
    const bool secret = name.equalsIgnoreCase("Set-Cookie") || name.equalsIgnoreCase("Cookie")
                        || name.containsIgnoreCase("Authorization");
    return secret ? String("(hidden)") : value;
}

String HttpInputStream::describeForLog(const StringPairArray& headers)
{
    String text;
    for (int i = 0; i < headers.size(); ++i)
    {
        const auto& name = headers.getAllKeys()[i];
        text << name << " = " << loggableValue(name, headers.getAllValues()[i]) << ", ";
    }
    return text;
}

} // namespace tavesk
