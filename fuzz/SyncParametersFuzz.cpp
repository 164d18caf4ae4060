// A sharer's "StartSync" and "Resize": the payload read as the viewer reads each, over the
// geometry of a running sync for the resize; a geometry the viewer accepts is laid out in blocks.
#include "FuzzInput.h"

#include "core/JsonReader.h"
#include "core/OutsideText.h"
#include "session/BrowserController.h"
#include "sync/SyncWire.h"

#include <cstdlib>

namespace
{
void layOut(const juce::SyncParameters& parameters)
{
    if (!juce::isAcceptableSyncGeometry(parameters))
        return;
    const auto grid = juce::syncBlockGrid(parameters.width, parameters.height);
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
    if (juce::JsonReader::parse(juce::stringFromOutside(bytesOf(data, size)), parsed).failed()
        || parsed.getDynamicObject() == nullptr)
        return 0;
    juce::SyncParameters started;
    if (juce::BrowserController::readStartSync(parsed, started))
        layOut(started);

    juce::SyncParameters running;
    running.id = 7;
    running.width = 1280;
    running.height = 720;
    running.viewportw = 1280;
    running.viewporth = 720;
    if (juce::BrowserController::readResize(parsed, running))
        layOut(running);
    return 0;
}
