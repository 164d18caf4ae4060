/*
 * Lays out and paints an alert at its window's scale in place of the framework's own layout.
 * Changes go to the base class first and then to updateLayout, so that this layout is the one that
 * stands. It sorts the children with findParts, measures the text, settles the size and then
 * places buttons and rows; paint draws the text layout it leaves behind and adds the labels.
 * Children added by other routes arrive through childrenChanged, which queues a layout for later.
 */
#include "framework/ScaledAlertWindow.h"

#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"

#include <cmath>

namespace tavesk::framework
{
namespace
{
Font scaledFont(const Font& font, float scale)
{
    return font.withHeight(font.getHeight() * scale);
}

// The framework's text blocks are read-only, multi-line editors.
bool isTextBlock(const Component* component)
{
    auto* editor = dynamic_cast<const TextEditor*>(component);
    return editor != nullptr && editor->isReadOnly() && editor->isMultiLine();
}

int preferredTextBlockWidth(const TextEditor& block)
{
    const auto font = block.getFont();
    return 2 * (int) std::sqrt(font.getHeight() * (float) font.getStringWidth(block.getText()));
}

void layOutTextBlock(TextEditor& block, int width)
{
    AttributedString text;
    text.setJustification(Justification::topLeft);
    text.append(block.getText(), block.getFont());
    TextLayout layout;
    layout.createLayoutWithBalancedLineLengths(text, (float) width - 8.0f);
    // One spare line is added below the text, and the height is capped at the width.
    block.setSize(width, jmin(width, (int) (layout.getHeight() + block.getFont().getHeight())));
}
} // namespace

// The alert's children as the framework keeps them: its buttons, and its other components in the
// order they were added (its message label aside).
struct ScaledAlertWindow::Parts
{
    Array<TextButton*> buttons;
    // Custom components are in this list as well as in their own, so that rows are placed in one
    // pass.
    Array<Component*> components;
    Array<Component*> customComponents;
    int rows = 0; // text editors, combo boxes and progress bars
};

ScaledAlertWindow::ScaledAlertWindow(const String& title, const String& message, MessageBoxIconType iconType,
                                     Component* associatedComponent)
    : AlertWindow(title, message, iconType, associatedComponent),
      m_message(message.substring(0, 2048)),
      m_associated(associatedComponent)
{
    m_constructed = true;
    updateLayout(false);
}

ScaledAlertWindow::~ScaledAlertWindow()
{
    cancelPendingUpdate();
}

void ScaledAlertWindow::setMessage(const String& message)
{
    // Cut as in the constructor, so a change beyond the first 2048 characters counts as none.
    const auto newMessage = message.substring(0, 2048);
    if (newMessage == m_message)
        return;
    m_message = newMessage;
    AlertWindow::setMessage(message);
    updateLayout(true);
    repaint();
}

void ScaledAlertWindow::addTextEditor(const String& name, const String& initialContents, const String& onScreenLabel,
                                      bool isPasswordBox)
{
    // Adding the child queues a layout through childrenChanged; the updateLayout below cancels it
    // and runs at once, with the label already known.
    AlertWindow::addTextEditor(name, initialContents, onScreenLabel, isPasswordBox);
    if (auto* editor = getTextEditor(name))
        m_labels[editor] = onScreenLabel;
    updateLayout(false);
}

void ScaledAlertWindow::addComboBox(const String& name, const StringArray& items, const String& onScreenLabel)
{
    AlertWindow::addComboBox(name, items, onScreenLabel);
    if (auto* box = getComboBoxComponent(name))
        m_labels[box] = onScreenLabel;
    updateLayout(false);
}

float ScaledAlertWindow::getScale() const
{
    return getWindowScale(getPeer());
}

ScaledAlertWindow::Parts ScaledAlertWindow::findParts() const
{
    Parts parts;
    for (int i = 0; i < getNumCustomComponents(); ++i)
        parts.customComponents.add(getCustomComponent(i));

    for (auto* child : getChildren())
    {
        // Tested before the button and label types, so that a custom component of such a type
        // still gets a row of its own.
        if (parts.customComponents.contains(child))
            parts.components.add(child);
        else if (auto* button = dynamic_cast<TextButton*>(child))
            parts.buttons.add(button);
        else if (dynamic_cast<Label*>(child) != nullptr)
            continue;
        else
        {
            parts.components.add(child);
            if (!isTextBlock(child))
                ++parts.rows;
        }
    }
    return parts;
}

void ScaledAlertWindow::updateLayout(bool onlyIncreaseSize)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // The second flag also keeps childrenChanged from queueing another pass for changes this one
    // makes to the children.
    if (!m_constructed || m_layingOut)
        return;
    const ScopedValueSetter<bool> layingOut(m_layingOut, true);
    cancelPendingUpdate();

    const auto s = getScale();
    const auto parts = findParts();
    auto& lf = getLookAndFeel();
    const auto messageFont = scaledFont(lf.getAlertWindowMessageFont(), s);
    const auto parentWidth = (int) ((float) getParentWidth() * 0.7f);

    const int titleHeight = (int) (24.0f * s);
    const int iconWidth = 80;
    const int edgeGap = (int) (10.0f * s);
    const int labelHeight = (int) (18.0f * s);

    const auto widest = jmax(roundToInt(messageFont.getStringWidthFloat(m_message)),
                             roundToInt(messageFont.getStringWidthFloat(getName())));
    // A trial width for breaking the lines: at scale 1, a text 900 wide in a font 16 high gives 2
    // * 120 + 300 = 540.
    auto w = jmin(parentWidth, 2 * (int) std::sqrt(messageFont.getHeight() * (float) widest) + (int) (300.0f * s));

    AttributedString text;
    text.append(getName(), scaledFont(lf.getAlertWindowTitleFont(), s));
    if (m_message.isNotEmpty())
        text.append("\n\n" + m_message, messageFont);
    text.setColour(findColour(textColourId));

    int iconSpace = 0;
    text.setJustification(getAlertType() == MessageBoxIconType::NoIcon ? Justification::centredTop
                                                                       : Justification::topLeft);
    m_textLayout.createLayoutWithBalancedLineLengths(text, (float) w);
    if (getAlertType() != MessageBoxIconType::NoIcon)
        iconSpace = iconWidth;

    // The width the broken lines really take now counts: at scale 1, 400 of text with an icon
    // needs 400 + 80 + 40 = 520.
    w = jmax((int) (350.0f * s), (int) m_textLayout.getWidth() + iconSpace + edgeGap * 4);
    w = jmin(w, parentWidth);

    // Rows start at this height, so the sum below and the placement further down must use the same
    // gaps.
    const int textBottom = 16 + titleHeight + (int) m_textLayout.getHeight();
    int h = textBottom;

    int buttonRowWidth = (int) (40.0f * s);
    for (auto* button : parts.buttons)
        buttonRowWidth += 16 + button->getWidth();
    w = jmax(buttonRowWidth, w);

    // At scale 1 the 50 are 18 for the label, 22 for the field and 10 for the gap; a row without a
    // label leaves its 18 unused.
    h += (int) (50.0f * (float) parts.rows * s);
    if (!parts.buttons.isEmpty())
        h += 20 + parts.buttons.getFirst()->getHeight();

    for (auto* component : parts.customComponents)
    {
        // Makes the component 80 percent of the alert: 240 wide asks for 300. Its width must be
        // read before setSize changes it.
        w = jmax(w, (component->getWidth() * 100) / 80);
        // Its parent is this alert (without one, the user area of the display it is on).
        component->setSize((int) (0.8f * (float) component->getParentWidth()), component->getHeight());
        h += (int) ((float) component->getHeight() + 10.0f * s);
        if (component->getName().isNotEmpty())
            h += labelHeight;
    }

    // The blocks only widen the alert here; their heights depend on the final width, so they are
    // laid out after it is capped.
    for (auto* component : parts.components)
        if (isTextBlock(component))
            w = jmax(w, preferredTextBlockWidth(*static_cast<TextEditor*>(component)));

    w = jmin(w, parentWidth);

    for (auto* component : parts.components)
        if (isTextBlock(component))
        {
            layOutTextBlock(*static_cast<TextEditor*>(component), (int) ((float) w * 0.8f));
            h += (int) ((float) component->getHeight() + 10.0f * s);
        }

    h = jmin(getParentHeight() - 50, h);
    if (onlyIncreaseSize)
    {
        // After a message change the alert may grow but does not shrink.
        w = jmax(w, getWidth());
        h = jmax(h, getHeight());
    }

    // Once visible, the alert is resized about its own centre, so it does not jump back to the
    // associated component.
    if (!isVisible())
        centreAroundComponent(m_associated.getComponent(), w, h);
    else
        setBounds(getBounds().withSizeKeepingCentre(w, h));

    m_textArea.setBounds(edgeGap, edgeGap, w - edgeGap * 2, h - edgeGap);

    const int spacer = (int) (16.0f * s);
    // Starts at minus one gap, as the loop adds one too many: two buttons of 80 with gaps of 16
    // give 176, and start at 112 in a width of 400.
    int totalWidth = -spacer;
    for (auto* button : parts.buttons)
        totalWidth += button->getWidth() + spacer;

    auto x = (w - totalWidth) / 2;
    for (auto* button : parts.buttons)
    {
        // The bottom edges sit at 95 percent of the height just set: in 200, a button 28 high
        // starts at 162.
        button->setTopLeftPosition(x, proportionOfHeight(0.95f) - button->getHeight());
        x += button->getWidth() + spacer;
        button->toFront(false);
    }

    auto y = textBottom;
    for (auto* component : parts.components)
    {
        auto rowHeight = (int) (22.0f * s);
        const auto label = m_labels.find(component);
        if (label != m_labels.end() && label->second.isNotEmpty())
            y += labelHeight;

        if (parts.customComponents.contains(component))
        {
            if (component->getName().isNotEmpty())
                y += labelHeight;
            component->setTopLeftPosition(proportionOfWidth(0.1f), y);
            rowHeight = component->getHeight();
        }
        else if (isTextBlock(component))
        {
            component->setTopLeftPosition((getWidth() - component->getWidth()) / 2, y);
            rowHeight = component->getHeight();
        }
        else
            component->setBounds(proportionOfWidth(0.1f), y, proportionOfWidth(0.8f), rowHeight);

        y += (int) ((float) rowHeight + 10.0f * s);
    }
    repaint();
}

void ScaledAlertWindow::paint(Graphics& g)
{
    auto& lf = getLookAndFeel();
    lf.drawAlertBox(g, *this, m_textArea, m_textLayout);

    const auto s = getScale();
    g.setColour(findColour(textColourId));
    g.setFont(scaledFont(lf.getAlertWindowFont(), s));

    const auto drawLabel = [&g, s](const String& label, const Component& component)
    {
        // The label fills 14 of the 18 units that the layout left above the component, both times
        // the scale.
        g.drawFittedText(label, component.getX(), (int) ((float) component.getY() - 14.0f * s), component.getWidth(),
                         (int) (14.0f * s), Justification::centredLeft, 1, 0.7f);
    };
    // The child lookup compares pointers without following them, so the entry of a component that
    // is no longer a child is skipped before it is used.
    for (const auto& [component, label] : m_labels)
        if (label.isNotEmpty() && getIndexOfChildComponent(component) >= 0)
            drawLabel(label, *component);
    for (int i = 0; i < getNumCustomComponents(); ++i)
        drawLabel(getCustomComponent(i)->getName(), *getCustomComponent(i));
}

void ScaledAlertWindow::lookAndFeelChanged()
{
    AlertWindow::lookAndFeelChanged();
    updateLayout(false);
}

void ScaledAlertWindow::childrenChanged()
{
    AlertWindow::childrenChanged();
    // Something was added or taken away past this class: the framework has laid the alert out
    // its own way, so it is laid out again here.
    if (m_constructed && !m_layingOut)
        triggerAsyncUpdate();
}

void ScaledAlertWindow::visibilityChanged()
{
    AlertWindow::visibilityChanged();
    // The scale or the parent's size may have changed while the alert was hidden.
    if (isVisible())
        updateLayout(false);
}

void ScaledAlertWindow::handleAsyncUpdate()
{
    updateLayout(false);
}

void ScaledAlertWindow::orientationChanged()
{
    const auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(getScreenBounds().getCentre());
    if (display != nullptr)
    {
        const auto area = display->userArea;
        // The size is limited first, so that the position's upper limit cannot fall below its
        // lower one. In an area 1080 wide from 0, an alert 400 wide at x 1500 moves to 680.
        const auto width = jmin(getWidth(), area.getWidth()), height = jmin(getHeight(), area.getHeight());
        setBounds(jlimit(area.getX(), area.getRight() - width, getX()),
                  jlimit(area.getY(), area.getBottom() - height, getY()), width, height);
    }
    updateLayout(false);
}
} // namespace tavesk::framework
