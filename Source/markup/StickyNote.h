#pragma once

#include "framework/ComponentHooks.h"
#include "framework/SelectionLabel.h"
#include "framework/SelectionTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
class AppServices;

class CustomBubbleMessage;

/** One sticky note of a session: a small square window kept above the others, with a title bar
    that a double click makes editable, a text area and a close button, in the configured public
    or private colour. Its component ID is the note's uuid, set by the controller that owns it.

    The note only shows, edits and reports: every change the user makes (an edit of the title or
    the text, a release of the left button over the frame or title after a drag or click, the close
    button) posts NOTECHANGED (147) with a heap String holding the uuid to the listener, which
    reads the note back through the getters. setTitle and setContent never post. The close button
    only hides the note; the owner deletes it.

    A private note's native window is listed in getPrivateWindowHandles() while it has one, so that
    pictures this client shares can leave it out. Message thread only. */
class StickyNote : public TopLevelWindow,
                   public Button::Listener,
                   public Label::Listener,
                   public TextEditor::Listener,
                   public framework::ComponentHooks
{
public:
    static constexpr int noteChangedMessage = 147;
    // The note's side at window scale 1.
    static constexpr int unscaledSide = 320;
    static constexpr int hintMs = 3000;

    /** The window is on the desktop, visible and above the others when this returns; the listener
        (not owned) must outlive the note or be cleared by deleting the note first. The services
        (not owned, may be null) give the main window and the "prompts" switch. */
    StickyNote(const String& name, bool isPrivate, MessageListener* listener, AppServices* services);
    ~StickyNote() override;

    void setTitle(const String& title);
    String getTitle() const;
    /** Replaces the text without a notification. While the user is typing in the note, the caret
        keeps its place (as far as the new text reaches). */
    void setContent(const String& text);
    String getContent() const;
    /** Remembers the window's current screen position as the origin of the next drag. */
    void storePosition();

    bool isPrivate() const noexcept { return m_isPrivate; }
    Label& getTitleLabel() noexcept { return m_titleLabel; }
    TextEditor& getEditor() noexcept { return m_editor; }
    Button& getCloseButton() noexcept { return *m_closeButton; }
    /** The "Double-click to change" hint while it is shown; null once it has gone. */
    CustomBubbleMessage* getHintBubble() const noexcept;

    /** The note's colour from the configuration: "PRIVATESTICKY" or "PUBLICSTICKY". */
    static Colour noteColour(bool isPrivate);

    /** The native windows of the private notes that have one, for screen captures to leave out. */
    static Array<void*> getPrivateWindowHandles();

    void mouseDrag(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void paint(Graphics& g) override;
    void resized() override;
    void orientationChanged() override;
    void keyboardWillShow() override;
    void keyboardDidShow(const Rectangle<int>& keyboardArea) override;
    void keyboardHidden() override;
    /** The window's style without a task bar entry, whenever the window is made again. */
    int getDesktopWindowStyleFlags() const override;

    void buttonClicked(Button* button) override;
    void labelTextChanged(Label* label) override;
    void textEditorTextChanged(TextEditor& editor) override;

    /** The close button: the shape over a fill in its DrawableButton::backgroundColourId. */
    class CloseButton : public ShapeButton
    {
    public:
        CloseButton();
        void paintButton(Graphics& g, bool highlighted, bool down) override;
    };

private:
    void postChanged();
    static bool isLandscape();

    framework::SelectionLabel m_titleLabel;
    framework::SelectionTextEditor m_editor;
    Point<int> m_dragOrigin;
    Rectangle<int> m_keyboardBounds;
    const bool m_isPrivate;
    bool m_landscape = false;
    MessageListener* const m_listener;
    AppServices* const m_services;
    std::unique_ptr<CloseButton> m_closeButton;
    Component::SafePointer<Component> m_hintBubble;

    JUCE_DECLARE_NON_COPYABLE(StickyNote)
};
} // namespace tavesk
