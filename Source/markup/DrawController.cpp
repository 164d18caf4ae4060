#include "markup/DrawController.h"

#include "core/VQMessage.h"

namespace juce
{
void DrawController::handleMessage(const Message& message)
{
    auto* command = dynamic_cast<const VQMessage*>(&message);
    if (command == nullptr)
        return;

    if (command->id == DRAWON)
        drawing = true;
    else if (command->id == DRAWOFF)
        drawing = false;
    announceChange = false;
}
} // namespace juce
