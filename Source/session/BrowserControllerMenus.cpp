// The toolbar's actions and the controller's popup menus: each menu is built afresh from the
// configuration and the session's state at the click, shown asynchronously, and answers through
// one of the static callbacks, which reach the controller only while it still exists.
#include "session/BrowserController.h"
#include "session/SessionCameras.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/MenuItemTooltips.h"
#include "markup/DrawController.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"
#include "ui/MenuTables.h"

namespace juce
{
namespace
{
// The toolbar indices that act without a menu, and the two of the navigation bar.
enum ToolbarIndex
{
    // The values from signOnIndex to helpIndex run without a gap because makeToolbarButtonsMenu
    // loops over them, using each for the label lookup and adding it to menu::TOOLBARBUTTON for
    // the item's id.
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
    // These two take their values from MainComponent and share a switch with the indices above, so
    // they must stay different from the other case labels there.
    toolbarMenuIndex = MainComponent::settingsButtonAction,
    toolbarToggleIndex = MainComponent::menuButtonAction
};

// A configured page: u itself when it already holds the site's address f (an empty f is held by
// every text), else f followed by u.
String sitePage(const Configuration& configuration, const char* key)
{
    const auto page = configuration.getString(key);
    const auto site = configuration.getString("FQDN");
    return page.contains(site) ? page : site + page;
}

// An empty rectangle at the mouse position, for menus that have no visible button to open at.
Rectangle<int> atPointer()
{
    return Rectangle<int>().withPosition(Desktop::getInstance().getMainMouseSource().getScreenPosition().toInt());
}

// The toolbar's square in pixels for the main window.
float squareSize(const MainComponent& main)
{
    return getWindowScaling(nullptr, main.getMainWindow());
}
} // namespace

// Works in two stages. The first switch serves the buttons that work with or without a session;
// what remains must pass the range, session and lock checks before the second switch acts on it.
void BrowserController::toolbarButtonClicked(int buttonIndex)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    debugLog("BrowserController::toolbarButtonClicked: " + String(buttonIndex));
    const auto configuration = currentConfiguration();

    switch (buttonIndex)
    {
        case signOnIndex:
        {
            m_page.lastActionText = toolbarDefaultLabel(signOnIndex);
            auto* signOn = m_mainComponent->getToolbarButton(signOnIndex);
            // The sign-on button's toggle state tells whether the user is signed in. Without a
            // button the user counts as signed out and is led to the SIGNIN page.
            const bool signedIn = signOn != nullptr && signOn->getToggleState();
            goToUrl(sitePage(*configuration, signedIn ? "SIGNOUT" : "SIGNIN"));
            return;
        }
        case sessionsIndex:
            m_page.lastActionText = toolbarDefaultLabel(sessionsIndex);
            goToUrl(configuration->getString("FQDN"));
            return;
        case helpIndex:
            menuCommand(menu::HELP);
            return;
        case toolbarMenuIndex:
            showMenu(makeToolbarMenu(), toolbarMenuTarget(), (int) squareSize(*m_mainComponent), false);
            return;
        case toolbarToggleIndex:
            menuCommand(menu::TOOLBARMENU);
            return;
        default:
            break;
    }
    // Lets through 0 up to toolbarRowCount - 1 only, so a negative or too large index never
    // reaches the label lookup below.
    if (!isPositiveAndBelow(buttonIndex, toolbarRowCount))
        return;

    const bool locked = isInputLocked();
    // Only a click made in a session while sessionCookiesSet is false goes on. Otherwise the click
    // has no effect, apart from the notice when input is locked.
    if (!m_connection.inSession || m_connection.sessionCookiesSet)
    {
        if (locked)
            showModeratedNotice();
        return;
    }
    if (locked)
    {
        showModeratedNotice();
        return;
    }

    // Set only after the checks above, so a refused click leaves the label of the earlier action
    // in place.
    m_page.lastActionText = toolbarDefaultLabel(buttonIndex);
    switch (buttonIndex)
    {
        case inviteIndex:
            goToUrl(sitePage(*configuration, "SESSIONINVITE"));
            break;
        case chatIndex:
        case drawIndex:
        case filesIndex:
        case manageIndex:
        case officeIndex:
            // These five share one builder and one target function. The final false sends the
            // chosen item to menuCommand instead of the bookmark handler.
            showMenu(makeButtonMenu(buttonIndex), buttonMenuTarget(buttonIndex), (int) squareSize(*m_mainComponent),
                     false);
            break;
        case sitesIndex:
            showBookmarksMenu();
            break;
        case syncIndex:
            showSyncMenu();
            break;
        default:
            break;
    }
}

// Only tells the user that input is locked; it stops nothing itself, so the caller has to return
// after it.
void BrowserController::showModeratedNotice()
{
    // The bubble is shared with onAlert's popups, so the arrow size is set before each showing
    // instead of relying on the last use.
    m_bubble->setArrowSize(5.0f);
    showBubble(m_mainComponent->getBrowserComponent(), MainComponent::lockNotice, BubbleComponent::above,
               MainComponent::noticeMs);
}

// Builds the menu of one toolbar button from the present state. An index without a case gives an
// empty menu. In the menu::addItem calls the first flag after the command enables the item and the
// second ticks it.
PopupMenu BrowserController::makeButtonMenu(int buttonIndex)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto configuration = currentConfiguration();
    const auto& c = *configuration;
    // Read once for the whole menu: it enables the markup tools and, the other way round, disables
    // the office items while drawing is on.
    const bool drawing = m_drawController->isDrawing();
    PopupMenu result;

    switch (buttonIndex)
    {
        case chatIndex:
        {
            // The ticks show what is open now: the chat window exists, or this user has a camera
            // of their own.
            menu::addItem(result, c, menu::CHAT, true, m_windows.chatWindow != nullptr);
            menu::addItem(result, c, menu::VIDEO, true, m_cameras->hasOwnCamera());
            result.addSeparator();

            PopupMenu add;
            menu::addItem(add, c, menu::STICKYNOTEADDPUBLIC);
            menu::addItem(add, c, menu::STICKYNOTEADDPRIVATE);
            menu::addSubMenu(result, c, menu::STICKYNOTEADD, std::move(add));

            // Each note by its title, in the list's order.
            PopupMenu remove;
            const auto removeTip = menu::tooltip(c, menu::STICKYNOTEREMOVE);
            // The item's id carries the note's position: the third note gets STICKYNOTEREMOVE + 2.
            // The ids following STICKYNOTEREMOVE must therefore stay free of other commands, for
            // as many notes as the list can hold.
            for (int i = 0; i < m_windows.notes.size(); ++i)
                framework::addItem(remove, menu::STICKYNOTEREMOVE + i, m_windows.notes.getNote(i)->getTitle(), true,
                                   false, {}, removeTip);
            menu::addSubMenu(result, c, menu::STICKYNOTEREMOVE, std::move(remove));

            menu::addItem(result, c, menu::STICKYNOTESHOWALL);
            break;
        }
        case drawIndex:
        {
            // With a draw component present, drawing is a single item, ticked while drawing is on.
            // Without one, a submenu offers the ways to start.
            if (m_mainComponent->getDrawComponent() != nullptr)
            {
                menu::addRowItem(result, c, menu::DRAW, menu::DRAWROW, true, drawing);
            }
            else
            {
                PopupMenu start;
                menu::addRowItem(start, c, menu::DRAW, menu::DRAWNORMALROW);
                // Synced drawing can be started only while this user is neither receiving a share
                // nor sending one.
                menu::addItem(start, c, menu::DRAWSYNCED, !receiveStarted() && !isSending());
                menu::addSubMenu(result, c, menu::DRAWROW, std::move(start));
            }
            // The tools stay in the menu when drawing is off, but greyed out, so the menu keeps
            // its shape.
            menu::addItem(result, c, menu::UNDODRAW, drawing);
            menu::addItem(result, c, menu::WHITEBOARD, drawing);
            menu::addItem(result, c, menu::CHANGECOLOR, drawing);
            menu::addSubMenu(result, c, menu::CHANGETYPE, markupToolMenu(), drawing);
            menu::addItem(result, c, menu::SNAPSHOT, drawing);
            break;
        }
        case filesIndex:
            for (int command : { menu::FILES, menu::UPLOADFILE, menu::SCREENSHOTVQ, menu::SCREENSHOT })
                menu::addItem(result, c, command);
            break;
        case manageIndex:
            menu::addItem(result, c, menu::HIDECURSOR, true, m_members.pointerHidden);
            // Only the session's author can choose this; onUser keeps isAuthor up to date from the
            // server's events.
            menu::addItem(result, c, menu::PRESENTER, m_members.isAuthor, m_members.presenterManaged);
            menu::addItem(result, c, menu::TRANSLATE, true, m_windows.translateWindow != nullptr);
            break;
        case officeIndex:
        {
            const auto tip = menu::tooltip(c, menu::OFFICESTANDBY);
            // The standby item has three forms: in standby it shows the fixed text, with a
            // remembered standby window it shows the configured text, and with neither it is
            // disabled. In the first two it is also disabled while drawing.
            if (m_windows.standby)
            {
                // This text is the state's own name, whatever the configuration calls the item.
                framework::addItem(result, menu::OFFICESTANDBY, "Standby", !drawing, false, {}, tip);
            }
            else if (m_windows.standbyWindowName.isNotEmpty())
            {
                framework::addItem(result, menu::OFFICESTANDBY, menu::text(c, menu::OFFICESTANDBY), !drawing, false, {},
                                   tip);
                // Set while the menu is being built, not when the item is chosen, so building the
                // office menu changes the page state in this branch.
                m_page.following = true;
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

PopupMenu BrowserController::makeToolbarMenu()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto configuration = currentConfiguration();
    const auto& c = *configuration;
    auto& app = m_services;
    // A setting that was never stored reads as 0 and so counts as off.
    const auto on = [&app](const char* setting) { return app.getIntSetting(setting, 0) != 0; };
    PopupMenu result;

    // While "showmenu" is off, the toolbar command is put first in this menu; when it is on, the
    // item is left out.
    if (!on("showmenu"))
    {
        menu::addItem(result, c, menu::TOOLBARMENU);
        result.addSeparator();
    }
    menu::addItem(result, c, menu::VISITVQ);
    menu::addItem(result, c, menu::TUTORIAL, true, m_windows.tutorialWindow != nullptr);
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
    auto* browser = m_mainComponent->getBrowser();
    // Left out only when a browser exists and uses Internet Explorer; with no browser yet the item
    // is offered. Its tick follows the "nohardwareacceleration" setting, so a tick stands for the
    // nonzero value.
    if (browser == nullptr || !browser->isUsingInternetExplorer())
        menu::addItem(result, c, menu::GPUACCELERATION, true, on("nohardwareacceleration"));
    menu::addItem(result, c, menu::CLEARCOOKIES);
    // The same configuration value decides in onPresenter whether the window becomes resizable
    // again after presenter mode.
    if (c.getInt("RESIZABLE") != 0)
        menu::addItem(result, c, menu::RESETSIZE);
    result.addSeparator();
    menu::addItem(result, c, menu::HELP);
    menu::addItem(result, c, menu::ABOUT);
    menu::addItem(result, c, menu::QUITAPP);
    return result;
}

// Offers the toolbar's buttons as a menu, in toolbar order and under their default labels.
PopupMenu BrowserController::makeToolbarButtonsMenu()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    PopupMenu result;
    for (int i = signOnIndex; i <= helpIndex; ++i)
    {
        // Signing on is always possible, the sessions page needs cookies, and every other button
        // needs a running session.
        const bool enabled = i == signOnIndex     ? true
                             : i == sessionsIndex ? getCookies().isNotEmpty()
                                                  : m_connection.inSession;
        // The id is the base plus the button's index, so chat, index 3, becomes TOOLBARBUTTON + 3.
        result.addItem(menu::TOOLBARBUTTON + i, toolbarDefaultLabel(i), enabled, false);
    }
    return result;
}

void BrowserController::showToolbarButtonsMenu()
{
    showMenu(makeToolbarButtonsMenu(), atPointer(), (int) squareSize(*m_mainComponent), false);
}

// Gives the screen area a button's menu opens at, or the pointer's position when "showmenu" is off
// or the button does not exist.
Rectangle<int> BrowserController::buttonMenuTarget(int buttonIndex) const
{
    auto* button = m_mainComponent->getToolbarButton(buttonIndex);
    if (m_services.getIntSetting("showmenu", 0) == 0 || button == nullptr)
        return atPointer();
    // An area, not a point: the framework opens a menu at a point towards the wider side of the
    // screen, so on the right half it would end at the button and cover the buttons before it.
    const auto area = button->getScreenBounds();
    // The area reaches one toolbar square down from the button's top, whatever the button's own
    // height: a top of 100 and a square of 45.6 give a bottom of 145.
    const auto bottom = (int) ((float) area.getY() + squareSize(*m_mainComponent));
    // Keeps the area at least one pixel wide and high, since an empty one would be the point that
    // is to be avoided here.
    return area.withWidth(jmax(1, area.getWidth())).withBottom(jmax(area.getY() + 1, bottom));
}

// The toolbar menu can also be asked for by SHOWTOOLBARMENU while the main window is minimised.
// Its settings button is then not on the screen, so the pointer's position is used.
Rectangle<int> BrowserController::toolbarMenuTarget() const
{
    auto* window = m_services.getMainWindow();
    auto* settings = m_mainComponent->getSettingsButton();
    if ((window != nullptr && window->isMinimised()) || settings == nullptr)
        return atPointer();
    return settings->getScreenBounds();
}

void BrowserController::showMenu(const PopupMenu& menu, Rectangle<int> target, int itemHeight, bool bookmarks)
{
    // The caller's menu is const, so the item height is set on a copy.
    auto shown = menu;
    framework::setStandardItemHeight(shown, itemHeight);
    const auto options = PopupMenu::Options().withTargetScreenArea(target).withStandardItemHeight(itemHeight);
    // Returns before anything is chosen. The lambda runs later and holds the controller weakly, so
    // get() gives null if the controller was destroyed while the menu was open.
    shown.showMenuAsync(options,
                        [controller = WeakReference<BrowserController>(this), bookmarks](int result)
                        {
                            if (bookmarks)
                                bookmarkItemChosenCallback(result, controller.get());
                            else
                                menuItemChosenCallback(result, controller.get());
                        });
}

void BrowserController::menuItemChosenCallback(int result, BrowserController* controller)
{
    // The framework reports 0 when a menu is dismissed without a choice, which is why no command
    // may have the id 0.
    if (result != 0 && controller != nullptr)
        controller->menuCommand(result);
}

// Bookmark results have a handler of their own, so they are not read as command ids here.
void BrowserController::bookmarkItemChosenCallback(int result, BrowserController* controller)
{
    if (result != 0 && controller != nullptr)
        controller->bookmarkItemChosen(result);
}

// Returns true when the message is dealt with; false lets handleAppMessage offer it to the
// handlers that follow.
bool BrowserController::handleMenuMessage(const VQMessage& message)
{
    switch (message.id)
    {
        case SHOWTOOLBARMENU:
            // Takes the same path as a click on the settings button.
            toolbarButtonClicked(toolbarMenuIndex);
            return true;
        case DOWNLOADFINISHED:
        {
            // The hardware-acceleration switch asks for a new page browser as a finished download
            // with no file; real downloads are the files' own.
            const auto* status = static_cast<const String*>(message.data1);
            // Both texts are only looked at, not taken, so on a false return the next handler can
            // still take them from the message.
            const auto* path = static_cast<const String*>(message.data2);
            // A nonzero param2 with status "200" and no path rebuilds the browser; the same
            // message with a path such as "a.zip" is passed on.
            if (message.param2 == 0 || status == nullptr || *status != "200" || (path != nullptr && path->isNotEmpty()))
                return false;
            rebuildBrowser();
            return true;
        }
        default:
            return false;
    }
}
} // namespace juce
