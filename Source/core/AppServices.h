#pragma once

#include "core/Configuration.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
/** What the layers below the application need of it: the configuration, the user settings, the
    status shown in the main window's title bar, the themed message boxes and the main window.
    The application object implements it and hands itself to the parts it makes, which hand it on
    to theirs; tests give stand-ins of their own.

    Threads: configuration() and isClosing() may be called from any thread; everything else on
    the message thread only. */
class AppServices
{
public:
    // Hint ids; each hint has its own switch "hint" + id, on by default.
    enum HintId
    {
        markupStartedHint = 8192,
        windowDoesNotFitHint = 8193,
        syncWindowDoesNotFitHint = 8194,
        syncedWindowOffScreenHint = 8195,
        lowScreenResolutionHint = 8196,
        internetExplorerNotice = -8192
    };

    virtual ~AppServices() = default;

    /** The current configuration, or null before the first is built. Worker threads take it at
        the moment of use and keep a valid object while the message thread replaces it. */
    virtual std::shared_ptr<const Configuration> configuration() const = 0;
    /** Whether the current configuration came from a vendor record that was read without error. */
    virtual bool isConfigurationValid() const = 0;

    /** The program's version text ("3.124"). */
    virtual const String getApplicationVersion() = 0;

    // User settings: each set is written to the file at once when it changed anything.
    virtual String getSetting(const String& key) = 0;
    virtual int getIntSetting(const String& key, int defaultValue) = 0;
    virtual void setSetting(const String& key, const var& value) = 0;
    /** A window's saved bounds while "positions" is on; an empty rectangle otherwise. */
    virtual Rectangle<int> getStoredWindowBounds(const String& windowName) = 0;
    virtual void storeWindowBounds(const String& windowName, Rectangle<int> bounds) = 0;

    // The connection level (0 to 5) and the session's status bits, shown in the main window's
    // title bar, which is repainted when either changes.
    virtual void setConnectionLevel(int level) = 0;
    virtual int getConnectionLevel() const noexcept = 0;
    virtual void setStatusFlags(int flags) = 0;
    virtual int getStatusFlags() const noexcept = 0;
    virtual void repaintTitleBar() = 0;

    /** Set while the user closes the program; exceptions then go unreported. */
    virtual void setClosing(bool isClosing) noexcept = 0;
    virtual bool isClosing() const noexcept = 0;

    /** The certificate bundle written at start-up for the session's secure connection; an empty
        File when none was written. */
    virtual File getCertificateBundleFile() const = 0;

    /** The dialog window that a dialog launcher opened last; the launchers set it when they open a
        dialog and clear it from the dialog's OK and Cancel. Not owned: a dialog deleted without
        being cleared reads as null. */
    virtual void setCurrentDialog(Component* dialog) = 0;
    virtual Component* getCurrentDialog() const noexcept = 0;

    /** The program's main window, or null while there is none. */
    virtual DocumentWindow* getMainWindow() const noexcept = 0;

    /** Shuts the application's session controller down (see BrowserController::shutdown), when
        there is one. */
    virtual void shutdownController(bool force) = 0;

    /** The session controller as the listener its windows post to (a media window's close), or
        null while there is none. */
    virtual MessageListener* getSessionListener() const noexcept = 0;

    /** Opens the context help, as F1 does, when there is a session controller. */
    virtual void showHelp() = 0;
    /** Fetches the vendor record again and rebuilds the main window's content with it, as the
        server asks; later, from the message loop, and only while there is a main window. */
    virtual void refetchConfiguration() = 0;

    // The preference switches' effects on the application; services without settings, windows
    // or a report log (test stand-ins) have nothing to do.

    /** Shows the hints 8192 to 8196 again (their switches back to 1). */
    virtual void restoreHints() {}
    /** Empties the saved bounds of the program's windows, with "x" and "y" when asked. */
    virtual void clearStoredWindowBounds(bool includingMainWindowEdges) { ignoreUnused(includingMainWindowEdges); }
    /** Lets the main window's tooltips appear after their delay, or keeps them from appearing. */
    virtual void setTooltipsShown(bool shown) { ignoreUnused(shown); }
    /** The user's own problem report: the text goes to the log with a backtrace, the report log
        is uploaded when there is one, and a box shows the text. */
    virtual void reportProblem(const String& text) { ignoreUnused(text); }

    // Message boxes in the program's theme; a null parent means the main window (none when there
    // is no main window yet).
    virtual void showMessageBox(MessageBoxIconType icon, const String& title, const String& message,
                                const String& buttonText, Component* parent) = 0;
    virtual void showMessageBoxAsync(MessageBoxIconType icon, const String& title, const String& message,
                                     const String& buttonText, Component* parent,
                                     ModalComponentManager::Callback* callback) = 0;
    virtual int showOkCancelBox(MessageBoxIconType icon, const String& title, const String& message,
                                const String& button1Text, const String& button2Text, Component* parent,
                                ModalComponentManager::Callback* callback) = 0;

protected:
    AppServices() = default;
};

/** The configuration last installed, or the built-in defaults while there is none (as for a
    component made before the vendor record arrived, or with no application at all). Any thread. */
std::shared_ptr<const Configuration> currentConfiguration();

/** Makes the configuration the one currentConfiguration() gives; null goes back to the built-in
    defaults. The application installs each configuration it builds, and null as it goes. */
void installConfiguration(std::shared_ptr<const Configuration> configuration);

/** The current configuration's text for the key (see currentConfiguration). */
String configured(const char* key);
} // namespace tavesk
