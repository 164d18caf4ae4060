#pragma once

#include "framework/ComponentHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
/** The base of the program's windows: a document window drawn in the program's theme, placed on a
    display's user area, with a progress window it can show over itself. */
class BaseWindow : public DocumentWindow, public framework::ComponentHooks
{
public:
    /** requiredButtons are the document window's button flags; saved bounds under the window's
        name replace initialBounds while the setting "positions" is on. */
    BaseWindow(const String& title, Colour background, int requiredButtons, Rectangle<int> initialBounds,
               int extraButtonsMask);
    ~BaseWindow() override;

    /** The window draws its own title bar, but the window manager's close request (Alt+F4, a
        taskbar's close) must still reach closeButtonPressed. */
    int getDesktopWindowStyleFlags() const override;

    /** Minimises the window, with the window manager's focus offers of the click that asked for it
        left unanswered (see platform::withholdFocusOffersWhileIconifying). */
    void minimiseButtonPressed() override;

    /** The scale of the display the window is on; 1.0 while it has no peer. */
    virtual float getWindowScale() const;

    /** The title bar takes the theme's height whenever the look-and-feel changes. */
    void lookAndFeelChanged() override;

    /** The right edge of the last visible picture button at the left of the title bar, 0 while
        none is shown; the title text starts after it. */
    virtual int getTitleButtonsRight() const { return 0; }

    /** Hides the program's extra title-bar buttons. */
    void hideTitleBarButtons();

    /** A modal alert with an endless progress bar, kept as this window's progress window (a
        previous one is deleted); dismissing it deletes it. */
    void showProgressWindow(const String& title);
    void deleteProgressWindow();
    AlertWindow* getProgressWindow() const noexcept { return m_progressWindow.get(); }

protected:
    std::unique_ptr<AlertWindow> m_progressWindow;
    double m_progress = -1.0;

private:
    int m_extraButtonsMask = 0;

    JUCE_DECLARE_NON_COPYABLE(BaseWindow)
};
} // namespace juce
