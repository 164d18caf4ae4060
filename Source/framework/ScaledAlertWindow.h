#pragma once

#include "framework/ComponentHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <map>

namespace tavesk::framework
{
/** The framework's alert window laid out and drawn at its window's scale s (getWindowScale of its
    peer, 1.0 without one): its fonts, gaps, rows and labels grow with s, as the rest of the
    program's windows do, where the framework's own layout is in fixed pixels.

    The framework lays the alert out again whenever something is added to it; this one follows
    with its own layout before it is shown, and soon after any later change. Labels of text
    editors and combo boxes are drawn only for those added through this class. An orientation
    change fits the alert into the user area of its display again. Message thread only. */
class ScaledAlertWindow : public AlertWindow, public ComponentHooks, private AsyncUpdater
{
public:
    ScaledAlertWindow(const String& title, const String& message, MessageBoxIconType iconType,
                      Component* associatedComponent = nullptr);
    ~ScaledAlertWindow() override;

    void setMessage(const String& message);
    void addTextEditor(const String& name, const String& initialContents, const String& onScreenLabel = {},
                       bool isPasswordBox = false);
    void addComboBox(const String& name, const StringArray& items, const String& onScreenLabel = {});

    /** Works out the alert's size and places its text, buttons and components at the scale of its
        window; with onlyIncreaseSize it grows but never shrinks. */
    void updateLayout(bool onlyIncreaseSize);

    /** The alert's window scale. */
    float getScale() const;

    /** The area the text is drawn in, in the alert's own pixels, and the title and message laid
        out as they are drawn. */
    Rectangle<int> getTextArea() const noexcept { return m_textArea; }
    const TextLayout& getTextLayout() const noexcept { return m_textLayout; }

    void orientationChanged() override;

protected:
    void paint(Graphics&) override;
    void lookAndFeelChanged() override;
    void childrenChanged() override;
    void visibilityChanged() override;

private:
    struct Parts;
    Parts findParts() const;
    void handleAsyncUpdate() override;

    String m_message;
    Component::SafePointer<Component> m_associated;
    TextLayout m_textLayout;
    Rectangle<int> m_textArea;
    std::map<const Component*, String> m_labels;
    bool m_constructed = false;
    bool m_layingOut = false;

    JUCE_DECLARE_NON_COPYABLE(ScaledAlertWindow)
};
} // namespace tavesk::framework
