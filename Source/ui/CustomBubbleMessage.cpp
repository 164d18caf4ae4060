#include "ui/CustomBubbleMessage.h"

#include "core/OutsideText.h"
#include "core/ThreadCheck.h"
#include "framework/Monitors.h"
#include "platform/OverlayWindows.h"
#include "ui/NoticeFit.h"
#include "ui/ThemeRules.h"

namespace tavesk
{
CustomBubbleMessage::CustomBubbleMessage(bool ownWindow)
    : BubbleMessageComponent(ownWindow ? 0 : fadeOutMs), m_ownWindow(ownWindow)
{
    setVisible(false);
}

CustomBubbleMessage::~CustomBubbleMessage()
{
    // A holder's weak reference reads null before the framework's parts go.
    masterReference.clear();
}

float CustomBubbleMessage::displayScaleAt(Point<int> screenPoint)
{
    const auto& displays = Desktop::getInstance().getDisplays().displays;
    const Displays::Display* nearest = nullptr;
    for (const auto& display : displays)
    {
        if (display.totalArea.contains(screenPoint))
            return framework::getDisplayScale(display);
        if (nearest == nullptr
            || display.totalArea.getCentre().getDistanceSquaredFrom(screenPoint)
                   < nearest->totalArea.getCentre().getDistanceSquaredFrom(screenPoint))
            nearest = &display;
    }
    return nearest != nullptr ? framework::getDisplayScale(*nearest) : 1.0f;
}

void CustomBubbleMessage::setAllowedPlacement(int newPlacement)
{
    m_placement = newPlacement;
    BubbleComponent::setAllowedPlacement(newPlacement & (above | below | left | right));
}

void CustomBubbleMessage::showAt(Component* target, const AttributedString& text, int numMillisecondsBeforeRemoving,
                                 bool /*removeWhenMouseClicked: always*/, bool deleteSelfAfterUse)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    m_text = cutNotice(text.getText());
    if (target == nullptr || !target->isShowing())
        return;

    // Around the bubble's shape a desktop window shows its transparent pixels as black unless a
    // compositing manager blends them: without one, the bubble is drawn inside the target's window.
    if (!m_ownWindow && isOnDesktop() && !Desktop::canUseSemiTransparentWindows())
        if (auto* window = target->getTopLevelComponent(); window != nullptr && window != this)
        {
            removeFromDesktop();
            window->addChildComponent(this);
        }

    m_fontHeight = theme::clampFontHeight(14.0f * displayScaleAt(target->getScreenBounds().getCentre()));
    const Font font(m_fontHeight, Font::plain);
    AttributedString shown(text);
    if (const auto fitted = fittedText(*target, font); fitted != text.getText())
    {
        m_text = fitted;
        shown = AttributedString(fitted);
        if (text.getNumAttributes() > 0)
            shown.setColour(text.getAttribute(0).colour);
    }
    shown.setFont(font);

    // The framework lays the text out, places the bubble and starts its timer; the place is then
    // worked out again with the program's arrow and placement rules.
    Component::SafePointer<Component> safeTarget(target);
    BubbleMessageComponent::showAt(target, shown, numMillisecondsBeforeRemoving, true, deleteSelfAfterUse);
    if (safeTarget != nullptr)
        placeAgainst(*safeTarget);
    if (m_ownWindow)
        cutToOutline();
}

String CustomBubbleMessage::fittedText(Component& target, const Font& font) const
{
    // The room the bubble has: the target when kept within it, else the window it is drawn in,
    // else the screen the target is on.
    int room = target.getHeight();
    if ((m_placement & keptWithinTarget) == 0)
    {
        if (auto* parent = getParentComponent())
            room = parent->getHeight();
        else if (auto* display =
                     Desktop::getInstance().getDisplays().getDisplayForPoint(target.getScreenBounds().getCentre()))
            room = display->userArea.getHeight();
    }
    // Less the bubble's padding (14) and its arrow and gaps on both sides; the framework balances
    // the lines over widths down to half of its 256 pixels, so the fit assumes the narrowest.
    const auto arrow = jmax(0.0f, m_arrowSize);
    const auto textRoom = (float) room - 14.0f - 4.0f * arrow - 10.0f;
    return fitToHeight(m_text, font, 128.0f, textRoom);
}

void CustomBubbleMessage::cutToOutline()
{
    auto* peer = getPeer();
    if (peer == nullptr || Desktop::canUseSemiTransparentWindows())
        return;
    const auto scale = (float) peer->getPlatformScaleFactor();
    platform::setWindowShape(peer->getNativeHandle(),
                             platform::shapeOfPicture(createComponentSnapshot(getLocalBounds(), false),
                                                      roundToInt((float) getWidth() * scale),
                                                      roundToInt((float) getHeight() * scale)));
}

namespace
{
// Whether the framework put the bubble above or below the target rather than beside it: it sets
// the bubble's middle level with the target's along the side it chose.
bool isAboveOrBelow(Rectangle<int> bubble, Rectangle<int> target)
{
    return bubble.getCentreY() < target.getY() || bubble.getCentreY() > target.getBottom();
}
} // namespace

void CustomBubbleMessage::placeAgainst(Component& target)
{
    auto* parent = getParentComponent();
    const auto area = parent != nullptr ? parent->getLocalArea(&target, target.getLocalBounds())
                                        : target.getScreenBounds().transformedBy(getTransform().inverted());

    const auto arrow = theme::truncated(jmax(0.0f, m_arrowSize));
    const auto margin = arrow + 5;
    setPosition(area, margin, arrow);
    if ((m_placement & keptWithinTarget) != 0)
    {
        keepWithin(area.reduced(margin), area, area, margin);
        return;
    }
    if (parent == nullptr)
    {
        keepWithin(getBounds().reduced(margin), getBounds(), area, margin);
        return;
    }

    // Drawn inside a window, the bubble lies wholly inside it. Where the window has no room for it
    // on an allowed side of the target, it takes the side with the most room instead of covering
    // the target.
    const auto room = parent->getLocalBounds();
    const auto placed = getBounds();
    const bool fitsAcross = isAboveOrBelow(placed, area)
                                ? placed.getY() >= room.getY() && placed.getBottom() <= room.getBottom()
                                : placed.getX() >= room.getX() && placed.getRight() <= room.getRight();
    if (!fitsAcross)
    {
        BubbleComponent::setAllowedPlacement(above | below | left | right);
        setPosition(area, margin, arrow);
        BubbleComponent::setAllowedPlacement(m_placement & (above | below | left | right));
    }
    keepWithin(room, room, area, margin);
}

void CustomBubbleMessage::keepWithin(Rectangle<int> bodyRoom, Rectangle<int> room, Rectangle<int> target, int margin)
{
    // The framework puts the arrow's tip on the middle of the target's side that faces the bubble.
    const auto placed = getBounds();
    const bool vertical = isAboveOrBelow(placed, target);
    Point<int> tip;
    if (vertical)
        tip = { target.getCentreX(), placed.getCentreY() < target.getY() ? target.getY() : target.getBottom() };
    else
        tip = { placed.getCentreX() < target.getX() ? target.getX() : target.getRight(), target.getCentreY() };

    // The body is moved into its room; the margin around it, which holds the arrow and the shadow,
    // is cut where it would leave the window.
    const auto body = placed.reduced(margin).constrainedWithin(bodyRoom);
    setBounds(body.expanded(margin).getIntersection(room));
    m_body = body - getPosition();
    m_tip = tip - getPosition();

    // The theme draws the arrow only where its base clears the body's rounded corners: a bubble
    // moved along the side points at the part of the target nearest its middle that allows one.
    const auto clear =
        7 + (int) std::ceil(jmin(15.0f, (float) m_body.getWidth() * 0.2f, (float) m_body.getHeight() * 0.2f));
    const auto along = [clear](int value, int bodyStart, int bodyEnd, int targetStart, int targetEnd)
    {
        const auto low = jmax(bodyStart + clear, targetStart);
        const auto high = jmin(bodyEnd - clear, targetEnd - 1);
        return low <= high ? jlimit(low, high, value) : value;
    };
    const auto local = target - getPosition();
    if (vertical)
        m_tip.x = along(m_tip.x, m_body.getX(), m_body.getRight(), local.getX(), local.getRight());
    else
        m_tip.y = along(m_tip.y, m_body.getY(), m_body.getBottom(), local.getY(), local.getBottom());
    m_placed = true;
    repaint();
}

void CustomBubbleMessage::paint(Graphics& g)
{
    if (!m_placed)
    {
        BubbleComponent::paint(g);
        return;
    }
    getLookAndFeel().drawBubble(g, *this, m_tip.toFloat(), m_body.toFloat());
    g.reduceClipRegion(m_body);
    g.setOrigin(m_body.getPosition());
    paintContent(g, m_body.getWidth(), m_body.getHeight());
}
} // namespace tavesk
