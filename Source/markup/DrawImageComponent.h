#pragma once

#include "core/JsonValue.h"
#include "ui/ImageComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <vector>

namespace tavesk
{
class DrawComponent;
class DrawController;

/** One painted piece of markup, kept so that the overlay can be painted again after an undo.
    Points are fractions 0 to 1 of the overlay, so they stay valid when it is zoomed. */
struct StrokeSegment
{
    enum Kind
    {
        // Where a stroke began (to is the press point); painted only on a redraw, as a dot for
        // freehand.
        start,
        segment,
        // The overlay was cleared to white at this point of the list.
        whiteboard
    };

    Kind kind = segment;
    Point<float> from, to;
    Colour colour;
    float width = 0.0f;
    int type = 0;
    String user;
    int timestamp = 0;
};

/** The markup overlay: an image view onto whose picture every member's strokes are painted. The
    local user's mouse draws with the markup controller's tool, colour and width; each finished
    segment goes to the session as a "Draw" event and the pointer as "Mouse" events. Other members'
    strokes arrive through their pointers (startDraw, continueDraw, endDraw), a page's stored
    strokes through the controller's replay. Every painted piece is kept as a StrokeSegment, so an
    undo (restoreImage, removeStrokes, redrawAll) paints the rest again.

    Owned by its DrawComponent, which outlives it, as does the markup controller. Message thread
    only. Without a picture nothing is painted; sizes of 0 divide nothing. Widths from anywhere
    are held to the line-width range. */
class DrawImageComponent : public BaseImageComponent, private Timer
{
public:
    enum Tool
    {
        freehand = 0,
        line = 1,
        rectangle = 2,
        ellipse = 3
    };

    static constexpr float minWidth = 1.0f;
    static constexpr float maxWidth = 99.0f;
    // Previews: opaque black dashes of this length with gaps of the same.
    static constexpr float dashLength = 5.0f;

    DrawImageComponent(DrawComponent& owner, DrawController& controller);
    ~DrawImageComponent() override;

    /** Begins a stroke; the local user's gets a fresh timestamp (the millisecond counter), a
        member's keeps the one given. Nothing is painted or sent. */
    void startDraw(Point<float> point, Colour colour, float width, int type, const String& user, int timestamp);
    /** Paints one segment or shape from start to stop. With continuing, the start is the end of
        the newest record of that colour, user and timestamp (a member's release), or the stop
        itself when there is none. With paint it is repainted now, kept, and sent when it is the
        local user's in the markup colour; without, it only extends the pending area (replay and
        redraw). */
    void endDraw(Point<float> start, Point<float> stop, Colour colour, float width, int type, const String& user,
                 int timestamp, bool paint, bool continuing = false);
    /** A member's freehand stroke goes on to the point; nothing without its earlier record. */
    void continueDraw(Point<float> point, Colour colour, const String& user, int timestamp);
    /** A replayed segment: painted, kept, never sent. */
    void replaySegment(Point<float> start, Point<float> stop, Colour colour, float width, int type, const String& user,
                       int timestamp);

    /** The timestamp of the user's newest stroke, 0 when there is none. */
    int lastTimestampOf(const String& user) const;
    /** Removes that user's records of that stroke; a timestamp of 0 removes nothing. Nothing is
        repainted. */
    void removeStrokes(int timestamp, const String& user);
    /** Paints every kept record again, in order, then repaints what they cover. */
    void redrawAll();
    /** Paints the whole picture white; kept in the list, so a redraw clears there again. */
    void clearWhiteboard(const String& user = {});

    /** Dashed outlines of the shape being dragged, on a copy of the picture. */
    void drawPreviewLine(Point<float> from, Point<float> to, bool freshCopy);
    void drawPreviewEllipse(Point<float> from, Point<float> to);

    /** Shows a picture stretched over the overlay in place of the shown one; the kept copy (what
        an undo restores) stays as it was, and so does the size the events' pixels refer to. */
    void showPicture(const Image& picture);

    void setDrawingEnabled(bool enabled) noexcept { m_drawingEnabled = enabled; }
    bool isDrawingEnabled() const noexcept { return m_drawingEnabled; }
    const std::vector<StrokeSegment>& getStrokes() const noexcept { return m_strokes; }
    bool hasPreview() const noexcept { return m_previewImage.isValid(); }
    const Image& getPreviewImage() const noexcept { return m_previewImage; }
    Rectangle<int> getPendingArea() const noexcept { return m_pendingArea; }
    /** The size the picture was given with (the unit of the events' pixels). */
    float getImageWidth() const noexcept { return m_imageWidth; }
    float getImageHeight() const noexcept { return m_imageHeight; }
    /** Replaces the size setImage recorded (the picture's pixels), for a picture taken in screen
        pixels of a page measured in its own. */
    void setRecordedSize(float width, float height) noexcept
    {
        m_imageWidth = width;
        m_imageHeight = height;
    }

    /** The position in the component as fractions of its size, each held to [0, 1]. */
    Point<float> toFraction(Point<float> position) const;
    /** A width from the user or another member held to the line-width range (NaN to the least). */
    static float clampWidth(float width) noexcept;

    void mouseMove(const MouseEvent& event) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void paint(Graphics& g) override;

private:
    void timerCallback() override {}

    void drawSegment(Point<float> from, Point<float> to, Colour colour, float width, const String& user, int timestamp,
                     bool paint, bool round, bool keep);
    void drawShape(Point<float> from, Point<float> to, Colour colour, float width, const String& user, int timestamp,
                   bool paint, bool keep, int type);
    // Repaints the area now (paint) or merges it into the pending one.
    void finishArea(Rectangle<float> imageArea, float thickness, bool paint);
    void mergePending(Rectangle<int> area);
    void sendSegment(Point<float> from, Point<float> to, Colour colour, int type, const JsonValue& width,
                     int timestamp);
    bool isLocalUser(const String& user) const;
    bool inputAccepted() const;
    bool pointerReportAllowed() const;
    void reportPointer(Point<float> fraction, const String& action);
    float ownerScale() const;
    float repaintFactor() const;
    Point<float> toImage(Point<float> fraction) const;
    const StrokeSegment* newestOf(Colour colour, const String& user, int timestamp) const;

    DrawComponent& m_owner;
    DrawController& m_controller;
    Rectangle<int> m_pendingArea;
    Point<float> m_strokeStart, m_lastPoint;
    bool m_drawingEnabled = false;
    bool m_pressed = false, m_released = false;
    Image m_previewImage;
    std::vector<StrokeSegment> m_strokes;

    JUCE_DECLARE_NON_COPYABLE(DrawImageComponent)
};
} // namespace tavesk
