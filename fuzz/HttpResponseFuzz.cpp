// A server's response head, line by line as the HTTP layer collects it, and the header values the
// downloads read: lengths, the offered file name and where a redirect points.
#include "FuzzInput.h"

#include "core/OutsideText.h"
#include "net/Downloader.h"
#include "net/HttpInputStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::stringFromOutside(bytesOf(data, size));
    juce::StringPairArray headers;
    juce::StringArray lines;
    lines.addLines(text);
    for (const auto& line : lines)
    {
        juce::HttpInputStream::addRawHeaderLine(headers, line);
        juce::HttpInputStream::statusOfHeaderName(line);
        const auto value = line.fromFirstOccurrenceOf(":", false, false).trim();
        const auto length = juce::Downloader::lengthOfHeaderValue(value);
        juce::Downloader::percentOf(length / 2, length);
        juce::Downloader::percentOf(length, 1);
        juce::Downloader::safeFileName(juce::Downloader::nameInContentDisposition(value));
        juce::Downloader::resolveLocation("https://www.tavesk.example/dl/file", value);
    }
    juce::HttpInputStream::statusOf(headers);
    juce::HttpInputStream::describeForLog(headers);
    juce::HttpHeaderList parsed;
    juce::HttpInputStream::parseHeaderLines(text, parsed);
    return 0;
}
