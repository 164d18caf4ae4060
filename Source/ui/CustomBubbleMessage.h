#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace juce
{
/** The program's hint bubble: the framework's bubble message, drawn in the program's theme. It
    keeps the text it was last asked to show. */
class CustomBubbleMessage : public BubbleMessageComponent
{
public:
    CustomBubbleMessage() = default;

    /** Shows the text pointing at the target; a target that is not on screen gets no bubble, but
        the text is still kept. */
    void showAt(Component* target, const AttributedString& text, int numMillisecondsBeforeRemoving,
                bool removeWhenMouseClicked = true, bool deleteSelfAfterUse = false)
    {
        m_text = text.getText();
        if (target != nullptr && target->isShowing())
            BubbleMessageComponent::showAt(target, text, numMillisecondsBeforeRemoving, removeWhenMouseClicked,
                                           deleteSelfAfterUse);
    }

    const String& getText() const noexcept { return m_text; }

    /** The size of the arrow towards the target; 0 draws none. */
    void setArrowSize(float size) noexcept { m_arrowSize = size; }
    float getArrowSize() const noexcept { return m_arrowSize; }

private:
    String m_text;
    float m_arrowSize = 5.0f;

    JUCE_DECLARE_NON_COPYABLE(CustomBubbleMessage)
};
} // namespace juce
