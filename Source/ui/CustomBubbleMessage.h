#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The program's hint bubble: a short text in a bubble whose arrow points at a component, shown
    for a while and removed by the first mouse click in any of the program's windows, else faded
    out (150 ms) when its time is up. The text is set in the framework's default font at 14 times
    the scale of the display the target is on, laid out in lines of balanced length up to 256
    pixels wide.

    It is placed as the framework places bubbles (above, below, left or right of the target, as
    setAllowedPlacement allows), with two additions: the arrow's length (setArrowSize; the content
    is inset by it plus 5), and the placement bit keptWithinTarget, which keeps the whole bubble
    inside the target's own bounds instead of its parent's or the monitor's.

    The creator places it on the desktop or in a parent and owns it (a bubble on the desktop of an X
    server without a compositing manager moves into the target's window when it is shown, as it
    could not be drawn with a transparent surround; see the constructor), unless it is shown with
    deleteSelfAfterUse: then it deletes itself once hidden, and weak references to it read null.
    Message thread only. */
class CustomBubbleMessage : public BubbleMessageComponent
{
public:
    /** The added placement bit. */
    static constexpr int keptWithinTarget = 16;
    static constexpr int fadeOutMs = 150;

    /** With ownWindow, a bubble on the desktop stays a window of its own, which a screen capture
        can leave out: where no compositing manager blends its surround, the window is cut to the
        bubble's outline instead of the bubble moving into the target's window, and it hides
        without fading (the framework fades a desktop window through a copy in a window of its
        own). */
    explicit CustomBubbleMessage(bool ownWindow = false);
    ~CustomBubbleMessage() override;

    /** Shows the text pointing at the target for the given time (none when 0 or less); calling it
        again while shown replaces text, place and timing. The bubble is always removed by a click,
        whatever removeWhenMouseClicked says. Without a target nothing is shown; a target that is
        not on screen gets no bubble, but the text is still kept. */
    void showAt(Component* target, const AttributedString& text, int numMillisecondsBeforeRemoving,
                bool removeWhenMouseClicked = true, bool deleteSelfAfterUse = false);

    /** The text it last showed, or was asked to show without a target on screen: what it was
        given, or its start with "..." when that was too long. */
    const String& getText() const noexcept { return m_text; }
    /** The font height the text was last set in. */
    float getFontHeight() const noexcept { return m_fontHeight; }

    /** The length of the arrow towards the target; 0 draws none. */
    void setArrowSize(float size) noexcept { m_arrowSize = size; }
    float getArrowSize() const noexcept { return m_arrowSize; }

    /** The placement bits, with keptWithinTarget. */
    void setAllowedPlacement(int newPlacement);
    int getAllowedPlacement() const noexcept { return m_placement; }

    /** The scale of the display that holds the point, else of the one whose centre is nearest. */
    static float displayScaleAt(Point<int> screenPoint);

    void paint(Graphics& g) override;

private:
    void placeAgainst(Component& target);
    // Moves the text's body into bodyRoom and cuts the bounds to room, the arrow still on the target.
    void keepWithin(Rectangle<int> bodyRoom, Rectangle<int> room, Rectangle<int> target, int margin);
    // The text cut to the notice bound and to what fits the room around the target.
    String fittedText(Component& target, const Font& font) const;
    void cutToOutline();

    const bool m_ownWindow;
    String m_text;
    float m_arrowSize = 5.0f;
    float m_fontHeight = 14.0f;
    int m_placement = above | below | left | right;
    // Where the arrow's tip and the text's body are, in the bubble's own coordinates, once placed.
    Point<int> m_tip;
    Rectangle<int> m_body;
    bool m_placed = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CustomBubbleMessage)
    JUCE_DECLARE_NON_COPYABLE(CustomBubbleMessage)
};
} // namespace tavesk
