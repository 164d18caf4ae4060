// The screen sync's server events: which side of a sync each one is for, the sync parameters read
// from the wire, and the calls into the two engines, the toolbar and the hint bubble. Message
// thread only.
#include "session/BrowserController.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "framework/ButtonColours.h"
#include "markup/CursorHandler.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

namespace tavesk
{
namespace
{
constexpr int syncBubbleMs = 5000;
constexpr int resetSyncListDelayMs = 500;
// The bit of a remote pointer's state that tells it is on this client's page.
constexpr int samePageBit = 2;
// The menu row whose configured text names the join item in the standby hint.
constexpr int joinMenuEntry = 32;

void setSyncButtonStandby(MainComponent& mainComponent, bool standby)
{
    if (auto* button = mainComponent.getToolbarButton(BrowserController::SYNC))
        framework::setStandby(*button, standby);
}
} // namespace

void BrowserController::onBlockReady(const String& block)
{
    if (receiveStarted())
        receiver().receiveBlock(block);
}

void BrowserController::onStartSync(const serverevents::StartSync& event)
{
    if (!event.complete)
        return;
    auto& parameters = m_sync.syncParameters;
    parameters = event.parameters;

    const auto& url = event.currentUrl;
    const bool forThisClient = url == m_mainComponent->getAddressText() || m_connection.joinRequested
                               || parameters.flags == SYNC_APPLICATION || parameters.flags == SYNC_DESKTOP;
    if (!forThisClient)
    {
        m_bubble->setArrowSize(5.0f);
        showBubble(m_mainComponent->getToolbarButton(SYNC), event.username + " has started a sync session!",
                   BubbleComponent::left, syncBubbleMs);
        setParticipantPage(event.username, url, 1);
        m_sync.syncAvailable = true;
        return;
    }
    // One sync thread serves both sides: a share of this client's own goes on, and the other
    // member's share stays joinable for later.
    if (isSending())
    {
        debugLog("SocketController::ONSTARTSYNC: sharing, not viewing");
        m_sync.syncAvailable = true;
        return;
    }

    if (parameters.flags == SYNC_DOCUMENT)
        applyWindowBounds();
    if (m_connection.joinRequested)
    {
        m_connection.joinRequested = false;
        goToRemoteUrl(url);
    }
    receiver().setReceiveFlushed(false);
    m_sync.pauseWanted = false;
    // The relay starts from what the clipboard holds now: that text is the user's own and is
    // neither wiped nor sent; the next copy goes to the session.
    syncTick().clipboardText = SystemClipboard::getTextFromClipboard();
    if (!receiver().startSync(parameters))
        return;
    postMessage(new VQMessage(UPDATEBLOCKS, 0, 0, nullptr, nullptr));
    if (parameters.offsetx != 0 || parameters.offsety != 0)
        new PostDelay(this, RESETSYNCLIST, resetSyncListDelayMs);
    setSyncButtonStandby(*m_mainComponent, false);

    const auto& text = event.message;
    if (text.isNotEmpty())
    {
        Component* target = m_mainComponent;
        int placement = m_bubble->getAllowedPlacement();
        if (m_sync.syncType == SYNC_DOCUMENT)
        {
            placement = BubbleComponent::left;
            m_bubble->setArrowSize(5.0f);
            target = m_mainComponent->getToolbarButton(SYNC);
        }
        showBubble(target, text, placement, syncBubbleMs);
    }
}

void BrowserController::onResize(const serverevents::Resize& event)
{
    if (!receiveStarted() || !event.complete)
        return;
    // The geometry is new; the id and the platform stay the running sync's.
    auto parameters = event.geometry;
    parameters.id = m_sync.syncParameters.id;
    parameters.platform = m_sync.syncParameters.platform;
    // A geometry the engine refuses leaves the last good one in place.
    if (receiver().resizeSync(parameters))
        m_sync.syncParameters = parameters;
}

void BrowserController::onStopSync(const serverevents::StopSync& event)
{
    debugLog("ONSTOPSYNC");
    m_sync.syncStandby = event.standby;
    const bool viewing = receiveStarted();

    if (!viewing && !event.isObject)
    {
        // Posted by this program while it is not viewing: the sharing side stops.
        if (isSending())
            postMessage(new VQMessage(STOPSYNCSEND, 0, 0, nullptr, nullptr));
    }
    else
    {
        // The viewer's side stops, whatever this client shares meanwhile; a share of its own goes
        // on, and keeps its type, which its capture reads on every tick.
        receiver().StopSync();
        receiver().setSuspended(m_sync.syncStandby);
        m_sync.syncAvailable = m_sync.syncStandby;
        if (!isSending())
            m_sync.syncType = 4;
        for (int i = 0; i < m_cursors->getCursorCount(); ++i)
            m_cursors->setCursorState(i, m_cursors->getCursorState(i) & ~samePageBit);

        if (event.hint > 0)
        {
            auto item = m_services.configuration()->getArrayItem("menuitems", joinMenuEntry);
            if (item.isEmpty())
                item = "Join in-progess sync";
            m_bubble->setArrowSize(5.0f);
            // At the view, or at the whole content once the view went with the stop; above either,
            // the bubble would lie outside the window, so it is kept inside its target's top.
            Component* target = m_mainComponent->getSyncComponent();
            if (target == nullptr)
                target = m_mainComponent;
            showBubble(target, "Entering Sync Standby.\n\nSelect \"" + item + "\" on the menu to reload.",
                       BubbleComponent::above | CustomBubbleMessage::keptWithinTarget, syncBubbleMs);
        }

        if (SessionPageHooks::hostOf(configured("FQDN")) == SessionPageHooks::hostOf(m_page.currentUrl)
            && SessionPageHooks::containsMarker(m_page.currentUrl, configured("SESSIONEDIT")))
        {
            if (auto* office = m_mainComponent->getToolbarButton(OFFICE))
                framework::setStandby(*office, false);
            if (!m_windows.standby)
            {
                m_windows.standby = true;
                if (auto* office = m_mainComponent->getToolbarButton(OFFICE))
                    office->setToggleState(true, dontSendNotification);
                setStatusBits(standbyShown, 0);
                if (auto* window = m_services.getMainWindow())
                    window->setResizable(m_services.getIntSetting("positions", 0) != 0, false);
                JsonObject window;
                window["name"] = m_windows.standbyWindowName.upToFirstOccurrenceOf("&", false, false).toStdString();
                sendMessage("Window", window, channel);
            }
            if (event.username && event.currentUrl)
                setParticipantPage(*event.username, *event.currentUrl, 0);
        }
    }
    setSyncButtonStandby(*m_mainComponent, false);
    m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
}

void BrowserController::onPause(const serverevents::Pause& event)
{
    if (!receiveStarted() || !event.state || m_share->isPauseLocked())
        return;
    const auto& state = *event.state;
    if (state == "enabled")
    {
        m_sync.pauseWanted = true;
        postMessage(new VQMessage(WAITPAUSE, 0, 0, nullptr, nullptr));
    }
    else if (state == "disabled")
    {
        m_sync.pauseWanted = false;
        receiver().setSuspended(false);
        setReceivePaused(false);
    }
}

void BrowserController::onNextFrame(const serverevents::NextFrame& event)
{
    if (!isSending())
    {
        if (receiveStarted())
            receiver().nextFrame();
        return;
    }
    if (event.start.value_or(false))
    {
        sender().invalidateBackBuffer();
        if (auto* draw = m_mainComponent->getToolbarButton(4))
            draw->setVisible(true);
    }
    if (event.capture)
        syncTick().captureRequested = *event.capture;
}

void BrowserController::onKeyboard(const serverevents::Keyboard& event)
{
    // A paused share's keys would type into whatever has the focus meanwhile.
    if (!isSending() || m_share->isSendPaused() || !event.key)
        return;
    const auto& key = *event.key;
    if (key.isEmpty() || key.length() > maxKeyTextLength)
    {
        debugLog("BrowserController: Keyboard: key text of " + String(key.length()) + " characters ignored");
        return;
    }
    injectKey(MainComponent::actionToKeyDescription(key));
}

void BrowserController::onClipboard(const serverevents::Clipboard& event)
{
    const bool sharing = isSending();
    const bool viewing = receiveStarted();
    if (!sharing && !viewing)
        return;
    // The sharer takes the viewers' texts and the viewers the sharer's; the other key is the
    // side's own text coming back.
    String text;
    if (event.fromReceiver)
    {
        if (!sharing)
            return;
        text = *event.fromReceiver;
    }
    else if (event.fromSender)
    {
        if (!viewing)
            return;
        text = *event.fromSender;
    }
    else
    {
        return;
    }
    // An empty text would wipe what the user copied; a huge one is no clipboard text.
    if (text.isEmpty() || text.getNumBytesAsUTF8() > serverevents::maxClipboardTextBytes)
    {
        debugLog("BrowserController: Clipboard: text of " + String((int64) text.getNumBytesAsUTF8())
                 + " bytes not taken");
        return;
    }
    // The tick compares the clipboard with this text, so the change made here is not sent back.
    auto& tick = syncTick();
    tick.clipboardEchoGuard = true;
    tick.clipboardText = text;
    SystemClipboard::copyTextToClipboard(text);
    tick.clipboardEchoGuard = false;
}
} // namespace tavesk
