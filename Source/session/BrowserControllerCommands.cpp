// The menu commands: the dispatch by id, the commands on this user's presence in the session, on
// the pages, the help and the application, and the preference switches, which change the settings
// file and the program at once.
#include "session/BrowserController.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "markup/CursorHandler.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponent.h"
#include "ui/MediaWindow.h"
#include "ui/MenuTables.h"

#include <algorithm>

namespace juce
{
namespace
{
constexpr int mediaWindowLoadDelayMs = 500;

// The user setting each preference command switches between 0 and 1.
struct PreferenceSwitch
{
    int command;
    const char* setting;
};
constexpr PreferenceSwitch preferenceSwitches[] = {
    { menu::SHOWMENU, "showmenu" },        { menu::PROMPTS, "prompts" },
    { menu::POSITIONS, "positions" },      { menu::GOOGLEDOCS, "docsviewer" },
    { menu::NORMALCAPTURE, "gdicapture" }, { menu::GPUACCELERATION, "nohardwareacceleration" },
};

// The window the main component is the content of; the component itself while it is in none.
Component& mainWindowOf(MainComponent& content)
{
    return *content.getTopLevelComponent();
}
} // namespace

void BrowserController::menuCommand(int commandId)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    debugLog("BrowserController::menuCommand: " + String(commandId));
    // Help comes after the others and is opened at the page about the last of them.
    if (commandId >= menu::TOOLBARMENU && commandId < menu::HELP)
        m_page.lastActionText = menu::defaultText(commandId);

    if (commandId >= menu::TOOLBARBUTTON)
    {
        toolbarButtonClicked(commandId - menu::TOOLBARBUTTON);
        return;
    }
    if (commandId >= menu::STICKYNOTEREMOVE)
    {
        notesCommand(commandId);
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
            mediaCommand(commandId);
            break;
        case menu::DRAW:
        case menu::DRAWSYNCED:
        case menu::UNDODRAW:
        case menu::WHITEBOARD:
        case menu::CHANGECOLOR:
        case menu::FREEHAND:
        case menu::FREEHAND + 1:
        case menu::FREEHAND + 2:
        case menu::FREEHAND + 3:
        case menu::DRAWWIDTH:
        case menu::EXITMARKUP:
            m_markup->markupCommand(commandId);
            break;
        case menu::SNAPSHOT:
        case menu::FILES:
        case menu::UPLOADFILE:
        case menu::SCREENSHOTVQ:
        case menu::SCREENSHOT:
        case menu::OFFICESTANDBY:
        case menu::CREATEDOCUMENT:
        case menu::OPENDOCUMENT:
            m_files->filesCommand(commandId);
            break;
        case menu::STICKYNOTEADDPUBLIC:
        case menu::STICKYNOTEADDPRIVATE:
        case menu::STICKYNOTESHOWALL:
            notesCommand(commandId);
            break;
        case menu::HIDECURSOR:
            hideCursorCommand();
            break;
        case menu::PRESENTER:
            presenterCommand();
            break;
        case menu::TRANSLATE:
            translateCommand();
            break;
        case menu::VISITVQ:
            openModeratedPage("defaultmainpage");
            break;
        case menu::TUTORIAL:
            postMessage(new VQMessage(OPENTUTORIAL, 0, 0, nullptr, nullptr));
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
            shutdown(true);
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
            goToUrl(page.contains(uri) ? page : uri + page);
            break;
        }
        case menu::CLEARCOOKIES:
            clearCookiesCommand();
            break;
        case menu::RESETSIZE:
            resetSizeCommand();
            break;
        case menu::HELP:
            openHelp();
            break;
        case menu::ABOUT:
            aboutCommand();
            break;
        case menu::QUITAPP:
            quitCallback(0, nullptr, m_services);
            break;
        default:
            // The rows of submenus and of other menus' items: only the last action changed.
            break;
    }
}

void BrowserController::hideCursorCommand()
{
    // Pointer events are held back while the pointer is hidden: the notice that it goes leaves
    // before the flag is set, the notice that it is back after the flag is cleared.
    if (!m_members.pointerHidden)
    {
        sendMouse(0, 0, "disabled", false, 0, 0, 0);
        m_members.pointerHidden = true;
    }
    else
    {
        m_members.pointerHidden = false;
        sendMouse(0, 0, "enabled", false, 0, 0, 0);
    }
}

void BrowserController::presenterCommand()
{
    m_members.presenterManaged = !m_members.presenterManaged;
    const bool managed = m_members.presenterManaged;

    JsonObject payload;
    payload["state"] = std::string(managed ? "enabled" : "disabled");
    payload["index"] = 0;
    if (currentConfiguration()->getInt("RESIZABLE") != 0)
        payload["bounds"] = mainWindowOf(*m_mainComponent).getBounds().toString().toStdString();
    sendMessage("Presenter", payload, channel);

    // The presenter sees nobody else's pointer; giving the session back shows them again.
    m_cursors->showAllCursors(!managed);
    m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
}

void BrowserController::translateCommand()
{
    if (m_windows.translateWindow != nullptr)
    {
        m_windows.translateWindow.reset();
        return;
    }

    // The right half of the main window.
    const auto origin = mainWindowOf(*m_mainComponent).getScreenPosition();
    const int width = m_mainComponent->getWidth() / 2;
    auto* window = openMediaWindow("Translate", TRANSLATECLOSED,
                                   { origin.x + width, origin.y, width, m_mainComponent->getHeight() });
    m_windows.translateWindow.reset(window);
    new PostDelay(window, MediaWindow::BROWSE, mediaWindowLoadDelayMs, 0, 0,
                  std::make_unique<String>(configured("TRANSLATE")));
}

void BrowserController::openModeratedPage(const char* pageKey)
{
    if (m_members.presenterLocked && !m_members.isAuthor)
    {
        showModeratedNotice();
        return;
    }
    goToUrl(configured(pageKey));
}

void BrowserController::resetSizeCommand()
{
    auto* window = dynamic_cast<BaseWindow*>(&mainWindowOf(*m_mainComponent));
    if (window == nullptr)
        return;
    const auto scale = window->getWindowScale();
    window->setSize((int) (1024 * scale), (int) (768 * scale));
}

void BrowserController::openHelp()
{
    const auto url = configured("HELP") + "#" + m_page.lastActionText.replace(" ", "_");
    debugLog("BrowserController::HELP: " + url);
    if (auto* open = dynamic_cast<MediaWindow*>(m_windows.helpWindow.get()))
    {
        open->toFront(true);
        open->postMessage(new VQMessage(MediaWindow::BROWSE, 0, 0, std::make_unique<String>(url)));
        return;
    }

    // The left half of the main window.
    const auto origin = mainWindowOf(*m_mainComponent).getScreenPosition();
    auto* window = openMediaWindow(
        "Help", HELPCLOSED, { origin.x, origin.y, m_mainComponent->getWidth() / 2, m_mainComponent->getHeight() });
    m_windows.helpWindow.reset(window);
    new PostDelay(window, MediaWindow::BROWSE, mediaWindowLoadDelayMs, 0, 0, std::make_unique<String>(url));
}

void BrowserController::aboutCommand()
{
    auto& app = m_services;
    const auto configuration = currentConfiguration();
    app.showMessageBoxAsync(
        MessageBoxIconType::NoIcon, configuration->getString("BRAND") + " - " + configuration->getString("DESCRIPTION"),
        "Version: " + app.getApplicationVersion() + "\r\n\r\nBuilt by " + configuration->getString("CREATOR")
            + "\r\n\r\nLicence: GNU General Public License, version 3",
        {}, nullptr, nullptr);
}

void BrowserController::togglePreference(int commandId)
{
    const auto* found = std::find_if(std::begin(preferenceSwitches), std::end(preferenceSwitches),
                                     [commandId](const auto& entry) { return entry.command == commandId; });
    if (found == std::end(preferenceSwitches))
        return;
    const char* setting = found->setting;

    auto& app = m_services;
    const int value = app.getIntSetting(setting, 0) == 0 ? 1 : 0;
    app.setSetting(setting, value);

    switch (commandId)
    {
        case menu::SHOWMENU:
            m_preferences.showMenu = value;
            m_mainComponent->resized();
            m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
            break;
        case menu::PROMPTS:
            m_preferences.promptsEnabled = value;
            app.setTooltipsShown(value != 0);
            if (value != 0)
                app.restoreHints();
            break;
        case menu::POSITIONS:
            m_preferences.savePositions = value;
            if (value == 0)
                app.clearStoredWindowBounds(false);
            break;
        case menu::GPUACCELERATION:
            // The new page browser is built from the message loop, as a finished download with no
            // file asks for one.
            postMessage(
                new VQMessage(DOWNLOADFINISHED, 0, 1, std::make_unique<String>("200"), std::make_unique<String>()));
            break;
        default:
            break;
    }
}

void BrowserController::experimentalCommand()
{
    auto& app = m_services;
    const int value = app.getIntSetting("experimental", 0);
    if (value == 0)
        app.showMessageBoxAsync(MessageBoxIconType::WarningIcon, "WARNING!",
                                "Experimental features are unsupported!!\n\nExperimental features may fail to work, "
                                "cause crashes, corrupt your\nsessions, or may leave "
                                    + configured("BRAND") + " in an unusable state.\n\nUse at your own risk.",
                                {}, nullptr, nullptr);
    app.setSetting("experimental", value == 0 ? 1 : 0);
}

void BrowserController::rebuildBrowser()
{
    m_mainComponent->showProgressBar(false);
    shutdown(true);
    // The old view goes first: a view made while it still runs would join its browser process,
    // which ends with it, and the changed switches only reach a browser that starts anew.
    m_mainComponent->setBrowser(nullptr);
    m_mainComponent->createBrowser();
    m_mainComponent->resized();
    new PostDelay(this, LOADURL, startDelayMs, 0, 0, std::make_unique<String>(m_page.currentUrl));
}
} // namespace juce
