#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <functional>

namespace tavesk
{
class AppServices;
class MainComponent;

/** The session's menus and commands, for the controller that owns it: the toolbar's actions, the
    popup menus of its buttons and of the Settings button, built afresh from the configuration and
    the session's state at each click and shown asynchronously, and the routing of every menu
    command to the part that owns it. The program's own commands (the preference switches, about,
    the experimental switch, the window's size, the problem report) are its own; the others it
    hands on through the callbacks its owner wires.

    It keeps the user's switches as they were read when it was made and as the switches changed
    them since. A menu's answer reaches it only while it still exists.

    Message thread only. */
class SessionMenus
{
public:
    SessionMenus(MainComponent& mainComponent, AppServices& services, MessageListener& session);

    /** Runs one menu command: 1 to 64 the commands of the menus, 65 to 4095 the removal of sticky
        note id - 65, from 4096 up a click on toolbar button id - 4096; other ids do nothing. Ids 1
        to 61 first make their row's built-in text the last action, which the help page is opened
        at. */
    void menuCommand(int commandId);

    /** A toolbar button's click (0 to 10), the Settings button's (13) or the Menu button's (14);
        other indices do nothing. The session buttons act only in a session, and show the
        moderated notice instead while the presenter has locked input. */
    void toolbarButtonClicked(int buttonIndex);

    /** The menus as a click would show them now: the menu of toolbar button 3, 4, 5, 8 or 9 (empty
        for other buttons; building the office menu may start following the standby window), the
        Settings button's toolbar menu, and the toolbar as a menu (command 1). */
    PopupMenu makeButtonMenu(int buttonIndex);
    PopupMenu makeToolbarMenu();
    PopupMenu makeToolbarButtonsMenu();

    /** Where a button's menu opens on the screen: while the toolbar is shown ("showmenu" on), the
        button's width from its top down one toolbar square, which the menu opens under, from the
        button's left edge on (above instead where the screen has no room below); at the pointer
        otherwise. */
    Rectangle<int> buttonMenuTarget(int buttonIndex) const;
    /** Where the toolbar menu opens: against the Settings button, or at the pointer while the
        main window is minimised. */
    Rectangle<int> toolbarMenuTarget() const;

    /** The answers of the shown menus; a dismissed menu (0) or menus gone meanwhile (null) do
        nothing. */
    static void menuItemChosenCallback(int result, SessionMenus* menus);

    /** The user's switches as they were read when the menus were made, and as the switch
        commands changed them since. */
    struct Preferences
    {
        int showMenu = 1;
        int promptsEnabled = 1;
        int savePositions = 0;
    };
    const Preferences& preferences() const noexcept { return m_preferences; }

    /** What the menus show of the session, read at each build. */
    struct SessionState
    {
        bool inSession = false;
        // The lobby's session cookies were reported and no page off the lobby has loaded since.
        bool sessionCookiesSet = false;
        // The presenter has locked the session and this user is not its author.
        bool inputLocked = false;
        bool signedIn = false;
        bool isAuthor = false;
        bool presenterManaged = false;
        bool pointerHidden = false;
        bool chatOpen = false;
        bool ownCamera = false;
        bool drawing = false;
        // A share is sent or received.
        bool shareRuns = false;
        bool translateOpen = false;
        bool tutorialOpen = false;
        bool standby = false;
        // The window used in standby is known, so standby can be resumed.
        bool standbyWindowKnown = false;
        StringArray noteTitles;
    };
    std::function<SessionState()> onSessionState;

    // The commands of the parts that own them, by their ids.
    std::function<void(int commandId)> onMediaCommand;
    std::function<void(int commandId)> onMarkupCommand;
    std::function<void(int commandId)> onFilesCommand;
    std::function<void(int commandId)> onNotesCommand;
    // The session's own commands.
    std::function<void()> onHideCursor;
    std::function<void()> onPresenter;
    std::function<void()> onTranslate;
    std::function<void()> onClearCookies;
    std::function<void()> onHelp;
    std::function<void()> onQuit;
    // The debug menu's command: the session ends.
    std::function<void()> onShutdown;
    /** Loads an address through the session's own loading road. */
    std::function<void(const String& address)> onGoToUrl;
    /** What the user asked for last, for the help page about it. */
    std::function<void(const String& text)> onLastAction;
    /** The moderated notice, while the presenter has locked input. */
    std::function<void()> onModeratedNotice;
    // The menus of the SITES and SYNC buttons, which their parts build and answer.
    std::function<void()> onBookmarksMenu;
    std::function<void()> onSyncMenu;
    /** The markup's tool menu, for the markup menu's tool submenu. */
    std::function<PopupMenu()> onMarkupToolMenu;
    /** Building the office menu with a standby window to resume: the client follows it. */
    std::function<void()> onFollowStandbyWindow;

private:
    void showMenu(const PopupMenu& menu, Rectangle<int> target);
    // The toolbar as a menu, at the pointer.
    void showToolbarButtonsMenu();
    void openModeratedPage(const char* pageKey);
    void resetSizeCommand();
    void aboutCommand();
    void togglePreference(int commandId);
    void experimentalCommand();

    MainComponent& m_mainComponent;
    AppServices& m_services;
    MessageListener& m_session;
    Preferences m_preferences;

    JUCE_DECLARE_NON_COPYABLE(SessionMenus)
    JUCE_DECLARE_WEAK_REFERENCEABLE(SessionMenus)
};
} // namespace tavesk
