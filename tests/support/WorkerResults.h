#pragma once

#include "core/VQMessage.h"

#include <vector>

namespace tavesk::test
{
// One result or progress message of a worker job (a download, an upload), with its texts taken over.
struct WorkerResult
{
    int id, param1, param2;
    juce::String data1, data2;
};

// Records every message a worker job posts, in order.
class WorkerResultRecorder : public juce::MessageListener
{
public:
    void handleMessage(const juce::Message& m) override
    {
        const auto& msg = static_cast<const tavesk::VQMessage&>(m);
        const auto text = [](std::unique_ptr<juce::String> s) { return s != nullptr ? *s : juce::String(); };
        results.push_back(
            { msg.id, msg.param1, msg.param2, text(msg.take1<juce::String>()), text(msg.take2<juce::String>()) });
    }

    std::vector<WorkerResult> results;
};
} // namespace tavesk::test
