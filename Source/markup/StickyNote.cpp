/*
 * Draws and runs one note window: a coloured square with a one-pixel frame, holding a title label,
 * a close button and a text editor. What the user does arrives through the label, button, editor
 * and mouse callbacks and ends in postChanged, which sends the listener the component ID and none
 * of the content. The setters change the same widgets with notifications off, so they do not reach
 * those callbacks. resized forces the square size and lays out the children, and a static list of
 * private notes supplies the window handles for captures.
 */
#include "markup/StickyNote.h"

#include "core/AppServices.h"
#include "core/Configuration.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "framework/WindowStyle.h"
#include "ui/CustomBubbleMessage.h"

namespace tavesk
{
namespace
{
constexpr uint32 frameColour = 0xffd3d3d3;

// Every private note alive, whether or not it has a native window at the moment: the window is
// read when a capture asks, so a window the framework made again is never missed.
Array<StickyNote*>& privateNotes()
{
    // Made on first use. The pointers are not owned: the constructor adds a private note and the
    // destructor takes it out.
    static Array<StickyNote*> notes;
    return notes;
}

// The application's main window; null while there is none.
const Component* applicationMainWindow(AppServices* services)
{
    return services != nullptr ? services->getMainWindow() : nullptr;
}

// The smallest box around the user areas of the displays together, empty when there is no display.
// Two 1080x1920 areas side by side give 2160x1920, which isLandscape counts as landscape.
Rectangle<int> userAreaBox()
{
    Rectangle<int> box;
    for (const auto& display : Desktop::getInstance().getDisplays().displays)
        box = box.isEmpty() ? display.userArea : box.getUnion(display.userArea);
    return box;
}
} // namespace

StickyNote::CloseButton::CloseButton()
    : ShapeButton("close", Colour(0xffd3d3d3), Colour(0xffffffff), Colour(0xff8b0000))
{
}

void StickyNote::CloseButton::paintButton(Graphics& g, bool highlighted, bool down)
{
    // ShapeButton draws the cross alone, so the background has to be filled before it.
    g.fillAll(findColour(DrawableButton::backgroundColourId));
    ShapeButton::paintButton(g, highlighted, down);
}

// Reads the configuration on each call, so paint follows a changed colour, while the children keep
// the one the constructor gave them.
Colour StickyNote::noteColour(bool isPrivate)
{
    return currentConfiguration()->getColour(isPrivate ? "PRIVATESTICKY" : "PUBLICSTICKY");
}

bool StickyNote::isLandscape()
{
    const auto box = userAreaBox();
    return box.getWidth() > box.getHeight();
}

StickyNote::StickyNote(const String& name, bool isPrivate, MessageListener* listener, AppServices* services)
    : TopLevelWindow("StickyNote", false),
      m_isPrivate(isPrivate),
      m_listener(listener),
      m_services(services),
      m_closeButton(std::make_unique<CloseButton>())
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (m_isPrivate)
        privateNotes().add(this);
    // Inside the constructor body this virtual call already reaches StickyNote's override, so the
    // window starts without a task bar entry.
    framework::addToDesktopWithStyle(*this, getDesktopWindowStyleFlags() | framework::topmostWindowStyle);
    // Done once the window exists, so that the framework passes the name on as the native window's
    // title.
    setName(name);

    const auto colour = noteColour(m_isPrivate);
    const float u = getWindowScaling(nullptr, applicationMainWindow(m_services));
    const auto side = (float) unscaledSide;

    m_titleLabel.setName("Label");
    m_titleLabel.setColour(Label::backgroundColourId, colour);
    m_titleLabel.setJustificationType(Justification::centred);
    m_titleLabel.setText(name, dontSendNotification);
    m_titleLabel.setTooltip(m_isPrivate ? "Private Note" : "Public Note");
    // A double click edits the title; leaving the field without return drops the edit.
    m_titleLabel.setEditable(false, true, true);
    // With u at 32 the title is 287 by 31 and the close button below is 23 square at x 293.
    // resized repeats the layout with the note's real size.
    m_titleLabel.setBounds(1, 1, (int) (side - u - 1.0f), (int) (u - 1.0f));
    // Mouse events on the title also reach mouseDrag and mouseUp here, which makes the title a
    // drag handle.
    m_titleLabel.addMouseListener(this, false);
    m_titleLabel.addListener(this);

    Path cross;
    cross.addLineSegment({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.15f);
    cross.addLineSegment({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.15f);
    // The first true resizes the button to this one-unit cross, so setBounds must come after it.
    m_closeButton->setShape(cross, true, false, false);
    m_closeButton->setColour(DrawableButton::backgroundColourId, colour);
    m_closeButton->setBounds((int) (side - u + 4.0f + 1.0f), 5, (int) (u - 8.0f - 1.0f), (int) (u - 8.0f - 1.0f));
    m_closeButton->addListener(this);

    m_editor.setName("TextEditor");
    m_editor.setColour(TextEditor::backgroundColourId, colour);
    m_editor.setScrollbarsShown(false);
    m_editor.setMultiLine(true, true);
    m_editor.setReturnKeyStartsNewLine(true);
    m_editor.setBounds(1, (int) u, unscaledSide - 2, (int) (side - u - 1.0f));
    m_editor.addListener(this);

    addAndMakeVisible(m_titleLabel);
    addAndMakeVisible(*m_closeButton);
    addAndMakeVisible(m_editor);
    setVisible(true);

    // The starting value that orientationChanged compares with.
    m_landscape = isLandscape();

    // Without services the setting cannot be read, and the hint shows as it does for the default
    // of 1.
    if (m_services == nullptr || m_services->getIntSetting("prompts", 1) != 0)
    {
        auto* bubble = new CustomBubbleMessage();
        bubble->setName("CustomBubbleMessage");
        // A parent component does not own its children. The pointer turns null when the bubble is
        // deleted, so the destructor deletes only one that still exists.
        m_hintBubble = bubble;
        addChildComponent(bubble);
        bubble->showAt(&m_titleLabel, AttributedString("Double-click to change"), hintMs, false, true);
    }
}

StickyNote::~StickyNote()
{
    // Leaves the list first, so that no capture asks a half-destroyed note for its window. For a
    // public note this finds nothing.
    privateNotes().removeAllInstancesOf(this);
    if (auto* bubble = getHintBubble())
        delete bubble;
    m_closeButton.reset();
}

CustomBubbleMessage* StickyNote::getHintBubble() const noexcept
{
    return dynamic_cast<CustomBubbleMessage*>(m_hintBubble.getComponent());
}

Array<void*> StickyNote::getPrivateWindowHandles()
{
    // A note hidden by its close button keeps its native window and so stays listed; a note
    // without a peer is passed over.
    Array<void*> handles;
    for (auto* note : privateNotes())
        if (auto* peer = note->getPeer())
            handles.addIfNotAlreadyThere(peer->getNativeHandle());
    return handles;
}

void StickyNote::setTitle(const String& title)
{
    setName(title);
    m_titleLabel.setText(title, dontSendNotification);
}

String StickyNote::getTitle() const
{
    return m_titleLabel.getText();
}

void StickyNote::setContent(const String& text)
{
    if (text == m_editor.getText())
        return;
    // Set without a notification, so that a change from the session is not sent back to it.
    const bool editing = m_editor.hasKeyboardFocus(true);
    // Read before setText, which may move the caret. With the caret at 12 and a new text of 5
    // characters it ends at 5.
    const int caret = m_editor.getCaretPosition();
    m_editor.setText(text, false);
    if (editing)
        m_editor.setCaretPosition(jmin(caret, text.length()));
}

String StickyNote::getContent() const
{
    return m_editor.getText();
}

// mouseDrag adds the mouse's movement to this point, so StickyNotes::create calls this once the
// note is placed, and mouseUp when a drag ends.
void StickyNote::storePosition()
{
    m_dragOrigin = getScreenPosition();
}

// The message is handled later, so the listener reads the note as it is by then, not as it was at
// this change. Without a listener nothing is posted.
void StickyNote::postChanged()
{
    if (m_listener != nullptr)
        m_listener->postMessage(new VQMessage(noteChangedMessage, 0, 0, std::make_unique<String>(getComponentID())));
}

void StickyNote::mouseDrag(const MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown())
        return;
    // Measured from the mouse-down point, not the last event, so the origin must stay fixed during
    // a drag. From origin (100, 200), a press at (150, 210) and a pointer now at (180, 250) put
    // the note at (130, 240). Screen positions give the same result whether the title or the frame
    // is dragged.
    const auto moved = event.getScreenPosition() - event.getMouseDownScreenPosition();
    setBounds(m_dragOrigin.x + moved.x, m_dragOrigin.y + moved.y, getWidth(), getHeight());
}

void StickyNote::mouseUp(const MouseEvent& event)
{
    // On release, mods still holds the button that was just let go.
    if (!event.mods.isLeftButtonDown())
        return;
    storePosition();
    postChanged();
}

void StickyNote::paint(Graphics& g)
{
    // The whole note is filled first and the inside covered again one pixel in, which leaves the
    // frame.
    g.fillAll(Colour(frameColour));
    g.setColour(noteColour(m_isPrivate));
    g.fillRect(1, 1, getWidth() - 2, getHeight() - 2);
}

void StickyNote::resized()
{
    // The note stays square at its monitor's scale, whatever size it is given.
    const float s = getWindowScale(getPeer());
    // At scale 1.5 the side is 480. The setBounds below calls resized again with the right size
    // and that call does the layout, so this one returns.
    const int side = (int) ((float) unscaledSide * s);
    if (getWidth() != side || getHeight() != side)
    {
        setBounds(getX(), getY(), side, side);
        return;
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    const float u = getWindowScaling(this, applicationMainWindow(m_services));
    m_titleLabel.setBounds(1, 1, (int) (w - u - 1.0f), (int) (u - 1.0f));
    m_closeButton->setBounds((int) (w - u - 1.0f + 4.0f), 3, (int) (u - 9.0f), (int) (u - 9.0f));
    m_editor.setBounds(1, (int) u, getWidth() - 2, (int) (h - u - 1.0f));
    // Applied to the existing text as well, so that it matches the title's font after a change of
    // size.
    m_editor.applyFontToAllText(getLookAndFeel().getLabelFont(m_titleLabel));
}

void StickyNote::orientationChanged()
{
    const bool landscape = isLandscape();
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    const auto* main = applicationMainWindow(m_services);
    // The main window decides which display the note moves to, so notes follow it; without one the
    // note's own centre decides.
    const auto centre = main != nullptr ? main->getScreenBounds().getCentre() : getScreenBounds().getCentre();
    if (const auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint(centre))
        setBounds(getBounds().constrainedWithin(display->userArea));
}

// Both later keyboard steps start from these bounds, so this has to run before them.
void StickyNote::keyboardWillShow()
{
    m_keyboardBounds = getScreenBounds();
}

// Works from the stored bounds rather than the current ones, so repeated calls do not add up to a
// drift.
void StickyNote::keyboardDidShow(const Rectangle<int>&)
{
    const auto* main = applicationMainWindow(m_services);
    setBounds(main != nullptr ? m_keyboardBounds.constrainedWithin(main->getScreenBounds()) : m_keyboardBounds);
}

void StickyNote::keyboardHidden()
{
    setBounds(m_keyboardBounds);
}

int StickyNote::getDesktopWindowStyleFlags() const
{
    return TopLevelWindow::getDesktopWindowStyleFlags() & ~ComponentPeer::windowAppearsOnTaskbar;
}

void StickyNote::buttonClicked(Button* button)
{
    if (button != m_closeButton.get())
        return;
    // Hidden first, so the listener reads the note as closed.
    setVisible(false);
    postChanged();
}

void StickyNote::labelTextChanged(Label*)
{
    // Keeps the component's name equal to the title, as setTitle does.
    setName(m_titleLabel.getText());
    postChanged();
}

void StickyNote::textEditorTextChanged(TextEditor&)
{
    postChanged();
}
} // namespace tavesk
