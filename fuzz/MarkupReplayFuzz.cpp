// A page's stored markup as the session replays it ("Draw" with "lines"): the text read as the
// session reads a payload, each line checked and its ends made fractions of the page picture,
// over a picture of a usual size and over one of a single pixel.
#include "FuzzInput.h"

#include "core/JsonReader.h"
#include "core/OutsideText.h"
#include "markup/DrawController.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::var parsed;
    if (tavesk::JsonReader::parse(tavesk::stringFromOutside(bytesOf(data, size)), parsed).failed()
        || parsed.getDynamicObject() == nullptr)
        return 0;
    const auto* lines = parsed["lines"].getArray();
    if (lines == nullptr)
        return 0;
    for (const auto& [width, height] : { std::pair { 1280.0f, 720.0f }, std::pair { 1.0f, 1.0f } })
    {
        int skipped = 0;
        const auto segments = tavesk::DrawController::readReplayLines(*lines, width, height, skipped);
        // Every line is either replayed or counted as skipped, and what is replayed has a stroke
        // type the overlay knows and a width it can hold to its range.
        if (segments.size() + (size_t) skipped != (size_t) lines->size())
            std::abort();
        for (const auto& segment : segments)
            if (segment.type < -1 || segment.type > 4
                || !std::isfinite(tavesk::DrawImageComponent::clampWidth(segment.width)))
                std::abort();
    }
    return 0;
}
