#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace juce
{
/** The program's hint bubble: the framework's bubble message, drawn in the program's theme. */
class CustomBubbleMessage : public BubbleMessageComponent
{
public:
    CustomBubbleMessage() = default;

    JUCE_DECLARE_NON_COPYABLE(CustomBubbleMessage)
};
} // namespace juce
