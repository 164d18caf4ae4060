// The server's events of what the other members do in their browsers: the pages they go to, which
// this client follows, and their pointers, shown over this client's page or, while this client
// shares its screen, taken as input on it.
#include "session/BrowserController.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/ThreadCheck.h"
#include "markup/CursorHandler.h"
#include "markup/DrawController.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

namespace tavesk
{

namespace
{
// A position from the wire as the 16-bit value a window message carries; NaN never gets here.
int positionOf(double value)
{
    return (int) jlimit(-32768.0, 32767.0, value);
}

int packed(int low, int high)
{
    return (int) (((uint32) high << 16) | ((uint32) low & 0xffffu));
}
} // namespace

const StringArray& sessionwire::mouseActions()
{
    static const StringArray actions { "move", "up", "down", "rup", "rdown", "enabled", "disabled", "wheel" };
    return actions;
}

void BrowserController::onUrl(const serverevents::Url& event)
{
    const auto& href = event.href;
    // Another member's address never runs script, opens a local file or reaches a scheme
    // handler here: only web pages are recorded and followed.
    if (href.isNotEmpty() && !SessionPageHooks::isWebAddress(href))
    {
        debugLog("BrowserController::handleSocketEvent: Url: not followed: " + href.substring(0, 200));
        return;
    }
    if (event.user)
        setParticipantPage(*event.user, href, -1);

    if (event.force && href.isNotEmpty())
    {
        m_page.following = true;
        followUrl(href);
        return;
    }

    const auto& current = m_page.currentUrl;
    const auto fileDownload = configured("FILEDOWNLOAD");
    const bool candidate = !m_connection.sessionCookiesSet && href.isNotEmpty() && href != current
                           && !(current.startsWith("file://") && href.startsWith(fileDownload));
    if (!candidate)
        return;

    m_page.following = true;
    if (m_windows.standby && !m_members.presenterLocked)
    {
        m_page.currentUrl = href;
        showBubble(m_mainComponent,
                   event.user.value_or(String()) + " has browsed to a new page.\nClick Bookmarks to join their layer.",
                   m_bubble->getAllowedPlacement(), 5000);
        setStatusBits(0x1000, 0x800);
        return;
    }
    followUrl(href);
}

void BrowserController::followUrl(const String& href)
{
    m_mainComponent->setAddressText(href);
    browseTo(href, false);
    setStatusBits(0x800, 0x1000);
}

BrowserController::InjectedMouse BrowserController::injectedMouseFor(const String& action, int x, int y, float wheel,
                                                                     Point<int> wheelCentre)
{
    static const std::pair<const char*, int> buttons[] = {
        { "move", 0x200 }, { "up", 0x202 }, { "down", 0x201 }, { "rup", 0x205 }, { "rdown", 0x204 }
    };
    for (const auto& [name, message] : buttons)
        if (action == name)
            return { message, 1, packed(x, y) };
    if (action == "wheel")
    {
        // The wheel's movement is the high word of wParam: a signed 16-bit value.
        const auto delta = (int) jlimit(-32768.0f, 32767.0f, wheel * 512.0f);
        return { 0x20a, packed(0, delta), packed(wheelCentre.x, wheelCentre.y) };
    }
    return {};
}

void BrowserController::onMouse(const serverevents::Mouse& event)
{
    const int index = event.index;
    const uint32 rgb = rgbFromHex(event.colour);
    const int colour = (int) ((rgb << 8) | 0xffu);
    const int x = positionOf(event.x), y = positionOf(event.y);
    const auto n = event.action;
    const auto action =
        n >= 0 && n < sessionwire::mouseActions().size() ? sessionwire::mouseActions()[(int) n] : String();
    const auto shared = event.shared;
    const auto width = event.width;
    const int type = event.type;
    const int timestamp = event.timestamp;
    const auto& name = event.name;

    // A pointer tells where a member the session announced is; it announces no one.
    const bool member = isAnnouncedMember(name);
    if (member && event.currentUrl)
        setParticipantPage(name, *event.currentUrl, -1);

    auto& cursors = *m_cursors;
    bool taken = false;
    if (shared == 1 && isSending() && !m_drawController->isDrawing())
    {
        const auto wheelCentre = cursors.getCursorArea(index).getCentre();
        const auto injected = injectedMouseFor(action, x, y, (float) event.y, wheelCentre);
        taken = injectMouse(injected.message, injected.wParam, injected.lParam, index);
        if (taken)
        {
            if (action == "disabled")
                cursors.setCursorState(index, cursors.getCursorState(index) & ~CursorImageComponent::enabled);
            else if (action != "wheel")
                cursors.moveCursor(index, x, y, colour, width, type, name, timestamp);
        }
    }

    if (!taken)
    {
        const auto managedState = [this](int state) {
            return m_members.presenterManaged ? state & ~CursorImageComponent::enabled
                                              : state | CursorImageComponent::enabled;
        };
        if (cursors.getCursorColour(index).getARGB() == 0)
        {
            // Each pointer is a window on the desktop: only a member the session announced gets
            // one, one each, and no more than maxPointerWindows in all.
            if (!member || (!cursors.hasCursorOf(name) && cursors.getCursorCount() >= maxPointerWindows))
                return;
            cursors.createCursor(index, Colour((uint8) (rgb >> 16), (uint8) (rgb >> 8), (uint8) rgb), name);
            cursors.addCursorToDesktop(index);
            cursors.setCursorState(index,
                                   managedState(cursors.getCursorState(index)) | CursorImageComponent::onSamePage);
        }
        if (action == "move")
            cursors.moveCursor(index, x, y, colour, width, type, name, timestamp);
        else if (action == "up" || action == "down")
            cursors.clickCursor(index, x, y, action == "up" ? 1 : 0, colour, width, type, name, timestamp);
        else if (action == "enabled")
            cursors.setCursorState(index, managedState(cursors.getCursorState(index)));
        else if (action == "disabled")
            cursors.setCursorState(index, cursors.getCursorState(index) & ~CursorImageComponent::enabled);
    }

    // Whether the member is on this client's page.
    if (auto* cursor = cursors.findCursor(index, false))
    {
        const auto ownPage = getSessionUrl(m_mainComponent->getAddressText());
        cursor->setUrl(event.href.value_or(ownPage));
        const int state = cursors.getCursorState(index);
        if (cursor->getUrl() == ownPage)
        {
            if ((state & CursorImageComponent::onSamePage) == 0)
            {
                // The pointer ignored the member's moves while they were on another page: it comes
                // back where the member points now, not where it was last seen.
                if (action == "move" || action == "up" || action == "down")
                {
                    cursors.positionCursor(*cursor, x, y);
                    cursor->applyPosition();
                }
                cursors.setCursorState(index, state | CursorImageComponent::onSamePage);
            }
        }
        else if (cursor->isVisible() && (state & CursorImageComponent::onSamePage) != 0)
        {
            cursors.setCursorState(index, state & ~CursorImageComponent::onSamePage);
        }
    }
}

bool BrowserController::isAnnouncedMember(const String& name) const
{
    if (name.isEmpty())
        return false;
    for (const auto* page : m_members.participantPages)
        if (page->name == name)
            return true;
    return false;
}

void BrowserController::flushPendingMove()
{
    auto& pendingMouse = syncTick().pendingMouse;
    if (pendingMouse.isEmpty())
        return;
    auto move = std::move(pendingMouse);
    pendingMouse = {};
    m_members.lastMoveSent = Time::getMillisecondCounter();
    sendMessage("Mouse", move, channel);
}
} // namespace tavesk
