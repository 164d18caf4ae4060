/*
 * Turns mouse input and other members' points into strokes painted straight into the shown
 * picture, and records them so they can be painted again. Positions become fractions of the
 * component on entry, picture pixels for painting and recorded-size pixels for sending. A press
 * calls startDraw, which adds the record that gives the stroke its timestamp; drags and the
 * release look that timestamp up and pass through drawSegment or drawShape, which paint, mark the
 * area, send and record in that order. Line and shape drags draw on a separate preview copy until
 * the release. Replays and redraws gather their dirty areas in m_pendingArea instead of repainting
 * piece by piece.
 */
#include "markup/DrawImageComponent.h"

#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "markup/DrawComponent.h"
#include "markup/DrawController.h"
#include "markup/MarkupHost.h"

#include <algorithm>
#include <cmath>

namespace tavesk
{
namespace
{
// The picture pixels are a software image's: painting into it must reach the pixels shown.
Image paintable(const Image& image)
{
    // An Image is a shared handle, so the returned one refers to the same pixels as the argument
    // and not to a copy. Callers test it for validity and give up when there is no picture.
    return image.isValid() ? image : Image();
}
} // namespace

DrawImageComponent::DrawImageComponent(DrawComponent& owner, DrawController& controller)
    : m_owner(owner), m_controller(controller)
{
    setName("DrawImageComponent");
}

DrawImageComponent::~DrawImageComponent() = default;

float DrawImageComponent::clampWidth(float width) noexcept
{
    // The NaN test comes first because NaN fails both comparisons in jlimit and would pass through
    // unchanged. A width of 0 becomes 1, and 150 becomes 99.
    return std::isnan(width) ? minWidth : jlimit(minWidth, maxWidth, width);
}

Point<float> DrawImageComponent::toFraction(Point<float> position) const
{
    // The value is held to the component before the division, so a drag that leaves it sticks to
    // the edge: in a width of 200, x = 250 gives 1 and x = -5 gives 0. A component without size
    // gives 0.
    const auto fraction = [](float value, int size)
    { return size > 0 ? jlimit(0.0f, (float) size, value) / (float) size : 0.0f; };
    return { fraction(position.x, getWidth()), fraction(position.y, getHeight()) };
}

Point<float> DrawImageComponent::toImage(Point<float> fraction) const
{
    // Scales by the picture's real pixel size, not by the recorded size that sendSegment uses;
    // 0.25 across a picture 800 wide is x = 200.
    const auto& image = getImage();
    return { fraction.x * (float) image.getWidth(), fraction.y * (float) image.getHeight() };
}

float DrawImageComponent::ownerScale() const
{
    return m_owner.getWindowScale();
}

float DrawImageComponent::repaintFactor() const
{
    const auto& image = getImage();
    if (image.getWidth() < 1 || image.getHeight() < 1)
        return 1.0f;
    // The mean of the vertical and horizontal scale from picture to component pixels. A picture of
    // 800 x 600 shown at 400 x 300 gives 0.5.
    return ((float) getHeight() / (float) image.getHeight() + (float) getWidth() / (float) image.getWidth()) * 0.5f;
}

bool DrawImageComponent::isLocalUser(const String& user) const
{
    return user == m_controller.getHost().getUserName();
}

bool DrawImageComponent::inputAccepted() const
{
    // Two separate switches must agree: the overlay's own enabled flag and the session's lock,
    // which is asked afresh for each event.
    return m_drawingEnabled && !m_controller.getHost().isInputLocked();
}

bool DrawImageComponent::pointerReportAllowed() const
{
    auto& host = m_controller.getHost();
    return !host.isRemoteClickActive() && host.isInSession();
}

void DrawImageComponent::mergePending(Rectangle<int> area)
{
    // Empty areas are dropped, and the first real one replaces an empty pending area. Later ones
    // widen it to the smallest rectangle around both, until a caller repaints it and resets it.
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;
    m_pendingArea = m_pendingArea.getWidth() > 0 && m_pendingArea.getHeight() > 0 ? m_pendingArea.getUnion(area) : area;
}

void DrawImageComponent::finishArea(Rectangle<float> imageArea, float thickness, bool paint)
{
    // The thickness pads the scaled area on each side, so even a level line, whose own height is
    // 0, gets an area. With a factor of 0.5 and thickness 4, a line at (100, 200) of width 50
    // gives x 46, y 96, width 33 and height 8.
    const float k = repaintFactor();
    const Rectangle<int> area((int) (imageArea.getX() * k - thickness), (int) (imageArea.getY() * k - thickness),
                              (int) jmax(0.0f, imageArea.getWidth() * k + 2.0f * thickness),
                              (int) jmax(0.0f, imageArea.getHeight() * k + 2.0f * thickness));
    if (paint)
        repaint(area);
    else
        mergePending(area);
}

//==============================================================================
void DrawImageComponent::startDraw(Point<float> point, Colour colour, float width, int type, const String& user,
                                   int timestamp)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    StrokeSegment record;
    record.kind = StrokeSegment::start;
    record.to = { jlimit(0.0f, 1.0f, point.x), jlimit(0.0f, 1.0f, point.y) };
    record.colour = colour;
    record.width = clampWidth(width);
    record.type = type;
    record.user = user;
    record.timestamp = timestamp;
    // For the local user the timestamp passed in is replaced, which makes this press a new stroke.
    // The press point also seeds both drag anchors: m_strokeStart for previews and m_lastPoint for
    // the next segment.
    if (isLocalUser(user))
    {
        m_strokeStart = m_lastPoint = record.to;
        m_previewImage = {};
        record.timestamp = (int) Time::getMillisecondCounter();
    }
    // The record is needed although nothing has been painted: newestOf finds it to give the first
    // continued segment its starting point and width, and lastTimestampOf reads the stroke's
    // timestamp from it.
    m_strokes.push_back(std::move(record));
}

// Searches from the back, so the latest piece of the stroke wins, and start records count as
// pieces. The pointer leads into m_strokes and is invalid once a record is added or removed, so
// callers copy what they need before drawing.
const StrokeSegment* DrawImageComponent::newestOf(Colour colour, const String& user, int timestamp) const
{
    for (auto it = m_strokes.rbegin(); it != m_strokes.rend(); ++it)
        if (it->kind != StrokeSegment::whiteboard && it->colour == colour && it->user == user
            && it->timestamp == timestamp)
            return &*it;
    return nullptr;
}

void DrawImageComponent::endDraw(Point<float> start, Point<float> stop, Colour colour, float width, int type,
                                 const String& user, int timestamp, bool paint, bool continuing)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto limit = [](Point<float> p) { return Point<float>(jlimit(0.0f, 1.0f, p.x), jlimit(0.0f, 1.0f, p.y)); };
    stop = limit(stop);
    start = limit(start);
    // The start passed in is ignored here. If no earlier piece is found, start and stop coincide,
    // which for freehand paints a dot.
    if (continuing)
    {
        const auto* previous = newestOf(colour, user, timestamp);
        start = previous != nullptr ? previous->to : stop;
    }
    if (isDebugLogging())
        debugLog("DrawImageComponent::endDraw, resolved start: " + String(start.x) + ", " + String(start.y) + ", stop: "
                 + String(stop.x) + ", " + String(stop.y) + ", color: " + String::toHexString((int) colour.getARGB())
                 + ", width: " + String(width) + ", type: " + String(type) + ", user: " + user
                 + ", timestamp: " + String(timestamp) + ", paint: " + (paint ? "paint" : "no paint"));

    switch (type)
    {
        case line:
            // The last argument is keep, and it follows paint: a call without paint changes the
            // picture but leaves no record. replaySegment differs in that it keeps without
            // painting to the screen.
            drawSegment(start, stop, colour, width, user, timestamp, paint, false, paint);
            break;
        case rectangle:
        case ellipse:
            drawShape(start, stop, colour, width, user, timestamp, paint, paint, type);
            break;
        default:
            // Freehand and unknown types both end up here and are drawn, sent and kept as freehand
            // with round ends.
            drawSegment(start, stop, colour, width, user, timestamp, paint, true, paint);
            break;
    }
}

void DrawImageComponent::replaySegment(Point<float> start, Point<float> stop, Colour colour, float width, int type,
                                       const String& user, int timestamp)
{
    // Kept like a painted one, so an undo's redraw does not lose the page's earlier markup.
    const auto limit = [](Point<float> p) { return Point<float>(jlimit(0.0f, 1.0f, p.x), jlimit(0.0f, 1.0f, p.y)); };
    if (type == rectangle || type == ellipse)
        drawShape(limit(start), limit(stop), colour, width, user, timestamp, false, true, type);
    else
        drawSegment(limit(start), limit(stop), colour, width, user, timestamp, false, type != line, true);
}

void DrawImageComponent::drawSegment(Point<float> from, Point<float> to, Colour colour, float width, const String& user,
                                     int timestamp, bool paint, bool round, bool keep)
{
    // Clamped before use, so the painted, sent and recorded widths all come from a value in range.
    // The thickness t is that width times the window scale: width 3 at scale 2 paints 6 picture
    // pixels.
    width = clampWidth(width);
    const float t = ownerScale() * width;
    auto image = paintable(getImage());
    // Returning here also skips sending and recording, so a segment drawn without a picture leaves
    // no trace.
    if (!image.isValid())
        return;
    const auto a = toImage(from), b = toImage(to);
    {
        Graphics g(image);
        g.setColour(colour);
        // A disc of diameter t at each end rounds the stroke and fills the notch where two
        // segments meet at an angle. It also makes a visible dot when both ends are the same
        // point.
        if (round)
            g.fillEllipse(a.x - t * 0.5f, a.y - t * 0.5f, t, t);
        g.drawLine({ a, b }, t);
        if (round)
            g.fillEllipse(b.x - t * 0.5f, b.y - t * 0.5f, t, t);
    }
    finishArea(Rectangle<float>(a, b), t, paint);

    // The user test stops members' strokes, which are painted through this same path, from being
    // sent back to the session. Redraws and replays pass paint as false and so are not sent again.
    if (paint && colour == m_controller.getColour() && isLocalUser(user))
        sendSegment(from, to, colour, round ? (int) freehand : (int) line, JsonValue(width), timestamp);
    // redrawAll must pass false here: it is iterating over m_strokes, and adding a record would
    // invalidate its iterators and duplicate the stroke.
    if (keep)
    {
        StrokeSegment record;
        record.from = from;
        record.to = to;
        record.colour = colour;
        record.width = width;
        record.type = round ? (int) freehand : (int) line;
        record.user = user;
        record.timestamp = timestamp;
        m_strokes.push_back(std::move(record));
    }
}

void DrawImageComponent::drawShape(Point<float> from, Point<float> to, Colour colour, float width, const String& user,
                                   int timestamp, bool paint, bool keep, int type)
{
    width = clampWidth(width);
    // Sorting the corners lets a drag run in any direction: from (0.8, 0.2) to (0.3, 0.6) gives
    // top left (0.3, 0.2) and bottom right (0.8, 0.6). The sorted corners are what is sent and
    // recorded.
    const Point<float> topLeft(jmin(from.x, to.x), jmin(from.y, to.y));
    const Point<float> bottomRight(jmax(from.x, to.x), jmax(from.y, to.y));
    const float t = ownerScale() * width;
    auto image = paintable(getImage());
    if (!image.isValid())
        return;
    const auto a = toImage(topLeft), b = toImage(bottomRight);
    const Rectangle<float> box(a.x, a.y, b.x - a.x, b.y - a.y);
    {
        Graphics g(image);
        g.setColour(colour);
        // drawRect grows its line inwards from the box, while drawEllipse centres it on the
        // outline. Shrinking the ellipse by half the thickness keeps its line inside the same box.
        if (type == rectangle)
            g.drawRect(box, t);
        else
            g.drawEllipse(box.reduced(t * 0.5f), t);
    }
    finishArea(box, t, paint);

    if (paint && colour == m_controller.getColour() && isLocalUser(user))
        sendSegment(topLeft, bottomRight, colour, type, JsonValue((int) t), timestamp);
    if (keep)
    {
        StrokeSegment record;
        record.from = topLeft;
        record.to = bottomRight;
        record.colour = colour;
        record.width = width;
        record.type = type;
        record.user = user;
        record.timestamp = timestamp;
        m_strokes.push_back(std::move(record));
    }
}

void DrawImageComponent::sendSegment(Point<float> from, Point<float> to, Colour colour, int type,
                                     const JsonValue& width, int timestamp)
{
    JsonObject payload;
    // Fractions are multiplied by the recorded size and cut to whole pixels: 0.5 of a recorded
    // width of 1280 is sent as 640. The recorded size can differ from the picture's own, so
    // zooming the view does not change what is sent.
    payload["fromx"] = (int) (from.x * m_imageWidth);
    payload["fromy"] = (int) (from.y * m_imageHeight);
    payload["tox"] = (int) (to.x * m_imageWidth);
    payload["toy"] = (int) (to.y * m_imageHeight);
    payload["color"] = (int) colour.getARGB();
    payload["type"] = type;
    payload["width"] = width;
    payload["timestamp"] = timestamp;
    m_controller.getHost().sendEvent("Draw", payload);
}

void DrawImageComponent::continueDraw(Point<float> point, Colour colour, const String& user, int timestamp)
{
    const auto* previous = newestOf(colour, user, timestamp);
    if (previous == nullptr)
        return;
    // Copied out before drawSegment adds its record, which may move the list and leave previous
    // dangling. That new record is then the one the next call continues from.
    const auto from = previous->to;
    const float width = previous->width;
    drawSegment(from, { jlimit(0.0f, 1.0f, point.x), jlimit(0.0f, 1.0f, point.y) }, colour, width, user, timestamp,
                true, true, true);
}

//==============================================================================
int DrawImageComponent::lastTimestampOf(const String& user) const
{
    // Start records count, so from the press onwards this is the timestamp of the stroke in
    // progress. Once that stroke is removed, the answer falls back to the user's previous one.
    for (auto it = m_strokes.rbegin(); it != m_strokes.rend(); ++it)
        if (it->kind != StrokeSegment::whiteboard && it->user == user)
            return it->timestamp;
    return 0;
}

void DrawImageComponent::removeStrokes(int timestamp, const String& user)
{
    // 0 is what lastTimestampOf returns for a user without strokes, so its result can be passed
    // straight in.
    if (timestamp == 0)
        return;
    m_strokes.erase(std::remove_if(m_strokes.begin(), m_strokes.end(),
                                   [&](const StrokeSegment& record) {
                                       // One stroke is usually several records, its start and its
                                       // segments, sharing one timestamp and user, and they go
                                       // together. Whiteboard records stay, so a clearing is not
                                       // undone this way. The painted pixels remain until the
                                       // picture is restored and redrawn.
                                       return record.kind != StrokeSegment::whiteboard && record.timestamp == timestamp
                                              && record.user == user;
                                   }),
                    m_strokes.end());
}

// Paints on top of whatever the picture holds now and does not erase first, so a removed stroke
// disappears only if the picture was restored beforehand.
void DrawImageComponent::redrawAll()
{
    for (const auto& record : m_strokes)
    {
        switch (record.kind)
        {
            case StrokeSegment::start:
                // Only freehand has something to show at its press point. A line or shape is fully
                // described by its later segment record.
                if (record.type == freehand)
                    drawSegment(record.to, record.to, record.colour, record.width, record.user, record.timestamp, false,
                                true, false);
                break;
            // Clearing at its place in the list covers the strokes recorded before it and leaves
            // the later ones visible.
            case StrokeSegment::whiteboard:
                if (auto image = paintable(getImage()); image.isValid())
                    image.clear(image.getBounds(), Colours::white);
                mergePending(getLocalBounds());
                break;
            case StrokeSegment::segment:
                if (record.type == rectangle || record.type == ellipse)
                    drawShape(record.from, record.to, record.colour, record.width, record.user, record.timestamp, false,
                              false, record.type);
                else
                    drawSegment(record.from, record.to, record.colour, record.width, record.user, record.timestamp,
                                false, record.type != line, false);
                break;
        }
    }
    // One repaint covers the whole list, together with areas left pending by earlier replays. The
    // reset keeps them out of the next repaint.
    repaint(m_pendingArea);
    m_pendingArea = {};
}

void DrawImageComponent::clearWhiteboard(const String& user)
{
    if (auto image = paintable(getImage()); image.isValid())
        image.clear(image.getBounds(), Colours::white);
    // Earlier records are kept, and this one is added even when there is no picture to clear.
    StrokeSegment record;
    record.kind = StrokeSegment::whiteboard;
    record.user = user;
    m_strokes.push_back(std::move(record));
    repaint();
}

//==============================================================================
void DrawImageComponent::drawPreviewLine(Point<float> from, Point<float> to, bool freshCopy)
{
    const auto& image = getImage();
    if (!image.isValid())
        return;
    // Drawing on a copy leaves the real picture untouched. A fresh copy drops the previous
    // outline, while false adds to it, which is how the four sides of a rectangle build up.
    if (freshCopy || !m_previewImage.isValid())
        m_previewImage = image.createCopy();
    const auto clampPoint = [&](Point<float> p)
    {
        // Holding the points half a pixel inside the picture keeps a one-pixel line visible at its
        // edges: across 800 pixels the range is 0.5 to 799.5. The inner jmax stops the upper limit
        // from falling below the lower one in a tiny picture.
        return Point<float>(jlimit(0.5f, jmax(0.5f, (float) image.getWidth() - 0.5f), p.x),
                            jlimit(0.5f, jmax(0.5f, (float) image.getHeight() - 0.5f), p.y));
    };
    const auto a = clampPoint(toImage(from)), b = clampPoint(toImage(to));
    const float k = repaintFactor();
    // Padded by a pixel on each side. With a factor of 0.5, a line from (100, 50) to (300, 50)
    // marks x 49, y 24, width 102 and height 2.
    mergePending({ (int) (jmin(a.x, b.x) * k - 1.0f), (int) (jmin(a.y, b.y) * k - 1.0f),
                   (int) (std::abs(a.x - b.x) * k + 2.0f), (int) (std::abs(a.y - b.y) * k + 2.0f) });
    // Two sides of a rectangle have no length when the drag is exactly level or upright. The copy
    // is already made by now, so the other sides can still be added to it.
    if (a.getDistanceFrom(b) < 0.1f)
        return;
    Graphics g(m_previewImage);
    g.setColour(Colour(0xff000000));
    const float dashes[] = { dashLength, dashLength };
    g.drawDashedLine({ a, b }, dashes, 2, 1.0f);
}

void DrawImageComponent::drawPreviewEllipse(Point<float> from, Point<float> to)
{
    const auto& image = getImage();
    if (!image.isValid())
        return;
    m_previewImage = image.createCopy();
    const auto clampPoint = [&](Point<float> p)
    {
        return Point<float>(jlimit(0.5f, jmax(0.5f, (float) image.getWidth() - 0.5f), p.x),
                            jlimit(0.5f, jmax(0.5f, (float) image.getHeight() - 0.5f), p.y));
    };
    const auto a = clampPoint(toImage(from)), b = clampPoint(toImage(to));
    Path outline;
    // The rectangle is built from two opposite corners in whichever order they come, so no sorting
    // is needed here.
    outline.addEllipse(Rectangle<float>(a, b));
    Path dashed;
    const float dashes[] = { dashLength, dashLength };
    // Turns the outline into a path of separate dashes, which is why it is filled below and not
    // stroked.
    PathStrokeType(1.0f).createDashedStroke(dashed, outline, dashes, 2);
    Graphics g(m_previewImage);
    g.setColour(Colour(0xff000000));
    g.fillPath(dashed);
    const float k = repaintFactor();
    mergePending({ (int) (jmin(a.x, b.x) * k - 1.0f), (int) (jmin(a.y, b.y) * k - 1.0f),
                   (int) (std::abs(a.x - b.x) * k + 2.0f), (int) (std::abs(a.y - b.y) * k + 2.0f) });
}

//==============================================================================
void DrawImageComponent::reportPointer(Point<float> fraction, const String& action)
{
    if (!pointerReportAllowed())
        return;
    const auto user = m_controller.getHost().getUserName();
    // The position uses the same recorded-size pixels as the "Draw" events. The timestamp ties the
    // report to the user's newest stroke.
    m_controller.getHost().sendMouse((float) (int) (fraction.x * m_imageWidth),
                                     (float) (int) (fraction.y * m_imageHeight), action, lastTimestampOf(user),
                                     m_controller.getTool(), (int) m_controller.getLineWidth());
}

void DrawImageComponent::mouseMove(const MouseEvent& event)
{
    if (inputAccepted())
        reportPointer(toFraction(event.position), "move");
}

void DrawImageComponent::mouseDown(const MouseEvent& event)
{
    // m_pressed also blocks a second press while a stroke is in progress, so that stroke keeps its
    // timestamp and anchors.
    if (!inputAccepted() || !event.mods.isLeftButtonDown() || m_controller.getHost().isRightClickMode() || m_pressed)
        return;
    m_pressed = true;
    m_released = false;
    const auto user = m_controller.getHost().getUserName();
    const auto point = toFraction(event.position);
    // Must come before the report, so that "down" carries the new stroke's timestamp. The
    // timestamp passed here is replaced inside startDraw for the local user.
    startDraw(point, m_controller.getColour(), m_controller.getLineWidth(), m_controller.getTool(), user,
              lastTimestampOf(user));
    reportPointer(point, "down");
}

void DrawImageComponent::mouseDrag(const MouseEvent& event)
{
    if (!m_drawingEnabled)
        return;
    // The pointer is reported during a drag too, even if the drag draws nothing.
    mouseMove(event);
    // A drag draws only the stroke a press began here.
    if (m_controller.getHost().isInputLocked() || !event.mods.isLeftButtonDown() || !m_pressed)
        return;

    const auto point = toFraction(event.position);
    const auto user = m_controller.getHost().getUserName();
    const int tool = m_controller.getTool();
    switch (tool)
    {
        // Each freehand step is painted, sent and kept at once, and its end becomes the start of
        // the next. drawSegment repaints its own area, so this case returns without reaching the
        // shared repaint.
        case freehand:
            drawSegment(m_lastPoint, point, m_controller.getColour(), m_controller.getLineWidth(), user,
                        lastTimestampOf(user), true, true, true);
            m_lastPoint = point;
            return;
        case line:
            drawPreviewLine(m_strokeStart, point, true);
            break;
        case rectangle:
        {
            const Point<float> topLeft(jmin(m_strokeStart.x, point.x), jmin(m_strokeStart.y, point.y));
            const Point<float> bottomRight(jmax(m_strokeStart.x, point.x), jmax(m_strokeStart.y, point.y));
            const Point<float> topRight(bottomRight.x, topLeft.y), bottomLeft(topLeft.x, bottomRight.y);
            // Only the first side takes a fresh copy; the other three must pass false, or each
            // would wipe the sides before it.
            drawPreviewLine(topLeft, topRight, true);
            drawPreviewLine(topLeft, bottomLeft, false);
            drawPreviewLine(bottomLeft, bottomRight, false);
            drawPreviewLine(topRight, bottomRight, false);
            break;
        }
        case ellipse:
            drawPreviewEllipse(m_strokeStart, point);
            break;
        default:
            return;
    }
    repaint(m_pendingArea);
    m_pendingArea = {};
}

void DrawImageComponent::mouseUp(const MouseEvent& event)
{
    if (!inputAccepted())
        return;
    auto& host = m_controller.getHost();
    const bool rightClickMode = host.isRightClickMode();
    // In a mouse-up event the modifiers still include the button being released, so this tests
    // which button went up.
    if (event.mods.isLeftButtonDown() && !rightClickMode)
    {
        if (m_released || !m_pressed)
            return;
        // The dashed outline must go before the final shape is shown, because paint prefers a
        // valid preview to the picture.
        if (m_previewImage.isValid())
        {
            m_previewImage = {};
            repaint();
        }
        m_pressed = false;
        m_released = true;
        const auto user = host.getUserName();
        const auto point = toFraction(event.position);
        // m_lastPoint serves every tool: freehand drags have moved it to the end of the last
        // segment, while line and shape drags leave it at the press point, so the whole figure is
        // drawn here.
        endDraw(m_lastPoint, point, m_controller.getColour(), m_controller.getLineWidth(), m_controller.getTool(), user,
                lastTimestampOf(user), true);
        m_lastPoint = point;
        reportPointer(point, "up");
        return;
    }
    if (event.mods.isRightButtonDown() || rightClickMode)
        m_controller.showContextMenu();
}

void DrawImageComponent::showPicture(const Image& picture)
{
    // Naming the class skips virtual dispatch, so no override of setImage runs. A valid preview is
    // not dropped and still hides the new picture.
    ImageComponent::setImage(picture, RectanglePlacement::fillDestination);
    repaint();
}

void DrawImageComponent::paint(Graphics& g)
{
    // drawImage applies the context's current opacity, so it is set to full first.
    g.setOpacity(1.0f);
    const auto& shown = m_previewImage.isValid() ? m_previewImage : getImage();
    if (shown.isValid())
        g.drawImage(shown, getLocalBounds().toFloat(), getImagePlacement());
}
} // namespace tavesk
