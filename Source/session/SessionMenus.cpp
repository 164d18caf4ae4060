// The toolbar's actions, the popup menus and the menu commands: each menu is built afresh from the
// configuration and the session's state at the click, shown asynchronously, and answers through
// the static callback, which reaches the menus only while they still exist. The commands go by id
// to the part that owns them; the preference switches change the settings file and the program at
// once.
#include "session/SessionMenus.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "core/VQMessage.h"
#include "framework/DisplayScale.h"
#include "framework/MenuItemTooltips.h"
#include "session/ControllerMessageIds.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponent.h"
#include "ui/MenuTables.h"

#include <algorithm>

namespace tavesk
{
namespace
{
// The toolbar indices that act without a menu, and the two of the navigation bar.
enum ToolbarIndex
{
    // The values 0 to 10 are the toolbar's button positions. makeToolbarButtonsMenu walks them
    // from signOnIndex to helpIndex and adds each to TOOLBARBUTTON as its item id, so the run must
    // stay without gaps.
    signOnIndex = 0,
    sessionsIndex = 1,
    inviteIndex = 2,
    chatIndex = 3,
    drawIndex = 4,
    filesIndex = 5,
    sitesIndex = 6,
    syncIndex = 7,
    manageIndex = 8,
    officeIndex = 9,
    helpIndex = 10,
    // These two come from the main component and share toolbarButtonClicked's switch with the
    // positions above, so they must differ from 0 to 10.
    toolbarMenuIndex = MainComponent::settingsButtonAction,
    toolbarToggleIndex = MainComponent::menuButtonAction
};

// A configured page: u itself when it already holds the site's address f (an empty f is held by
// every text), else f followed by u.
String sitePage(const Configuration& configuration, const char* key)
{
    // Nothing is put between the two parts: with the site "host", "/in" becomes "host/in" and
    // "host/in" stays as it is, so a relative page has to bring its own slash.
    const auto page = configuration.getString(key);
    const auto site = configuration.getString("FQDN");
    return page.contains(site) ? page : site + page;
}

Rectangle<int> atPointer()
{
    return Rectangle<int>().withPosition(Desktop::getInstance().getMainMouseSource().getScreenPosition().toInt());
}

// The user setting each preference command switches between 0 and 1.
struct PreferenceSwitch
{
    int command;
    const char* setting;
};
// togglePreference finds the setting here, and a command without a row does nothing there. The
// item for GPUACCELERATION is ticked when nohardwareacceleration is on, so its tick follows the
// setting's negative sense.
constexpr PreferenceSwitch preferenceSwitches[] = {
    { menu::SHOWMENU, "showmenu" },        { menu::PROMPTS, "prompts" },
    { menu::POSITIONS, "positions" },      { menu::GOOGLEDOCS, "docsviewer" },
    { menu::NORMALCAPTURE, "gdicapture" }, { menu::GPUACCELERATION, "nohardwareacceleration" },
};

// The toolbar's square in pixels for the main window.
float squareSize(const MainComponent& main)
{
    return getWindowScaling(nullptr, main.getMainWindow());
}
} // namespace

// The preferences copy starts from the settings, with showmenu and prompts taken as on when the
// settings lack them. togglePreference keeps the copy in step afterwards.
SessionMenus::SessionMenus(MainComponent& mainComponent, AppServices& services, MessageListener& session)
    : m_mainComponent(mainComponent),
      m_services(services),
      m_session(session),
      m_preferences { services.getIntSetting("showmenu", 1), services.getIntSetting("prompts", 1),
                      services.getIntSetting("positions", 0) }
{
}

// A menu shown by showMenu ends here with the chosen item's id. Two open-ended id ranges are split
// off first, and the switch then sends the single commands to the parts that own them.
void SessionMenus::menuCommand(int commandId)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    debugLog("BrowserController::menuCommand: " + String(commandId));
    // Help comes after the others and is opened at the page about the last of them.
    if (commandId >= menu::TOOLBARMENU && commandId < menu::HELP)
        onLastAction(menu::defaultText(commandId));

    // This range has to be tested before the notes' range, which has no upper limit either and
    // would otherwise take the toolbar ids. Taking the base away gives the button's position:
    // TOOLBARBUTTON + 5 is the files button.
    if (commandId >= menu::TOOLBARBUTTON)
    {
        toolbarButtonClicked(commandId - menu::TOOLBARBUTTON);
        return;
    }
    // Unlike a toolbar id, this one is passed on whole; the note's place in the list is its
    // distance from STICKYNOTEREMOVE, as makeButtonMenu numbered it.
    if (commandId >= menu::STICKYNOTEREMOVE)
    {
        onNotesCommand(commandId);
        return;
    }

    switch (commandId)
    {
        case menu::TOOLBARMENU:
            showToolbarButtonsMenu();
            break;
        case menu::CHAT:
        case menu::VIDEO:
        case menu::PHONECAMERA:
        case menu::VOICE:
        case menu::CAMERASELECT:
        case menu::AUDIOSELECT:
            onMediaCommand(commandId);
            break;
        case menu::DRAW:
        case menu::DRAWSYNCED:
        case menu::UNDODRAW:
        case menu::WHITEBOARD:
        case menu::CHANGECOLOR:
        case menu::FREEHAND:
        // The tools after freehand are written as distances here. SessionMarkup reads them by the
        // same distance from its own FREEHAND, as line, rectangle and ellipse.
        case menu::FREEHAND + 1:
        case menu::FREEHAND + 2:
        case menu::FREEHAND + 3:
        case menu::DRAWWIDTH:
        case menu::EXITMARKUP:
            onMarkupCommand(commandId);
            break;
        case menu::SNAPSHOT:
        case menu::FILES:
        case menu::UPLOADFILE:
        case menu::SCREENSHOTVQ:
        case menu::SCREENSHOT:
        case menu::OFFICESTANDBY:
        case menu::CREATEDOCUMENT:
        case menu::OPENDOCUMENT:
            onFilesCommand(commandId);
            break;
        case menu::STICKYNOTEADDPUBLIC:
        case menu::STICKYNOTEADDPRIVATE:
        case menu::STICKYNOTESHOWALL:
            onNotesCommand(commandId);
            break;
        case menu::HIDECURSOR:
            onHideCursor();
            break;
        case menu::PRESENTER:
            onPresenter();
            break;
        case menu::TRANSLATE:
            onTranslate();
            break;
        case menu::VISITVQ:
            openModeratedPage("defaultmainpage");
            break;
        case menu::TUTORIAL:
            m_session.postMessage(new VQMessage(OPENTUTORIAL, 0, 0, nullptr, nullptr));
            break;
        case menu::LAYERS:
            openModeratedPage("defaultlayerspage");
            break;
        case menu::SHOWMENU:
        case menu::PROMPTS:
        case menu::POSITIONS:
        case menu::GOOGLEDOCS:
        case menu::NORMALCAPTURE:
        case menu::GPUACCELERATION:
            togglePreference(commandId);
            break;
        case menu::EXPERIMENTAL:
            experimentalCommand();
            break;
        case menu::DEBUGMENU:
            onShutdown();
            break;
        case menu::DEBUGREPORT:
            debugLog("Creating crash report . . .");
            m_services.reportProblem(
                "Please include a brief description of the bug.\r\nPlease also enter the steps necessary to "
                "reproduce it.");
            break;
        case menu::SWITCHPROVIDER:
        {
            const auto page = configured("partnerpage");
            const auto uri = configured("URI");
            onGoToUrl(page.contains(uri) ? page : uri + page);
            break;
        }
        case menu::CLEARCOOKIES:
            onClearCookies();
            break;
        case menu::RESETSIZE:
            resetSizeCommand();
            break;
        case menu::HELP:
            onHelp();
            break;
        case menu::ABOUT:
            aboutCommand();
            break;
        case menu::QUITAPP:
            onQuit();
            break;
        default:
            // The rows of submenus and of other menus' items: only the last action changed.
            break;
    }
}

// A click passes through three stages: buttons that work without a session act and return at once,
// an index outside the toolbar is dropped, and the rest must get past the session and lock tests
// before they act.
void SessionMenus::toolbarButtonClicked(int buttonIndex)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    debugLog("BrowserController::toolbarButtonClicked: " + String(buttonIndex));
    const auto configuration = currentConfiguration();

    switch (buttonIndex)
    {
        case signOnIndex:
        {
            onLastAction(toolbarDefaultLabel(signOnIndex));
            // The button's toggle state stands for being signed in. A missing button counts as
            // signed out and leads to the SIGNIN page.
            auto* signOn = m_mainComponent.getToolbarButton(signOnIndex);
            const bool signedIn = signOn != nullptr && signOn->getToggleState();
            onGoToUrl(sitePage(*configuration, signedIn ? "SIGNOUT" : "SIGNIN"));
            return;
        }
        case sessionsIndex:
            onLastAction(toolbarDefaultLabel(sessionsIndex));
            onGoToUrl(configuration->getString("FQDN"));
            return;
        // Going through menuCommand leaves the last action alone, so help still opens at what the
        // user did before.
        case helpIndex:
            menuCommand(menu::HELP);
            return;
        case toolbarMenuIndex:
            showMenu(makeToolbarMenu(), toolbarMenuTarget());
            return;
        case toolbarToggleIndex:
            menuCommand(menu::TOOLBARMENU);
            return;
        default:
            break;
    }
    if (!isPositiveAndBelow(buttonIndex, toolbarRowCount))
        return;

    // Only a click in a session, with sessionCookiesSet false and the input not locked, gets past
    // both tests. A locked input shows the notice in either branch; without the lock the first one
    // ends the click silently.
    const auto state = onSessionState();
    const bool locked = state.inputLocked;
    if (!state.inSession || state.sessionCookiesSet)
    {
        if (locked)
            onModeratedNotice();
        return;
    }
    if (locked)
    {
        onModeratedNotice();
        return;
    }

    // Recorded after the tests, so a refused click does not change the page help opens at.
    onLastAction(toolbarDefaultLabel(buttonIndex));
    switch (buttonIndex)
    {
        case inviteIndex:
            onGoToUrl(sitePage(*configuration, "SESSIONINVITE"));
            break;
        case chatIndex:
        case drawIndex:
        case filesIndex:
        case manageIndex:
        case officeIndex:
            showMenu(makeButtonMenu(buttonIndex), buttonMenuTarget(buttonIndex));
            break;
        case sitesIndex:
            onBookmarksMenu();
            break;
        case syncIndex:
            onSyncMenu();
            break;
        default:
            break;
    }
}

// Builds the menu from one reading of the session state, so its ticks and greyed items agree with
// each other. For a position without a menu of its own the result is empty.
PopupMenu SessionMenus::makeButtonMenu(int buttonIndex)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto configuration = currentConfiguration();
    const auto& c = *configuration;
    const auto state = onSessionState();
    const bool drawing = state.drawing;
    PopupMenu result;

    switch (buttonIndex)
    {
        case chatIndex:
        {
            menu::addItem(result, c, menu::CHAT, true, state.chatOpen);
            menu::addItem(result, c, menu::VIDEO, true, state.ownCamera);
            result.addSeparator();

            PopupMenu add;
            menu::addItem(add, c, menu::STICKYNOTEADDPUBLIC);
            menu::addItem(add, c, menu::STICKYNOTEADDPRIVATE);
            menu::addSubMenu(result, c, menu::STICKYNOTEADD, std::move(add));

            // Each note by its title, in the list's order.
            PopupMenu remove;
            const auto removeTip = menu::tooltip(c, menu::STICKYNOTEREMOVE);
            // The item id carries the note's position: the third title gets STICKYNOTEREMOVE + 2.
            // The ids have to stay below TOOLBARBUTTON for menuCommand to read them as notes.
            for (int i = 0; i < state.noteTitles.size(); ++i)
                framework::addItem(remove, menu::STICKYNOTEREMOVE + i, state.noteTitles[i], true, false, {}, removeTip);
            menu::addSubMenu(result, c, menu::STICKYNOTEREMOVE, std::move(remove));

            menu::addItem(result, c, menu::STICKYNOTESHOWALL);
            break;
        }
        case drawIndex:
        {
            // With a draw component present, a single DRAW item is enough, as the command is a
            // switch, and its tick shows whether markup is on. Without one, a submenu offers the
            // two ways to start, the synced one greyed while shareRuns is set.
            if (m_mainComponent.getDrawComponent() != nullptr)
            {
                menu::addRowItem(result, c, menu::DRAW, menu::DRAWROW, true, drawing);
            }
            else
            {
                PopupMenu start;
                menu::addRowItem(start, c, menu::DRAW, menu::DRAWNORMALROW);
                menu::addItem(start, c, menu::DRAWSYNCED, !state.shareRuns);
                menu::addSubMenu(result, c, menu::DRAWROW, std::move(start));
            }
            menu::addItem(result, c, menu::UNDODRAW, drawing);
            menu::addItem(result, c, menu::WHITEBOARD, drawing);
            menu::addItem(result, c, menu::CHANGECOLOR, drawing);
            menu::addSubMenu(result, c, menu::CHANGETYPE, onMarkupToolMenu(), drawing);
            menu::addItem(result, c, menu::SNAPSHOT, drawing);
            break;
        }
        case filesIndex:
            for (int command : { menu::FILES, menu::UPLOADFILE, menu::SCREENSHOTVQ, menu::SCREENSHOT })
                menu::addItem(result, c, command);
            break;
        case manageIndex:
            menu::addItem(result, c, menu::HIDECURSOR, true, state.pointerHidden);
            menu::addItem(result, c, menu::PRESENTER, state.isAuthor, state.presenterManaged);
            menu::addItem(result, c, menu::TRANSLATE, true, state.translateOpen);
            break;
        case officeIndex:
        {
            // The standby item has three states, tested in this order: in standby it reads
            // "Standby", with a known window it has its configured text, and without one it is
            // greyed. The first two are also greyed while drawing.
            const auto tip = menu::tooltip(c, menu::OFFICESTANDBY);
            if (state.standby)
            {
                // This text is the state's own name, whatever the configuration calls the item.
                framework::addItem(result, menu::OFFICESTANDBY, "Standby", !drawing, false, {}, tip);
            }
            else if (state.standbyWindowKnown)
            {
                framework::addItem(result, menu::OFFICESTANDBY, menu::text(c, menu::OFFICESTANDBY), !drawing, false, {},
                                   tip);
                // This runs while the menu is being built, before anything is chosen, so building
                // this menu is not free of side effects.
                onFollowStandbyWindow();
            }
            else
            {
                framework::addItem(result, menu::OFFICESTANDBY, menu::text(c, menu::OFFICESTANDBY), false, false, {},
                                   tip);
            }
            menu::addItem(result, c, menu::CREATEDOCUMENT, !drawing);
            menu::addItem(result, c, menu::OPENDOCUMENT, !drawing);
            break;
        }
        default:
            break;
    }
    return result;
}

PopupMenu SessionMenus::makeToolbarMenu()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto configuration = currentConfiguration();
    const auto& c = *configuration;
    auto& app = m_services;
    // The ticks come from the settings themselves, which togglePreference writes, so the next menu
    // built shows the switched value.
    const auto on = [&app](const char* setting) { return app.getIntSetting(setting, 0) != 0; };
    PopupMenu result;

    // With showmenu off, the toolbar's buttons are offered as a menu of their own, through
    // TOOLBARMENU.
    if (!on("showmenu"))
    {
        menu::addItem(result, c, menu::TOOLBARMENU);
        result.addSeparator();
    }
    menu::addItem(result, c, menu::VISITVQ);
    menu::addItem(result, c, menu::TUTORIAL, true, onSessionState().tutorialOpen);
    menu::addItem(result, c, menu::LAYERS);
    result.addSeparator();
    menu::addItem(result, c, menu::SHOWMENU, true, on("showmenu"));
    menu::addItem(result, c, menu::PROMPTS, true, on("prompts"));
    menu::addItem(result, c, menu::POSITIONS, true, on("positions"));
    menu::addItem(result, c, menu::GOOGLEDOCS, true, on("docsviewer"));
    result.addSeparator();
    menu::addItem(result, c, menu::CAMERASELECT);
    menu::addItem(result, c, menu::AUDIOSELECT);
    result.addSeparator();
    auto* browser = m_mainComponent.getBrowser();
    // A missing browser does not hide the item; only one that reports isUsingInternetExplorer
    // does.
    if (browser == nullptr || !browser->isUsingInternetExplorer())
        menu::addItem(result, c, menu::GPUACCELERATION, true, on("nohardwareacceleration"));
    menu::addItem(result, c, menu::CLEARCOOKIES);
    if (c.getInt("RESIZABLE") != 0)
        menu::addItem(result, c, menu::RESETSIZE);
    result.addSeparator();
    menu::addItem(result, c, menu::HELP);
    menu::addItem(result, c, menu::ABOUT);
    menu::addItem(result, c, menu::QUITAPP);
    return result;
}

PopupMenu SessionMenus::makeToolbarButtonsMenu()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto state = onSessionState();
    PopupMenu result;
    for (int i = signOnIndex; i <= helpIndex; ++i)
    {
        // Sign-on can be chosen at any time, sessions once signed in, and everything else, help
        // included, only within a session. The ids lead back to toolbarButtonClicked through
        // menuCommand.
        const bool enabled = i == signOnIndex ? true : i == sessionsIndex ? state.signedIn : state.inSession;
        result.addItem(menu::TOOLBARBUTTON + i, toolbarDefaultLabel(i), enabled, false);
    }
    return result;
}

void SessionMenus::showToolbarButtonsMenu()
{
    showMenu(makeToolbarButtonsMenu(), atPointer());
}

Rectangle<int> SessionMenus::buttonMenuTarget(int buttonIndex) const
{
    auto* button = m_mainComponent.getToolbarButton(buttonIndex);
    if (m_services.getIntSetting("showmenu", 0) == 0 || button == nullptr)
        return atPointer();
    // An area, not a point: the framework opens a menu at a point towards the wider side of the
    // screen, so on the right half it would end at the button and cover the buttons before it.
    const auto area = button->getScreenBounds();
    // The area reaches one square down from the button's top: a top at 100 and a square of 40.5
    // give a bottom of 140. The two lower limits keep the area at least one pixel wide and high,
    // so it never shrinks to a point.
    const auto bottom = (int) ((float) area.getY() + squareSize(m_mainComponent));
    return area.withWidth(jmax(1, area.getWidth())).withBottom(jmax(area.getY() + 1, bottom));
}

Rectangle<int> SessionMenus::toolbarMenuTarget() const
{
    auto* window = m_services.getMainWindow();
    auto* settings = m_mainComponent.getSettingsButton();
    // A minimised main window leaves its button no useful place on the screen, so the menu opens
    // at the pointer. A null window alone does not lead there; the settings button's bounds are
    // still used.
    if ((window != nullptr && window->isMinimised()) || settings == nullptr)
        return atPointer();
    return settings->getScreenBounds();
}

void SessionMenus::showMenu(const PopupMenu& menu, Rectangle<int> target)
{
    const int itemHeight = (int) squareSize(m_mainComponent);
    // The caller's menu is const, so the item height is set on a copy.
    auto shown = menu;
    framework::setStandardItemHeight(shown, itemHeight);
    const auto options = PopupMenu::Options().withTargetScreenArea(target).withStandardItemHeight(itemHeight);
    // showMenuAsync returns at once and the choice comes later, when this object may be gone. The
    // weak reference then gives null, where a captured this would dangle.
    shown.showMenuAsync(options, [menus = WeakReference<SessionMenus>(this)](int result)
                        { menuItemChosenCallback(result, menus.get()); });
}

void SessionMenus::menuItemChosenCallback(int result, SessionMenus* menus)
{
    // The framework reports 0 when the menu closes without a choice, so no item may use 0 as its
    // id.
    if (result != 0 && menus != nullptr)
        menus->menuCommand(result);
}

void SessionMenus::openModeratedPage(const char* pageKey)
{
    if (onSessionState().inputLocked)
    {
        onModeratedNotice();
        return;
    }
    onGoToUrl(configured(pageKey));
}

void SessionMenus::resetSizeCommand()
{
    auto* window = dynamic_cast<BaseWindow*>(m_mainComponent.getTopLevelComponent());
    if (window == nullptr)
        return;
    // The size follows the window's scale: at 1.5 it becomes 1536 by 1152. Fractions are cut off.
    const auto scale = window->getWindowScale();
    window->setSize((int) (1024 * scale), (int) (768 * scale));
}

void SessionMenus::aboutCommand()
{
    auto& app = m_services;
    const auto configuration = currentConfiguration();
    app.showMessageBoxAsync(
        MessageBoxIconType::NoIcon, configuration->getString("BRAND") + " - " + configuration->getString("DESCRIPTION"),
        "Version: " + app.getApplicationVersion() + "\r\n\r\nBuilt by " + configuration->getString("CREATOR")
            + "\r\n\r\nLicence: GNU General Public License, version 3",
        {}, nullptr, nullptr);
}

void SessionMenus::togglePreference(int commandId)
{
    const auto* found = std::find_if(std::begin(preferenceSwitches), std::end(preferenceSwitches),
                                     [commandId](const auto& entry) { return entry.command == commandId; });
    if (found == std::end(preferenceSwitches))
        return;
    const char* setting = found->setting;

    auto& app = m_services;
    // A setting that is absent or 0 becomes 1, and any other value becomes 0. It is stored before
    // the switch below, so whatever that calls can already read the new value.
    const int value = app.getIntSetting(setting, 0) == 0 ? 1 : 0;
    app.setSetting(setting, value);

    switch (commandId)
    {
        case menu::SHOWMENU:
            // The copy is updated before the layout is redone, so a layout that asks for it gets
            // the new value.
            m_preferences.showMenu = value;
            m_mainComponent.resized();
            m_mainComponent.updateToolbarButtons(onSessionState().inSession, 2);
            break;
        case menu::PROMPTS:
            m_preferences.promptsEnabled = value;
            app.setTooltipsShown(value != 0);
            if (value != 0)
                app.restoreHints();
            break;
        case menu::POSITIONS:
            m_preferences.savePositions = value;
            // Turning positions off also drops the window bounds stored so far; turning it on
            // needs no further step here.
            if (value == 0)
                app.clearStoredWindowBounds(false);
            break;
        case menu::GPUACCELERATION:
            // The new page browser is built from the message loop, as a finished download with no
            // file asks for one.
            m_session.postMessage(
                new VQMessage(DOWNLOADFINISHED, 0, 1, std::make_unique<String>("200"), std::make_unique<String>()));
            break;
        default:
            break;
    }
}

void SessionMenus::experimentalCommand()
{
    auto& app = m_services;
    const int value = app.getIntSetting("experimental", 0);
    // The warning appears when the switch goes on, not when it goes off. The box is asynchronous,
    // so the setting below changes without waiting for the user to close it.
    if (value == 0)
        app.showMessageBoxAsync(MessageBoxIconType::WarningIcon, "WARNING!",
                                "Experimental features are unsupported!!\n\nExperimental features may fail to work, "
                                "cause crashes, corrupt your\nsessions, or may leave "
                                    + configured("BRAND") + " in an unusable state.\n\nUse at your own risk.",
                                {}, nullptr, nullptr);
    app.setSetting("experimental", value == 0 ? 1 : 0);
}
} // namespace tavesk
