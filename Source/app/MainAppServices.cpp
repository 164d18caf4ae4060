/*
 * Keeps the main window, the current dialog and the title bar's state, and shows alert boxes for
 * the program. The state setters and box methods must run on the message thread. Boxes asked for
 * without a parent fall back to the main window.
 */
#include "app/MainApp.h"
#include "framework/DisplayScale.h"
#include "framework/WindowTitle.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
float MainApp::getWindowScaling(Component* component)
{
    return ::tavesk::getWindowScaling(component, getMainWindow());
}

void MainApp::setConnectionLevel(int level)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    connectionLevel = level;
    repaintTitleBar();
}

void MainApp::setStatusFlags(int flags)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    statusFlags = flags;
    repaintTitleBar();
}

// Without a main window only the repaint is skipped; the level or flags set just before are kept.
void MainApp::repaintTitleBar()
{
    if (mainWindow != nullptr)
        mainWindow->repaint(mainWindow->getTitleBarArea());
}

void MainApp::setCurrentDialog(Component* dialog)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    currentDialog = dialog;
}

void MainApp::setMainWindow(std::unique_ptr<DocumentWindow> window)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Takes ownership and destroys any earlier window; passing null leaves none.
    mainWindow = std::move(window);
}

// Searches depth first and never tests root's own name. With children A and B, a match inside A is
// returned before B itself is looked at.
Component* MainApp::findComponentByName(Component* root, const String& name)
{
    if (root == nullptr)
        return nullptr;

    for (auto* child : root->getChildren())
    {
        if (child->getName() == name)
            return child;

        if (auto* found = findComponentByName(child, name))
            return found;
    }

    return nullptr;
}

// Still null when neither a parent nor a main window exists.
Component* MainApp::getDefaultParent(Component* parent) const
{
    return parent != nullptr ? parent : mainWindow.get();
}

void MainApp::showMessageBox(MessageBoxIconType icon, const String& title, const String& message,
                             const String& /*buttonText: the box always offers "Okay"*/, Component* parent)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    AlertWindow::showMessageBox(icon, title, message, "Okay", getDefaultParent(parent));
}

void MainApp::showMessageBoxAsync(MessageBoxIconType icon, const String& title, const String& message,
                                  const String& buttonText, Component* parent,
                                  ModalComponentManager::Callback* callback)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    AlertWindow::showMessageBoxAsync(icon, title, message, buttonText.isEmpty() ? String("Okay") : buttonText,
                                     getDefaultParent(parent), callback);
}

int MainApp::showOkCancelBox(MessageBoxIconType icon, const String& title, const String& message,
                             const String& button1Text, const String& button2Text, Component* parent,
                             ModalComponentManager::Callback* callback)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Given a callback, the framework returns false at once, so 0 is then no answer and the choice
    // reaches the callback instead.
    return AlertWindow::showOkCancelBox(icon, title, message, button1Text.isEmpty() ? String("Okay") : button1Text,
                                        button2Text.isEmpty() ? String("Cancel") : button2Text,
                                        getDefaultParent(parent), callback)
               ? 1
               : 0;
}

void MainApp::showCustomAlertAsync(AlertWindow* alert, Component* parent, ModalComponentManager::Callback* callback)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (alert == nullptr)
    {
        // The callback is owned by this call even when there is no alert: it is deleted without
        // being run.
        delete callback;
        return;
    }

    framework::keepWindowTitleForWindowManager(*alert);
    // The framework lays the alert out and draws it at its display's scale; it only needs placing
    // over its parent before it becomes modal.
    if (auto* owner = getDefaultParent(parent))
        alert->centreAroundComponent(owner, alert->getWidth(), alert->getHeight());

    // The last argument has the alert deleted when it is dismissed, so it must be heap-allocated
    // and not owned elsewhere.
    alert->enterModalState(true, callback, true);
}

bool MainApp::isConfigurationValid() const
{
    // One snapshot serves both tests, so a replacement between them cannot mix two configurations.
    const auto current = configuration();
    return current != nullptr && current->isParsedOk();
}
} // namespace tavesk
