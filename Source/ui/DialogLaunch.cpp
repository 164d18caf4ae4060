/*
 * Prepares, opens and ends the program's modal dialogs and keeps the application's record of the
 * current one in step. The content component passes from the launch options to the window, and
 * later serves as the handle by which the closing and raising functions find that window among its
 * parents. The window passes scale changes on to the content, which can then resize itself.
 */
#include "ui/DialogLaunch.h"

#include "core/AppServices.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/WindowStyle.h"

namespace juce
{
bool juce_areThereAnyAlwaysOnTopWindows(); // the framework's own, which its dialogs ask
} // namespace juce

namespace tavesk
{
namespace
{
// The framework's dialog window that tells its content when the window's scale changed, so that
// the content lays itself out again for it: on a resize, and on a move or a change of the
// desktop's monitors (X tells a window of no new scale; those are where one shows).
class ScaledDialogWindow final : public DialogWindow
{
public:
    explicit ScaledDialogWindow(LaunchOptions& options)
        : DialogWindow(options.dialogTitle, options.dialogBackgroundColour, options.escapeKeyTriggersCloseButton, true)
    {
        // Ownership is asked before release() empties the options' pointer. The options cannot
        // launch a second dialog afterwards, as launchThemedDialog() returns null for empty
        // content.
        if (options.content.willDeleteObject())
            setContentOwned(options.content.release(), true);
        else
            setContentNonOwned(options.content.release(), true);

        // Must follow the content, because the window takes its size from it and the centring uses
        // that size.
        centreAroundComponent(options.componentToCentreAround, getWidth(), getHeight());
        setResizable(options.resizable, options.useBottomRightCornerResizer);
        setUsingNativeTitleBar(options.useNativeTitleBar);
        setAlwaysOnTop(juce_areThereAnyAlwaysOnTopWindows());
    }

    // Hiding a modal window is enough to dismiss it: the framework ends its modal state and, as
    // launchThemedDialog() asked, deletes it.
    void closeButtonPressed() override { setVisible(false); }

    void resized() override
    {
        DialogWindow::resized();
        followWindowScale();
    }

    void moved() override
    {
        DialogWindow::moved();
        followWindowScale();
    }

    void parentSizeChanged() override
    {
        DialogWindow::parentSizeChanged();
        followWindowScale();
    }

private:
    void followWindowScale()
    {
        const auto scale = getWindowScale(getPeer());
        if (scale == lastWindowScale)
            return;
        // Stored before the content is told, because the content may resize the window and so come
        // back here through resized(). The comparison above then stops the recursion.
        lastWindowScale = scale;
        if (auto* content = getContentComponent())
            content->parentSizeChanged();
    }

    float lastWindowScale = 1.0f;
};
} // namespace

void setThemedDialogOptions(DialogWindow::LaunchOptions& options, const String& title, Component* content,
                            bool resizable)
{
    options.dialogTitle = title;
    options.dialogBackgroundColour = currentConfiguration()->getColour("DIALOGBACKGROUND");
    // From here the options own the content and delete it if no dialog is ever launched.
    options.content.setOwned(content);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = resizable;
    options.useBottomRightCornerResizer = false;
}

DialogWindow* launchThemedDialog(DialogWindow::LaunchOptions& options, AppServices* services)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (options.content == nullptr)
        return nullptr;
    auto* dialog = new ScaledDialogWindow(options);
    // Takes the focus, has no callback and deletes the window on dismissal, so callers must not
    // delete the returned pointer.
    dialog->enterModalState(true, nullptr, true);

    dialog->setColour(DocumentWindow::textColourId, currentConfiguration()->getColour("TITLEBARTEXT"));
    if (services != nullptr)
        services->setCurrentDialog(dialog);
    return dialog;
}

void closeDialogOf(Component& content, AppServices* services)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* dialog = content.findParentComponentOfClass<DialogWindow>();
    if (auto* app = services)
    {
        // The record is left alone when it names another dialog, for example one opened later.
        if (dialog != nullptr && app->getCurrentDialog() == dialog)
            app->setCurrentDialog(nullptr);
        if (auto* mainWindow = app->getMainWindow())
            if (auto* peer = mainWindow->getPeer())
                peer->closeInputMethodContext();
    }
    if (dialog != nullptr)
        dialog->exitModalState(1);
}

void bringDialogForward(Component& content, Component& focusTarget)
{
    if (auto* dialog = content.findParentComponentOfClass<DialogWindow>())
        framework::bringToFrontWithFocus(*dialog);
    content.toFront(true);
    focusTarget.grabKeyboardFocus();
}

float mainWindowScale(AppServices* services)
{
    auto* mainWindow = services != nullptr ? services->getMainWindow() : nullptr;
    return mainWindow != nullptr ? getWindowScale(mainWindow->getPeer()) : 1.0f;
}
} // namespace tavesk
