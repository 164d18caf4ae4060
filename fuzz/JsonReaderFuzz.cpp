// JSON text from outside (the vendor record, event payloads, settings) through the bounded reader.
#include "FuzzInput.h"

#include "core/JsonReader.h"
#include "core/OutsideText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::var result;
    tavesk::JsonReader::parse(tavesk::stringFromOutside(bytesOf(data, size)), result);
    // What was read must also be written out again.
    juce::JSON::toString(result, true);
    return 0;
}
