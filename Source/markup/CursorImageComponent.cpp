/*
 * Paints a pointer ring, gives it a desktop window cut to that ring and names the member once the
 * pointer rests. Putting a window on the desktop or taking it off also updates one process-wide
 * list of native handles. A placement stores its area first; applyPosition() then moves the
 * window, and the resized() and moved() callbacks that follow recut the shape, adapt to the
 * monitor's scale and restart the rest timer. When that timer runs out, the setting and the state
 * decide whether the bubble appears.
 */
#include "markup/CursorImageComponent.h"

#include "core/AppServices.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/WindowStyle.h"
#include "platform/OverlayWindows.h"
#include "ui/CustomBubbleMessage.h"

namespace tavesk
{
namespace
{
// One list shared by all pointers. It has no lock, so it relies on use from the message thread
// alone.
Array<void*>& windowHandles()
{
    static Array<void*> handles;
    return handles;
}
} // namespace

CursorImageComponent::CursorImageComponent(int id, Colour colour, const String& name, AppServices* services)
    : m_id(id),
      m_colour(colour),
      m_name(name),
      m_services(services),
      m_bubble(std::make_unique<CustomBubbleMessage>(true))
{
    setName("cursor" + String(id));
    // Reaches resized() while there is no native window yet: 23 x 30 is recorded as the unscaled
    // size and no shape is cut.
    setSize(pictureWidth, pictureHeight);
    setAlwaysOnTop(true);

    m_bubble->setAllowedPlacement(BubbleComponent::above);
    m_bubble->setArrowSize(5.0f);
    m_bubble->addToDesktop(ComponentPeer::windowIsTemporary);

    setImagePlacement(RectanglePlacement::stretchToFit);
    setImage(createPicture(colour));
}

CursorImageComponent::~CursorImageComponent()
{
    stopTimer();
    // A window deleted while on the desktop leaves the list with it: a capture must never be given
    // a window that no longer exists.
    setOnDesktop(false);
    m_bubble.reset();
}

const Array<void*>& CursorImageComponent::getWindowHandles()
{
    return windowHandles();
}

// The stroke is 6 wide and centred on its path, so the ring drawn on a 13-wide ellipse at 3 covers
// 0 to 19 and leaves a hole 7 wide. The shadow lies one pixel further right and down and is
// painted first, so the ring covers most of it.
Image CursorImageComponent::createPicture(Colour colour)
{
    Image picture(Image::ARGB, pictureWidth, pictureHeight, true, NativeImageType());
    Graphics g(picture);
    const PathStrokeType stroke(6.0f, PathStrokeType::mitered, PathStrokeType::butt);
    Path shadow;
    shadow.addEllipse(4.0f, 4.0f, 13.0f, 13.0f);
    g.setColour(Colour(0xffc8c8c8));
    g.strokePath(shadow, stroke);
    Path ring;
    ring.addEllipse(3.0f, 3.0f, 13.0f, 13.0f);
    g.setColour(colour);
    g.strokePath(ring, stroke);
    return picture;
}

void CursorImageComponent::setOnDesktop(bool onDesktop)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto& handles = windowHandles();
    if (onDesktop)
    {
        // A repeated call with true keeps the existing window and merely makes sure that both
        // handles are listed.
        if (getPeer() == nullptr)
        {
            // Unmanaged (override-redirect): no window manager places, decorates or focuses a
            // pointer, and it stays exactly where it is put.
            framework::addToDesktopWithStyle(*this, (int) framework::pointerToolWindowStyle
                                                        | ComponentPeer::windowIsTemporary
                                                        | ComponentPeer::windowIgnoresKeyPresses);
            if (auto* peer = getPeer())
            {
                m_scale = ::tavesk::getWindowScale(peer);
                applyShape();
            }
        }
        if (auto* peer = getPeer())
        {
            // Remembered so that removal can use the same value without asking a peer for it.
            m_listedHandle = peer->getNativeHandle();
            handles.addIfNotAlreadyThere(m_listedHandle);
        }
        // The name bubble is a window of its own beside the pointer's, and is left out as well.
        if (auto* peer = m_bubble->getPeer())
        {
            m_listedBubble = peer->getNativeHandle();
            handles.addIfNotAlreadyThere(m_listedBubble);
        }
        return;
    }

    // The list never holds null, so a window that was not listed removes nothing.
    handles.removeFirstMatchingValue(m_listedHandle);
    handles.removeFirstMatchingValue(m_listedBubble);
    m_listedHandle = m_listedBubble = nullptr;
    // Comes after the list is updated, so the list does not name a window that has just been
    // destroyed.
    if (isOnDesktop())
        removeFromDesktop();
}

void CursorImageComponent::applyShape()
{
    if (auto* peer = getPeer())
    {
        // The native shape is measured in physical pixels: a 23 x 30 component at factor 2 gets a
        // 46 x 60 shape.
        const auto scale = (float) peer->getPlatformScaleFactor();
        platform::setWindowShape(peer->getNativeHandle(),
                                 platform::shapeOfPicture(getImage(), roundToInt((float) getWidth() * scale),
                                                          roundToInt((float) getHeight() * scale)));
    }
}

void CursorImageComponent::applyPosition()
{
    if (m_area.getWidth() <= 0 || m_area.getHeight() <= 0)
        return;
    // An unchanged area causes no move, so the rest timer keeps running while the window is still
    // raised.
    if (getBounds() != m_area)
        setBounds(m_area);
    toFront(false);
}

void CursorImageComponent::visibilityChanged()
{
    BaseImageComponent::visibilityChanged();
    if (isVisible())
    {
        toFront(false);
        repaint();
    }
}

void CursorImageComponent::resized()
{
    BaseImageComponent::resized();
    const Point<int> size(getWidth(), getHeight());
    if (size == m_lastSize)
        return;
    m_lastSize = size;
    // Fractions are dropped: 46 x 60 at scale 1.5 is stored as 30 x 40.
    m_unscaledSize =
        m_scale == 1.0f ? size : Point<int>((int) ((float) size.x / m_scale), (int) ((float) size.y / m_scale));
    applyShape();
}

void CursorImageComponent::moved()
{
    BaseImageComponent::moved();
    const auto position = getPosition();
    if (position != m_lastPosition)
    {
        m_lastPosition = position;
        if (auto* peer = getPeer())
        {
            // A pointer that crosses onto a monitor of another scale keeps its unscaled size.
            const auto scale = ::tavesk::getWindowScale(peer);
            if (scale != m_scale)
            {
                // Must precede setSize(), whose resized() divides by m_scale. For 23 x 30 going
                // from scale 1 to 2, the window becomes 46 x 60 and divides back to 23 x 30; with
                // the old scale, 46 x 60 would be stored as unscaled.
                m_scale = scale;
                setSize((int) ((float) m_unscaledSize.x * scale), (int) ((float) m_unscaledSize.y * scale));
            }
        }
    }

    if (m_isMarkupDrawing != nullptr && m_isMarkupDrawing())
        toFront(false);

    stopTimer();
    if (m_bubble->isVisible())
        m_bubble->setVisible(false);
    startTimer(restBeforeNameMs);
}

void CursorImageComponent::timerCallback()
{
    // A JUCE timer repeats until stopped, so this makes it fire once per rest.
    stopTimer();
    auto* app = m_services;
    if (app == nullptr || app->getIntSetting("prompts", 0) == 0 || m_state != shown)
        return;
    m_bubble->showAt(this, AttributedString(m_name), nameShownMs, false, false);
}
} // namespace tavesk
