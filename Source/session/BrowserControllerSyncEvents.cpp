// The screen sync's server events: which side of a sync each one is for, the sync parameters read
// from the wire, and the calls into the two engines, the toolbar and the hint bubble. Message
// thread only.
#include "session/BrowserController.h"
#include "session/EventValues.h"
#include "session/ServerEvents.h"

#include "core/AppServices.h"
#include "core/DiagnosticLog.h"
#include "core/PostDelay.h"
#include "framework/ButtonColours.h"
#include "markup/CursorHandler.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"

namespace juce
{
using eventvalues::intOf;

namespace
{
constexpr int syncBubbleMs = 5000;
constexpr int resetSyncListDelayMs = 500;
// The bit of a remote pointer's state that tells it is on this client's page.
constexpr int samePageBit = 2;
// The menu row whose configured text names the join item in the standby hint.
constexpr int joinMenuEntry = 32;

bool hasAll(const var& payload, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (!payload.hasProperty(key))
            return false;
    return true;
}

// The geometry fields a "StartSync" and a "Resize" both carry, from flags to viewporth.
void readGeometry(const var& payload, SyncParameters& parameters)
{
    parameters.flags = intOf(payload["flags"]);
    parameters.width = intOf(payload["width"]);
    parameters.height = intOf(payload["height"]);
    parameters.blockwidth = intOf(payload["blockwidth"]);
    parameters.blockheight = intOf(payload["blockheight"]);
    parameters.offsetx = intOf(payload["offsetx"]);
    parameters.offsety = intOf(payload["offsety"]);
    parameters.viewportw = intOf(payload.getProperty("viewportw", 0));
    parameters.viewporth = intOf(payload.getProperty("viewporth", 0));
}

void setSyncButtonStandby(MainComponent& mainComponent, bool standby)
{
    if (auto* button = mainComponent.getToolbarButton(BrowserController::SYNC))
        framework::setStandby(*button, standby);
}
} // namespace

bool BrowserController::handleSyncEvent(const VQMessage& message, const serverevents::Payload& payload)
{
    if (message.id == ONBLOCKREADY)
    {
        // Blocks are many and large: they go to the engine as they came, unlogged.
        if (receiveStarted())
            receiveBlock(payload.text);
        return true;
    }
    if (message.id < ONSTARTSYNC || message.id > ONCLIPBOARD)
        return false;

    const auto& parsed = payload.object;
    if (message.id == ONSTOPSYNC)
    {
        if (payload.isJson)
            onStopSync(message, parsed, payload.isObject);
        return true;
    }
    if (!payload.isObject)
    {
        debugLog("BrowserController::handleSyncEvent: " + String(serverEventName(message.id))
                 + ": malformed payload ignored");
        return true;
    }
    switch (message.id)
    {
        case ONSTARTSYNC:
            onStartSync(parsed);
            break;
        case ONRESIZE:
            onResize(parsed);
            break;
        case ONPAUSE:
            onPause(parsed);
            break;
        case ONNEXTFRAME:
            onNextFrame(parsed);
            break;
        case ONKEYBOARD:
            onKeyboard(parsed);
            break;
        case ONCLIPBOARD:
            onClipboard(parsed);
            break;
        default:
            break;
    }
    return true;
}

bool BrowserController::readStartSync(const var& payload, SyncParameters& parameters)
{
    if (!hasAll(payload, { "id", "flags", "width", "height", "blockwidth", "blockheight", "offsetx", "offsety" }))
        return false;
    parameters.id = intOf(payload["id"]);
    readGeometry(payload, parameters);
    parameters.platform = payload.getProperty("platform", {}).toString();
    return true;
}

bool BrowserController::readResize(const var& payload, SyncParameters& parameters)
{
    if (!hasAll(payload, { "flags", "width", "height", "blockwidth", "blockheight", "offsetx", "offsety", "viewportw",
                           "viewporth" }))
        return false;
    readGeometry(payload, parameters);
    return true;
}

void BrowserController::onStartSync(const var& payload)
{
    debugLog("SocketController::ONSTARTSYNC: " + JSON::toString(payload, true));
    auto& parameters = m_sync.syncParameters;
    if (!readStartSync(payload, parameters))
        return;

    const auto url = payload.getProperty("currenturl", {}).toString();
    const bool forThisClient = url == m_mainComponent->getAddressText() || m_connection.joinRequested
                               || parameters.flags == SYNC_APPLICATION || parameters.flags == SYNC_DESKTOP;
    if (!forThisClient)
    {
        m_bubble->setArrowSize(5.0f);
        showBubble(m_mainComponent->getToolbarButton(SYNC),
                   payload.getProperty("username", {}).toString() + " has started a sync session!",
                   BubbleComponent::left, syncBubbleMs);
        setParticipantPage(payload.getProperty("username", {}).toString(), url, 1);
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
    setReceiveFlushed(false);
    m_sync.pauseWanted = false;
    // The relay starts from what the clipboard holds now: that text is the user's own and is
    // neither wiped nor sent; the next copy goes to the session.
    m_sync.tick.clipboardText = SystemClipboard::getTextFromClipboard();
    if (!SyncReceive::startSync(parameters))
        return;
    postMessage(new VQMessage(UPDATEBLOCKS, 0, 0, nullptr, nullptr));
    if (parameters.offsetx != 0 || parameters.offsety != 0)
        new PostDelay(this, RESETSYNCLIST, resetSyncListDelayMs);
    setSyncButtonStandby(*m_mainComponent, false);

    const auto text = payload.getProperty("message", {}).toString();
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

void BrowserController::onResize(const var& payload)
{
    if (!receiveStarted())
        return;
    auto parameters = m_sync.syncParameters;
    if (!readResize(payload, parameters))
        return;
    // A geometry the engine refuses leaves the last good one in place.
    if (SyncReceive::resizeSync(parameters))
        m_sync.syncParameters = parameters;
}

void BrowserController::onStopSync(const VQMessage& message, const var& payload, bool isObject)
{
    debugLog("ONSTOPSYNC");
    m_sync.syncStandby = message.param1 != 0;
    const bool viewing = receiveStarted();

    if (!viewing && !isObject)
    {
        // Posted by this program while it is not viewing: the sharing side stops.
        if (isSending())
            postMessage(new VQMessage(STOPSYNCSEND, 0, 0, nullptr, nullptr));
    }
    else
    {
        // The viewer's side stops, whatever this client shares meanwhile; a share of its own goes
        // on, and keeps its type, which its capture reads on every tick.
        StopSync();
        setSuspended(m_sync.syncStandby);
        m_sync.syncAvailable = m_sync.syncStandby;
        if (!isSending())
            m_sync.syncType = 4;
        for (int i = 0; i < m_cursors->getCursorCount(); ++i)
            m_cursors->setCursorState(i, m_cursors->getCursorState(i) & ~samePageBit);

        if (message.param2 > 0)
        {
            auto item = AppServices::app().configuration()->getArrayItem("menuitems", joinMenuEntry);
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

        if (hostOf(configured("FQDN")) == hostOf(m_page.currentUrl)
            && containsMarker(m_page.currentUrl, configured("SESSIONEDIT")))
        {
            if (auto* office = m_mainComponent->getToolbarButton(OFFICE))
                framework::setStandby(*office, false);
            if (!m_windows.standby)
            {
                m_windows.standby = true;
                if (auto* office = m_mainComponent->getToolbarButton(OFFICE))
                    office->setToggleState(true, dontSendNotification);
                setStatusBits(standbyShown, 0);
                if (auto* window = AppServices::app().getMainWindow())
                    window->setResizable(AppServices::app().getIntSetting("positions", 0) != 0, false);
                JsonObject window;
                window["name"] = m_windows.standbyWindowName.upToFirstOccurrenceOf("&", false, false).toStdString();
                sendMessage("Window", window, channel);
            }
            if (payload.hasProperty("username") && payload.hasProperty("currenturl"))
                setParticipantPage(payload["username"].toString(), payload["currenturl"].toString(), 0);
        }
    }
    setSyncButtonStandby(*m_mainComponent, false);
    m_mainComponent->updateToolbarButtons(m_connection.inSession, 2);
}

void BrowserController::onPause(const var& payload)
{
    if (!receiveStarted() || !payload.hasProperty("state") || m_sync.pauseLocked)
        return;
    const auto state = payload["state"].toString();
    if (state == "enabled")
    {
        m_sync.pauseWanted = true;
        postMessage(new VQMessage(WAITPAUSE, 0, 0, nullptr, nullptr));
    }
    else if (state == "disabled")
    {
        m_sync.pauseWanted = false;
        setSuspended(false);
        setReceivePaused(false);
    }
}

void BrowserController::onNextFrame(const var& payload)
{
    if (!isSending())
    {
        if (receiveStarted())
            nextFrame();
        return;
    }
    if (payload.hasProperty("start") && (bool) payload["start"])
    {
        invalidateBackBuffer();
        if (auto* draw = m_mainComponent->getToolbarButton(4))
            draw->setVisible(true);
    }
    if (payload.hasProperty("capture"))
        m_sync.tick.captureRequested = (bool) payload["capture"];
}

void BrowserController::onKeyboard(const var& payload)
{
    if (!isSending() || !payload.hasProperty("key"))
        return;
    const auto key = payload["key"].toString();
    if (key.isEmpty() || key.length() > maxKeyTextLength)
    {
        debugLog("BrowserController: Keyboard: key text of " + String(key.length()) + " characters ignored");
        return;
    }
    injectKey(MainComponent::actionToKeyDescription(key));
}

void BrowserController::onClipboard(const var& payload)
{
    const bool sharing = isSending();
    const bool viewing = receiveStarted();
    if (!sharing && !viewing)
        return;
    // The sharer takes the viewers' texts and the viewers the sharer's; the other key is the
    // side's own text coming back.
    String text;
    if (payload.hasProperty("syncreceiver"))
    {
        if (!sharing)
            return;
        text = payload["syncreceiver"].toString();
    }
    else if (payload.hasProperty("syncsender"))
    {
        if (!viewing)
            return;
        text = payload["syncsender"].toString();
    }
    else
    {
        return;
    }
    // An empty text would wipe what the user copied; a huge one is no clipboard text.
    if (text.isEmpty() || text.getNumBytesAsUTF8() > maxClipboardBytes)
    {
        debugLog("BrowserController: Clipboard: text of " + String((int64) text.getNumBytesAsUTF8())
                 + " bytes not taken");
        return;
    }
    // The tick compares the clipboard with this text, so the change made here is not sent back.
    m_sync.tick.clipboardEchoGuard = true;
    m_sync.tick.clipboardText = text;
    SystemClipboard::copyTextToClipboard(text);
    m_sync.tick.clipboardEchoGuard = false;
}
} // namespace juce
