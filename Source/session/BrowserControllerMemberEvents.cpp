// The server's events about the members and the session: who this user is, joining and leaving,
// notices, the pointer colour, presenter mode, window bounds, the chat and the bookmarks.
#include "session/BrowserController.h"

#include "browser/BrowserComponent.h"
#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/OutsideText.h"
#include "core/ThreadCheck.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "ui/BaseWindow.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

namespace tavesk
{

namespace
{
Component* findByName(Component& parent, const String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findByName(*child, name))
            return found;
    }
    return nullptr;
}
} // namespace

void BrowserController::onUser(const serverevents::User& event)
{
    // The server also tells of the other members: an event naming another user id than this one's
    // is about that member, and never changes who this user is or whether this user is in the
    // session.
    const auto ownId = getUserId();
    if (event.userId && ownId.isNotEmpty() && *event.userId != ownId)
    {
        const auto member = event.name.value_or(String());
        if (event.exit)
            removeParticipantPage(member);
        else if (event.join && member.isNotEmpty())
            setParticipantPage(member, {}, -1);
        if (event.author)
            m_members.isAuthor = *event.author == ownId;
        if (event.syncAvailable)
            m_sync.syncAvailable = *event.syncAvailable;
        return;
    }

    if (event.userId)
        setSessionString(m_userId, *event.userId);
    if (event.name)
        setSessionString(m_userName, *event.name);
    if (event.storageId)
        m_members.storageId = *event.storageId;
    if (event.exit)
    {
        // The main window's bounds go to the server under the session's name before leaving.
        auto bounds = std::make_unique<String>();
        if (auto* window = m_services.getMainWindow())
            *bounds = window->getBounds().toString();
        postMessage(new VQMessage(SENDWINDOW, 0, 0, std::make_unique<String>(getCurrentSession()), std::move(bounds)));
        postMessage(new VQMessage(EXITEDSESSION, 0, 0, nullptr, nullptr));
    }
    if (event.join)
    {
        setSessionString(m_currentSession, *event.join);
        postMessage(new VQMessage(JOINEDSESSION, 0, 0, nullptr, nullptr));
    }
    if (event.author)
        m_members.isAuthor = *event.author == getUserId();
    if (event.syncAvailable)
        m_sync.syncAvailable = *event.syncAvailable;
}

void BrowserController::onAlert(const serverevents::Alert& event)
{
    if (!event.kind || !event.message)
        return;

    const auto& kind = *event.kind;
    const auto& message = *event.message;
    Component* target = nullptr;
    if (event.component)
        target = findByName(*m_mainComponent, *event.component);
    else if (auto* page = m_mainComponent->getBrowserComponent())
        target = page;

    if (kind == "Alert")
    {
        // One box at a time: a server's flood of alerts would otherwise open a window for each,
        // to be closed one by one. Those that come meanwhile wait, unless they repeat the last one.
        auto& waiting = m_members.waitingAlerts;
        const auto text = cutNotice(message);
        if (!m_members.alertBoxOpen)
            showAlertBox(text);
        else if (text == m_members.lastAlert)
            return;
        else if (waiting.size() < maxWaitingAlerts)
            waiting.push_back(text);
        else
            debugLog("BrowserController::onAlert: " + String((int) waiting.size()) + " alerts wait: one more dropped");
        m_members.lastAlert = text;
    }
    else if (kind == "Popup")
    {
        m_bubble->setArrowSize(5.0f);
        showBubble(target, message, BubbleComponent::above, 5000);

        static const String left = "User ", leftEnd = " has left the session";
        if (message.startsWith(left) && message.endsWith(leftEnd))
            removeParticipantPage(message.replace(left, {}).replace(leftEnd, {}));
    }
}

void BrowserController::showAlertBox(const String& text)
{
    m_members.alertBoxOpen = true;
    WeakReference<BrowserController> weak(this);
    m_services.showMessageBoxAsync(MessageBoxIconType::InfoIcon, configured("BRAND"), text, {}, m_mainComponent,
                                   ModalCallbackFunction::create(
                                       [weak](int)
                                       {
                                           if (auto* controller = weak.get())
                                               controller->alertBoxClosed();
                                       }));
}

void BrowserController::alertBoxClosed()
{
    m_members.alertBoxOpen = false;
    auto& waiting = m_members.waitingAlerts;
    // Boxes closed as the program ends open no more.
    if (m_services.isClosing())
        waiting.clear();
    if (waiting.empty())
    {
        m_members.lastAlert = {};
        return;
    }
    const auto next = waiting.front();
    waiting.pop_front();
    showAlertBox(next);
}

uint32 BrowserController::rgbFromHex(const String& text)
{
    uint32 value = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const int digit = CharacterFunctions::getHexDigitValue(p.getAndAdvance());
        if (digit >= 0)
            value = ((value << 4) | (uint32) digit) & 0xffffffu;
    }
    return value;
}

void BrowserController::onColor(const serverevents::Color& event)
{
    if (event.index && event.colour)
    {
        const auto& text = *event.colour;
        const int index = *event.index;
        const Colour colour(0xff000000u | rgbFromHex(text));
        m_members.cursorIndex = index;
        m_members.cursorColour = colour.getARGB();
        debugLog("SocketController::ONCOLOR:createLocalCursor Mouse id is: " + String(index) + ", string color: " + text
                 + ", Colour is: " + colour.toString());
        m_drawController->setColour(colour);
        m_cursors->createLocalCursor(index, colour);
    }
    else if (event.reload)
    {
        m_services.refetchConfiguration();
    }
}

void BrowserController::onPresenter(const serverevents::Presenter& event)
{
    if (!event.state)
        return;

    const auto& state = *event.state;
    auto* window = m_services.getMainWindow();
    if (state == "enabled" || state == "managed")
    {
        if (state == "managed")
            m_members.presenterManaged = true;
        m_members.presenterLocked = state == "enabled";
        m_cursors->showAllCursors(false);
        if (event.index)
        {
            const int index = *event.index;
            m_cursors->setCursorState(index, m_cursors->getCursorState(index) | CursorImageComponent::enabled);
        }
        m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
        if (event.bounds && window != nullptr)
            window->setResizable(false, false);
    }
    else if (state == "disabled")
    {
        m_members.presenterLocked = false;
        m_cursors->showAllCursors(true);
        m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
        if (currentConfiguration()->getInt("RESIZABLE") != 0 && window != nullptr)
            window->setResizable(true, false);
    }
}

void BrowserController::onWindow(const serverevents::Window& event)
{
    if (!event.complete)
        return;

    const auto& name = event.name;
    const auto& bounds = event.bounds;
    if (!bounds)
    {
        debugLog("BrowserController::handleSocketEvent: Window: bounds that are not four integers ignored");
        return;
    }
    // Bounds from the server are made to fit a display: a window off every screen or without size
    // could not be seen or reached again.
    const auto fitted = BaseWindow::fitToDisplays(*bounds);
    auto& app = m_services;
    auto* mainWindow = app.getMainWindow();

    // The server's "flags" is the window's zoom times 1000. It is held to the range the zoom
    // buttons reach (levels 1 to 8): the window's content sizes itself by the zoom, so a zoom from
    // outside of a million would ask for a window millions of pixels wide. The server names the
    // camera windows only: the chat, help and sync windows are not its to move.
    if (auto* window = dynamic_cast<BaseWindow*>(m_mainComponent->findWindow(name)))
    {
        window->setBounds(fitted);
        window->setMagnify(jlimit(0.25f, 2.0f, (float) event.zoom / 1000.0f));
        return;
    }

    // A name without text names no window.
    if (mainWindow == nullptr || name.isEmpty())
        return;
    if (m_windows.standby && app.getIntSetting("positions", 0) != 0 && m_windows.standbyWindowName.startsWith(name))
        mainWindow->setBounds(fitted);
    else if (m_connection.inSession && name == getCurrentSession())
        mainWindow->setBounds(fitted);
}

void BrowserController::onChat(const serverevents::Chat& event)
{
    if (event.state == "enabled")
        postMessage(new VQMessage(OPENCHAT, 0, 0, nullptr, nullptr));
}

void Bookmarks::set(const String& url, const String& title)
{
    if (const auto known = m_index.find(url); known != m_index.end())
    {
        m_entries[known->second].second = title;
        return;
    }
    m_index.emplace(url, m_entries.size());
    m_entries.emplace_back(url, title);
}

void Bookmarks::remove(const String& url)
{
    const auto known = m_index.find(url);
    if (known == m_index.end())
        return;
    const auto position = known->second;
    m_entries.erase(m_entries.begin() + (std::ptrdiff_t) position);
    m_index.erase(known);
    for (auto& [address, index] : m_index)
        if (index > position)
            --index;
}

void Bookmarks::clear()
{
    m_entries.clear();
    m_index.clear();
}

String Bookmarks::titleOf(const String& url) const
{
    const auto known = m_index.find(url);
    return known != m_index.end() ? m_entries[known->second].second : String();
}

StringArray Bookmarks::getAllKeys() const
{
    StringArray urls;
    for (const auto& entry : m_entries)
        urls.add(entry.first);
    return urls;
}

void BrowserController::onBookmarks(const serverevents::Bookmarks& event)
{
    if (event.add)
        m_members.bookmarks.set(*event.add, event.title.value_or(*event.add));
    else if (event.remove)
        m_members.bookmarks.remove(*event.remove);
}
} // namespace tavesk
