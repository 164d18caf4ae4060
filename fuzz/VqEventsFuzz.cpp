// An incoming session message: split into its events, and each event's payload read as the
// controller reads it.
#include "FuzzInput.h"

#include "core/JsonReader.h"
#include "core/OutsideText.h"
#include "net/WebsocketHandler.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    WebsocketHandler::forEachEvent(
        std::string(bytesOf(data, size)),
        [](const std::string& event, const std::string& payload)
        {
            juce::var parsed;
            tavesk::stringFromOutside(event);
            tavesk::JsonReader::parseValue(tavesk::stringFromOutside(payload), parsed);
        },
        error);
    return 0;
}
