// A sharer's "StartSync" and "Resize": the payload read as the viewer reads each, over the
// geometry of a running sync for the resize; a geometry the viewer accepts is laid out in blocks.
#include "FuzzInput.h"

#include "core/JsonReader.h"
#include "core/OutsideText.h"
#include "session/ServerEvents.h"
#include "sync/SyncWire.h"

#include <cstdlib>

namespace
{
void layOut(const tavesk::SyncParameters& parameters)
{
    if (!tavesk::isAcceptableSyncGeometry(parameters))
        return;
    const auto grid = tavesk::syncBlockGrid(parameters.width, parameters.height);
    // The blocks cover the picture exactly: their areas add up to its area.
    juce::int64 area = 0;
    for (const auto& block : grid)
    {
        if (block.isEmpty() || block.getRight() > parameters.width || block.getBottom() > parameters.height)
            std::abort();
        area += (juce::int64) block.getWidth() * block.getHeight();
    }
    if (area != (juce::int64) parameters.width * parameters.height)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    juce::var parsed;
    if (tavesk::JsonReader::parse(tavesk::stringFromOutside(bytesOf(data, size)), parsed).failed()
        || parsed.getDynamicObject() == nullptr)
        return 0;
    if (const auto started = tavesk::serverevents::readStartSync(parsed); started.complete)
        layOut(started.parameters);
    if (const auto resized = tavesk::serverevents::readResize(parsed); resized.complete)
        layOut(resized.geometry);
    return 0;
}
