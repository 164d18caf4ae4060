// The SYNC button's menu: one item that joins, pauses or ends a sync by the controller's state,
// then the sources this client can share. A choice is read against the lists of the latest build,
// by its id, so a window left out of the menu never shifts another's name. Message thread only.
#include "session/BrowserController.h"
#include "session/SessionMenus.h"

#include "platform/PortalScreenCast.h"
#include "platform/WindowSystem.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "framework/DisplayScale.h"
#include "framework/MenuItemTooltips.h"
#include "markup/StickyNote.h"
#include "ui/MainComponent.h"
#include "ui/MenuTables.h"

namespace tavesk
{
namespace
{
// The menu table's rows of the sync menu's items.
enum SyncMenuRow
{
    windowRow = -3,
    standbyRow = 26,
    joinRow = 27,
    endRow = 28,
    documentRow = 29,
    browserRow = 30,
    desktopRow = 31
};

// The note on a Wayland desktop: shown disabled, so never chosen; an id no source has.
constexpr int portalNoteChoice = -4;

void* nativeWindowOf(const Component* component)
{
    if (component == nullptr)
        return nullptr;
    auto* peer = component->getPeer();
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
}
} // namespace

PopupMenu BrowserController::makeSyncMenu()
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const auto configuration = currentConfiguration();
    const auto& c = *configuration;
    auto& sources = m_sync.syncSources;
    sources.clear();
    PopupMenu result;

    const auto addRow = [&](int id, int row, const String& text, bool enabled, bool ticked)
    { framework::addItem(result, id, text, enabled, ticked, {}, menu::tooltip(c, row)); };

    bool sourcesEnabled = false;
    if (receiveStarted())
    {
        addRow(syncStateChoice, standbyRow, menu::text(c, standbyRow), true, receiver().isSuspended());
    }
    else if (isSending())
    {
        addRow(syncStateChoice, endRow, menu::text(c, endRow), true, false);
    }
    else
    {
        const bool joinable = m_sync.syncAvailable || receiver().isSuspended();
        addRow(syncStateChoice, joinRow, menu::text(c, joinRow), joinable, false);
        sourcesEnabled = !joinable;
    }
    result.addSeparator();

    // Names by menu id: none for 0, the three own sources, then each window by its id.
    sources.add({});
    addRow(SYNC_DOCUMENT, documentRow, menu::text(c, documentRow), sourcesEnabled, m_sync.syncType == SYNC_DOCUMENT);
    sources.add("Netsync");
    addRow(SYNC_BROWSER, browserRow, c.getString("BRAND") + menu::text(c, browserRow), sourcesEnabled,
           m_sync.syncType == SYNC_BROWSER);
    sources.add("Browser sync");
    addRow(SYNC_DESKTOP, desktopRow, menu::text(c, desktopRow), sourcesEnabled, m_sync.syncType == SYNC_DESKTOP);
    sources.add("Desktop sync");
    // On a Wayland desktop the X server sees only its own windows: the desktop share goes through
    // the desktop's dialog, which offers the screens and windows, and no window is listed here.
    const bool wayland = platform::isWaylandSession();
    if (wayland)
        result.addItem(portalNoteChoice, menu::portalChoiceText, false, false);
    result.addSeparator();

    const auto& windows = m_share->refreshShareableWindows();

    Array<void*> excluded;
    if (auto* chat = nativeWindowOf(m_windows.chatWindow.get()))
        excluded.add(chat);
    for (int i = 0; i < m_notes->getNotes().size(); ++i)
        if (auto* note = nativeWindowOf(m_notes->getNotes().getNote(i)))
            excluded.add(note);

    for (int i = 0; i < windows.size(); ++i)
    {
        const auto id = firstWindowChoice + i;
        if (excluded.contains(windows[i]))
        {
            sources.set(id, {});
            continue;
        }
        // A window that closed since it was listed has no title: it is left out of the menu.
        const auto title = getShareableWindowTitle(windows[i]);
        sources.set(id, title);
        if (title.isNotEmpty())
            addRow(id, windowRow, title, sourcesEnabled, windows[i] == m_share->getSharedWindow());
    }
    return result;
}

String BrowserController::getShareableWindowTitle(void* window)
{
    return platform::windowTitle(window);
}

void BrowserController::syncItemChosenCallback(int result, BrowserController* controller)
{
    if (result != 0 && controller != nullptr)
        controller->syncItemChosen(result);
}

void BrowserController::syncItemChosen(int result)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    if (result == syncStateChoice)
    {
        if (receiveStarted())
        {
            postMessage(new VQMessage(ONSTOPSYNC, 1, m_services.getIntSetting("prompts", 0), nullptr, nullptr));
        }
        else if (isSending())
        {
            postMessage(new VQMessage(STOPSYNCSEND, 0, 0, nullptr, nullptr));
        }
        else
        {
            debugLog("BrowserController::syncItemChosenCallback");
            sendUpdate("sync");
            m_connection.joinRequested = true;
            m_page.lastActionText = "Join in-progess sync";
        }
        return;
    }
    postMessage(new VQMessage(STARTSYNCSEND, result, 0, nullptr, nullptr));
    m_page.lastActionText =
        result >= SYNC_DOCUMENT && result <= SYNC_DESKTOP ? menu::defaultText(endRow + result) : String("Syncing");
}

void BrowserController::showSyncMenu()
{
    auto menu = makeSyncMenu();
    const auto height = (int) getWindowScaling(nullptr, m_mainComponent->getMainWindow());
    framework::setStandardItemHeight(menu, height);
    const auto options =
        PopupMenu::Options().withTargetScreenArea(m_menus->buttonMenuTarget(SYNC)).withStandardItemHeight(height);
    menu.showMenuAsync(options, [controller = WeakReference<BrowserController>(this)](int result)
                       { syncItemChosenCallback(result, controller.get()); });
}
} // namespace tavesk
