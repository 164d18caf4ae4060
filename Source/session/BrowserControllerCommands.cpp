// The menus wired to the session, and the session's own commands: this user's presence in the
// session, the translate and help windows, and the page browser built anew.
#include "session/BrowserController.h"
#include "session/SessionCameras.h"
#include "session/SessionMenus.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "core/ThreadCheck.h"
#include "browser/BrowserComponent.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/BaseWindow.h"
#include "ui/MainComponent.h"
#include "ui/MediaWindow.h"
#include "ui/MenuTables.h"

namespace tavesk
{
namespace
{
constexpr int mediaWindowLoadDelayMs = 500;

// The window the main component is the content of; the component itself while it is in none.
Component& mainWindowOf(MainComponent& content)
{
    return *content.getTopLevelComponent();
}
} // namespace

void BrowserController::wireMenus()
{
    auto& menus = *m_menus;
    menus.onSessionState = [this]
    {
        SessionMenus::SessionState state;
        state.inSession = m_connection.inSession;
        state.sessionCookiesSet = m_connection.sessionCookiesSet;
        state.inputLocked = isInputLocked();
        state.signedIn = getCookies().isNotEmpty();
        state.isAuthor = m_members.isAuthor;
        state.presenterManaged = m_members.presenterManaged;
        state.pointerHidden = m_members.pointerHidden;
        state.chatOpen = m_windows.chatWindow != nullptr;
        state.ownCamera = m_cameras->hasOwnCamera();
        state.drawing = m_drawController->isDrawing();
        state.shareRuns = receiveStarted() || isSending();
        state.translateOpen = m_windows.translateWindow != nullptr;
        state.tutorialOpen = m_windows.tutorialWindow != nullptr;
        state.standby = m_windows.standby;
        state.standbyWindowKnown = m_windows.standbyWindowName.isNotEmpty();
        const auto& notes = m_notes->getNotes();
        for (int i = 0; i < notes.size(); ++i)
            state.noteTitles.add(notes.getNote(i)->getTitle());
        return state;
    };
    menus.onMediaCommand = [this](int commandId) { mediaCommand(commandId); };
    menus.onMarkupCommand = [this](int commandId) { m_markup->markupCommand(commandId); };
    menus.onFilesCommand = [this](int commandId) { m_files->filesCommand(commandId); };
    menus.onNotesCommand = [this](int commandId) { m_notes->notesCommand(commandId); };
    menus.onHideCursor = [this] { hideCursorCommand(); };
    menus.onPresenter = [this] { presenterCommand(); };
    menus.onTranslate = [this] { translateCommand(); };
    menus.onClearCookies = [this] { clearCookiesCommand(); };
    menus.onHelp = [this] { openHelp(); };
    menus.onQuit = [this] { quitCallback(0, nullptr, m_services); };
    menus.onShutdown = [this] { shutdown(true); };
    menus.onGoToUrl = [this](const String& address) { goToUrl(address); };
    menus.onLastAction = [this](const String& text) { m_page.lastActionText = text; };
    menus.onModeratedNotice = [this] { showModeratedNotice(); };
    menus.onBookmarksMenu = [this] { m_bookmarkMenus->showBookmarksMenu(); };
    menus.onSyncMenu = [this] { showSyncMenu(); };
    menus.onMarkupToolMenu = [this] { return markupToolMenu(); };
    menus.onFollowStandbyWindow = [this] { m_page.following = true; };
}

void BrowserController::menuCommand(int commandId)
{
    m_menus->menuCommand(commandId);
}

void BrowserController::toolbarButtonClicked(int buttonIndex)
{
    m_menus->toolbarButtonClicked(buttonIndex);
}

void BrowserController::showModeratedNotice()
{
    m_bubble->setArrowSize(5.0f);
    showBubble(m_mainComponent->getBrowserComponent(), MainComponent::lockNotice, BubbleComponent::above,
               MainComponent::noticeMs);
}

bool BrowserController::handleMenuMessage(const VQMessage& message)
{
    switch (message.id)
    {
        case SHOWTOOLBARMENU:
            m_menus->toolbarButtonClicked(MainComponent::settingsButtonAction);
            return true;
        case DOWNLOADFINISHED:
        {
            // The hardware-acceleration switch asks for a new page browser as a finished download
            // with no file; real downloads are the files' own.
            const auto* status = static_cast<const String*>(message.data1);
            const auto* path = static_cast<const String*>(message.data2);
            if (message.param2 == 0 || status == nullptr || *status != "200" || (path != nullptr && path->isNotEmpty()))
                return false;
            rebuildBrowser();
            return true;
        }
        default:
            return false;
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
} // namespace tavesk
