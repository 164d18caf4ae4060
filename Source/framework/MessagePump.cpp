#include "framework/MessagePump.h"

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

namespace juce
{
// The framework's own one-event dispatch step (declared by its message loop sources only).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace tavesk
{
namespace framework
{
void pumpMessageQueue(int rounds)
{
    if (MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    for (int round = 0; round < rounds; ++round)
        if (!dispatchNextMessageOnSystemQueue(true))
            Thread::sleep(1);
}
} // namespace framework
} // namespace tavesk
