#include "ui/CustomBubbleMessage.h"

#include "core/OutsideText.h"
#include "core/ThreadCheck.h"
#include "framework/Monitors.h"
#include "platform/OverlayWindows.h"
#include "ui/NoticeFit.h"
#include "ui/ThemeRules.h"

namespace juce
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

void CustomBubbleMessage::placeAgainst(Component& target)
{
    Rectangle<int> area;
    if (auto* parent = getParentComponent())
        area = parent->getLocalArea(&target, target.getLocalBounds());
    else
        area = target.getScreenBounds().transformedBy(getTransform().inverted());

    const auto arrow = theme::truncated(jmax(0.0f, m_arrowSize));
    setPosition(area, arrow + 5, arrow);
    if ((m_placement & keptWithinTarget) != 0)
        setBounds(getBounds().constrainedWithin(area));
}
} // namespace juce
