// A vendor record as the configuration takes it, read back through every getter the program uses
// on it: texts, numbers, colours, array elements and text pairs, for keys the record itself names.
#include "FuzzInput.h"

#include "core/Configuration.h"
#include "core/OutsideText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const tavesk::Configuration configuration(tavesk::stringFromOutside(bytesOf(data, size)));
    juce::StringArray keys { "brand", "squarescaling", "fqdn", "menuitems", "windowbackground" };
    if (auto* object = configuration.getRoot().getDynamicObject())
        for (const auto& member : object->getProperties())
            keys.add(member.name.toString());
    for (const auto& key : keys)
    {
        configuration.getString(key);
        configuration.getInt(key);
        configuration.getColour(key);
        configuration.getStringPairs(key);
        for (const int index : { -1, 0, 1, 70 })
            configuration.getArrayItem(key, index);
    }
    return 0;
}
