// A server's response head, line by line as the HTTP layer collects it, and the header values the
// downloads read: lengths, the offered file name and where a redirect points.
#include "FuzzInput.h"

#include "core/OutsideText.h"
#include "net/Downloader.h"
#include "net/HttpInputStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = tavesk::stringFromOutside(bytesOf(data, size));
    juce::StringPairArray headers;
    juce::StringArray lines;
    lines.addLines(text);
    for (const auto& line : lines)
    {
        tavesk::HttpInputStream::addRawHeaderLine(headers, line);
        tavesk::HttpInputStream::statusOfHeaderName(line);
        const auto value = line.fromFirstOccurrenceOf(":", false, false).trim();
        const auto length = tavesk::Downloader::lengthOfHeaderValue(value);
        tavesk::Downloader::percentOf(length / 2, length);
        tavesk::Downloader::percentOf(length, 1);
        tavesk::Downloader::safeFileName(tavesk::Downloader::nameInContentDisposition(value));
        tavesk::Downloader::resolveLocation("https://www.tavesk.example/dl/file", value);
    }
    tavesk::HttpInputStream::statusOf(headers);
    tavesk::HttpInputStream::describeForLog(headers);
    tavesk::HttpHeaderList parsed;
    tavesk::HttpInputStream::parseHeaderLines(text, parsed);
    return 0;
}
