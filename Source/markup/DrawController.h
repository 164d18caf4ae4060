#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

namespace juce
{
/** The markup controller: starts and ends drawing over the page. It owns no drawing surface yet;
    it keeps whether markup is on, which the session controller's navigation reads. */
class DrawController : public MessageListener
{
public:
    enum MessageId
    {
        DRAWON = 0,
        DRAWOFF = 1,
        DRAWUPDATE = 2
    };

    DrawController() = default;

    void handleMessage(const Message& message) override;

    bool isDrawing() const noexcept { return drawing; }
    void stopDrawing() { drawing = false; }

    /** This client's markup colour (its pointer colour, from the server). */
    void setColour(Colour newColour) noexcept { colour = newColour; }
    Colour getColour() const noexcept { return colour; }

    // Set by the session controller before DRAWON or DRAWOFF; cleared once the change is made.
    bool announceChange = false;

private:
    bool drawing = false;
    Colour colour { 0xff000000 };

    JUCE_DECLARE_NON_COPYABLE(DrawController)
};
} // namespace juce
