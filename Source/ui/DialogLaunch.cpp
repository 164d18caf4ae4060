#include "ui/DialogLaunch.h"

#include "core/AppServices.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/WindowStyle.h"

namespace juce
{
void setThemedDialogOptions(DialogWindow::LaunchOptions& options, const String& title, Component* content,
                            bool resizable)
{
    options.dialogTitle = title;
    options.dialogBackgroundColour = currentConfiguration()->getColour("DIALOGBACKGROUND");
    options.content.setOwned(content);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = resizable;
    options.useBottomRightCornerResizer = false;
}

DialogWindow* launchThemedDialog(DialogWindow::LaunchOptions& options)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* dialog = options.launchAsync();
    if (dialog == nullptr)
        return nullptr;

    dialog->setColour(DocumentWindow::textColourId, currentConfiguration()->getColour("TITLEBARTEXT"));
    if (auto* app = AppServices::get())
        app->setCurrentDialog(dialog);
    return dialog;
}

void closeDialogOf(Component& content)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    auto* dialog = content.findParentComponentOfClass<DialogWindow>();
    if (auto* app = AppServices::get())
    {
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

float mainWindowScale()
{
    auto* app = AppServices::get();
    auto* mainWindow = app != nullptr ? app->getMainWindow() : nullptr;
    return mainWindow != nullptr ? getWindowScale(mainWindow->getPeer()) : 1.0f;
}
} // namespace juce
