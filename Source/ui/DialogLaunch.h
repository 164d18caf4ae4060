#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

namespace tavesk
{
class AppServices;

/** What the program's dialog launchers share: a themed, self-deleting modal dialog that does not
    block, recorded as the application's current dialog while it is open. The services are the
    application's (not owned); null where there is none: nothing is recorded and there is no main
    window. Message thread only. */

/** The framework's dialog options with the theme's dialog background and the content (owned by
    the dialog), no native title bar, Escape closing it. */
void setThemedDialogOptions(DialogWindow::LaunchOptions& options, const String& title, Component* content,
                            bool resizable);

/** Launches the dialog asynchronously (modal, deleted when dismissed), gives its title bar the
    theme's text colour and records it as the current dialog; null when it could not be made. */
DialogWindow* launchThemedDialog(DialogWindow::LaunchOptions& options, AppServices* services);

/** Ends the dialog that holds the content with result 1, which deletes it: the current dialog
    record is cleared when it is this one, and the main window's peer ends any pending input-method
    composition. */
void closeDialogOf(Component& content, AppServices* services);

/** Brings the dialog that holds the content to the front as the foreground window, and the
    keyboard focus to focusTarget. */
void bringDialogForward(Component& content, Component& focusTarget);

/** The main window's window scale; 1.0 without a main window or its peer. */
float mainWindowScale(AppServices* services);
} // namespace tavesk
