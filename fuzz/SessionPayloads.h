#pragma once

// The payloads of a sequence of session events: the input read as the controller reads a
// payload, a JSON array of them in turn or one alone. None when it is not JSON.
#include "FuzzInput.h"

#include "core/JsonReader.h"
#include "core/OutsideText.h"

inline juce::Array<juce::var> sessionPayloads(const std::uint8_t* data, std::size_t size)
{
    juce::var parsed;
    if (tavesk::JsonReader::parse(tavesk::stringFromOutside(bytesOf(data, size)), parsed).failed())
        return {};
    if (const auto* array = parsed.getArray())
        return *array;
    return { parsed };
}
