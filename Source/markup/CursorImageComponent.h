#pragma once

#include "ui/ImageComponents.h"

#include <functional>
#include <memory>

namespace tavesk
{
class AppServices;

class CustomBubbleMessage;

/** The small window that shows one other member's pointer: a ring in the member's colour over a
    light grey shadow, cut to the ring's shape so that what lies under it shows, kept above the
    program's windows, with a bubble naming the member once the pointer has been at rest for a
    while. The CursorHandler makes, places, shows and deletes it; the handler's local list holds
    the same class as a record of this client's own colour, never put on the desktop.

    The name bubble is a window of its own on the desktop (cut to the bubble's outline where no
    compositing manager blends its surround). While the pointer is on the desktop (setOnDesktop),
    both native windows are listed in getWindowHandles(), which the program's screen captures leave
    out. Message thread only. */
class CursorImageComponent : public BaseImageComponent, private Timer
{
public:
    static constexpr int pictureWidth = 23;
    static constexpr int pictureHeight = 30;
    // Where the ring's centre lies in the picture: the pointer's place.
    static constexpr int centreOffset = 9;
    static constexpr int restBeforeNameMs = 2000;
    static constexpr int nameShownMs = 3000;

    // The state bits: the member is on this client's page, and the member's pointer is enabled.
    // The window shows exactly when both are set.
    enum StateBit
    {
        onSamePage = 1,
        enabled = 2,
        shown = onSamePage | enabled
    };

    /** services (not owned, may be null) give the "prompts" switch the name bubble follows. */
    CursorImageComponent(int id, Colour colour, const String& name, AppServices* services);
    ~CursorImageComponent() override;

    /** Puts the window on the desktop (as an unmanaged tool window cut to the ring) or takes it off,
        keeping getWindowHandles() in step. */
    void setOnDesktop(bool onDesktop);
    /** Applies the area the handler computed and brings the window to the front without the focus;
        an area without width or height does nothing. */
    void applyPosition();

    int getId() const noexcept { return m_id; }
    int getState() const noexcept { return m_state; }
    void setState(int state) noexcept { m_state = state; }
    Colour getColour() const noexcept { return m_colour; }
    const String& getMemberName() const noexcept { return m_name; }
    const String& getUrl() const noexcept { return m_url; }
    void setUrl(const String& url) { m_url = url; }
    Rectangle<int> getArea() const noexcept { return m_area; }
    void setArea(Rectangle<int> area) noexcept { m_area = area; }
    bool isDrawing() const noexcept { return m_drawing; }
    void setDrawing(bool drawing) noexcept { m_drawing = drawing; }
    float getScale() const noexcept { return m_scale; }
    /** The window's size divided by its scale when last measured. */
    Point<int> getUnscaledSize() const noexcept { return m_unscaledSize; }
    const CustomBubbleMessage& getBubble() const noexcept { return *m_bubble; }

    /** Whether the member's markup is being drawn: the window then stays above the markup window
        at every move. Unset, it reads as no markup. */
    void setMarkupTest(std::function<bool()> isDrawing) { m_isMarkupDrawing = std::move(isDrawing); }

    void visibilityChanged() override;
    void resized() override;
    void moved() override;

    /** The picture: the grey shadow ring, then the ring in the colour, on transparent pixels. */
    static Image createPicture(Colour colour);
    /** The native windows of the pointers on the desktop and of their name bubbles, each once, in
        the order they came. */
    static const Array<void*>& getWindowHandles();

private:
    void timerCallback() override;
    void applyShape();

    const int m_id;
    int m_state = onSamePage;
    Colour m_colour;
    const String m_name;
    AppServices* const m_services;
    String m_url;
    Rectangle<int> m_area;
    Point<int> m_lastPosition;
    Point<int> m_lastSize;
    Point<int> m_unscaledSize;
    float m_scale = 1.0f;
    std::unique_ptr<CustomBubbleMessage> m_bubble;
    bool m_drawing = false;
    std::function<bool()> m_isMarkupDrawing;
    void* m_listedHandle = nullptr;
    void* m_listedBubble = nullptr;

    JUCE_DECLARE_NON_COPYABLE(CursorImageComponent)
};
} // namespace tavesk
