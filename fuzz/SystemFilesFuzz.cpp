// Texts the program reads from the system: the distribution's os-release file and the proxy
// variables of the environment, read as they are for each connection.
#include "FuzzInput.h"

#include "core/OutsideText.h"
#include "platform/ProxySettings.h"
#include "platform/SystemInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = tavesk::stringFromOutside(bytesOf(data, size));
    tavesk::platform::parseOsRelease(text);
    juce::StringArray lines;
    lines.addLines(text);
    const auto settings = tavesk::platform::ProxySettings::fromValues(lines[0], lines[1], lines[2]);
    settings.proxyFor("https", lines[3], 443);
    settings.browserSwitches();
    return 0;
}
