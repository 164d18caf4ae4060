// A command line: the argument vector (the input split at each NUL) as the entry point reads it,
// joined as it is handed to a running instance, and read for its switches; the hand-over's own
// text, as another start may send it, read the same way.
#include "FuzzInput.h"

#include "app/MainApp.h"
#include "core/OutsideText.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = bytesOf(data, size);
    juce::StringArray arguments;
    for (std::size_t start = 0; start <= bytes.size();)
    {
        const auto end = std::min(bytes.find('\0', start), bytes.size());
        arguments.add(tavesk::stringFromOutside(bytes.substr(start, end - start)));
        start = end + 1;
    }
    for (const auto& commandLine : { tavesk::MainApp::commandLineOf(arguments), tavesk::stringFromOutside(bytes) })
    {
        tavesk::MainApp::sponsorNameOf(commandLine);
        commandLine.containsIgnoreCase("/reset");
    }
    return 0;
}
