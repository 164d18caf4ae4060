// The server's events: registered on every new "/vq" connection, posted from its receive task,
// parsed and routed on the message thread.
#include "session/BrowserController.h"
#include "core/OutsideText.h"
#include "session/EventValues.h"
#include "session/ServerEvents.h"

#include "core/DiagnosticLog.h"
#include "core/AppServices.h"
#include "core/PostDelay.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/MainComponent.h"
#include "core/ThreadCheck.h"

namespace juce
{
using eventvalues::integerOf;

namespace
{
// Log lines quote at most this much of a payload: blocks and media packets are large.
constexpr int loggedPayloadChars = 240;

String quoted(const String& payload)
{
    return payload.length() <= loggedPayloadChars
               ? payload
               : payload.substring(0, loggedPayloadChars) + "... (" + String(payload.length()) + " characters)";
}
} // namespace

void BrowserController::registerSocketEvents(WebsocketHandler& connection)
{
    for (const int code : serverEventRegistrationOrder)
        connection.addEventHandler(serverEventName(code), code, m_socketListener, &BrowserController::onSocketEvent);
}

void BrowserController::onSocketEvent(WebsocketHandler*, int code, const char* payload, void* userData)
{
    // The receive task only posts: the message thread does the rest.
    if (code == ONDISCONNECT)
        if (auto* app = AppServices::get(); app != nullptr && app->isClosing())
            return;

    auto* listener = static_cast<MessageListener*>(userData);
    listener->postMessage(new VQMessage(code, 0, 0, std::make_unique<String>(stringFromOutside(payload))));
}

void BrowserController::handleSocketEvent(const VQMessage& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    const String name = serverEventName(message.id);
    auto taken = message.take1<String>();
    // A "StopSync" the program posts itself carries no payload: it reads as no object.
    const String json = taken != nullptr ? *taken : String(message.id == ONSTOPSYNC ? "[]" : "");
    taken.reset();
    const auto payload = serverevents::read(message.id, json);
    if (handleSyncEvent(message, payload))
        return;

    switch (message.id)
    {
        case ONERROR:
            onError(payload.text);
            return;
        case ONSERVERERROR:
            onServerError(payload.text);
            return;
        default:
            break;
    }

    const auto& parsed = payload.object;
    const bool isObject = payload.isObject;

    // Whatever its payload, a greeting measures the round trip.
    if (message.id == ONCONNECTED)
    {
        onConnected(parsed, isObject);
        return;
    }
    if (message.id == ONDISCONNECT)
        debugLog(String::repeatedString("-", 80) + "\nONDISCONNECT\n" + String::repeatedString("-", 80));

    if (!isObject)
    {
        debugLog("BrowserController::handleSocketEvent: " + name + ": malformed payload ignored: " + quoted(json));
        return;
    }

    // Media packets come many a second: they are not logged one by one.
    if (handleMediaEvent(message.id, parsed))
        return;

    // Pointer moves come many a second: only their faults are logged.
    if (message.id != ONMOUSE)
        debugLog("BrowserController::handleSocketEvent: " + name + ": " + quoted(json));

    if (handleMarkupEvent(message.id, json, parsed) || handleNoteEvent(message.id, parsed))
        return;
    switch (message.id)
    {
        case ONDISCONNECT:
            onDisconnect(parsed);
            return;
        case ONPONG:
            onPong(parsed);
            return;
        case ONUSER:
            onUser(parsed);
            return;
        case ONALERT:
            onAlert(parsed);
            return;
        case ONCOLOR:
            onColor(parsed);
            return;
        case ONPRESENTER:
            onPresenter(parsed);
            return;
        case ONWINDOW:
            onWindow(parsed);
            return;
        case ONCHAT:
            onChat(parsed);
            return;
        case ONBOOKMARKS:
            onBookmarks(parsed);
            return;
        case ONURL:
            onUrl(parsed);
            return;
        case ONMOUSE:
            onMouse(parsed);
            return;
        default:
            // The other events' work comes with the features that own them.
            break;
    }
}

void BrowserController::onError(const String& text)
{
    debugLog("SocketController::ONERROR - exception message: " + quoted(text));
    if (m_connection.connectionErrorShown)
        return;

    m_connection.connectionErrorShown = true;
    new PostDelay(this, DISCONNECTFROMSOCKET, startDelayMs, 1, 0);
    m_bubble->setArrowSize(5.0f);
    showBubble(m_mainComponent->getToolbarButton(SIGNON),
               "Your internet connection has failed.\r\nRetrying communication with the server. . .",
               BubbleComponent::right, connectionFailedBubbleMs);
    AppServices::app().setConnectionLevel(0);
}

int BrowserController::connectionLevelFor(int64 roundTripMicroseconds) noexcept
{
    // A negative time (the wall clock stepped back) counts as the best.
    static constexpr int64 limits[] = { 40000, 80000, 160000, 320000, 640000 };
    int level = 5;
    for (const auto limit : limits)
    {
        if (roundTripMicroseconds < limit)
            return level;
        --level;
    }
    return 0;
}

void BrowserController::onConnected(const var& payload, bool isObject)
{
    debugLog(String::repeatedString("-", 45) + " ONCONNECTED " + String::repeatedString("-", 44));
    if (isObject)
    {
        if (payload.hasProperty("id") && payload.hasProperty("socket"))
        {
            m_connection.socketId = payload["socket"].toString();
            debugLog("New Socket ID: " + m_connection.socketId);
            m_connection.connectionErrorShown = false;
        }
        if (payload.hasProperty("debugging"))
            setDebugLogging(integerOf(payload["debugging"]) != 0);
        if (payload.hasProperty("homepage"))
            m_connection.homepage = payload["homepage"].toString();
        if (payload.hasProperty("currentsession"))
            setSessionString(m_currentSession, payload["currentsession"].toString());
    }

    // The 32-bit millisecond clock wraps: the difference is taken in 32 bits and only then scaled,
    // so a long wait cannot overflow into a negative (best) time.
    const auto elapsedMs = (int32) ((uint32) Time::currentTimeMillis() - (uint32) m_connection.connectTime);
    const int64 roundTrip = (int64) elapsedMs * 1000;
    debugLog("Packet round trip Connected response microseconds: " + String(roundTrip));
    AppServices::app().setConnectionLevel(connectionLevelFor(roundTrip));
}

void BrowserController::onDisconnect(const var& payload)
{
    if (payload.hasProperty("force"))
    {
        if ((bool) payload["force"])
        {
            if (payload.getProperty("socket", {}).toString() == m_connection.socketId)
            {
                debugLog("Forcing disconnect of socket and logging out");
                shutdown(true);
                const auto brand = configured("BRAND");
                AppServices::app().showMessageBoxAsync(
                    MessageBoxIconType::WarningIcon, brand + " - Server error", serverExitText(payload, brand), "Quit",
                    m_mainComponent, ModalCallbackFunction::create([](int result) { quitCallback(result, nullptr); }));
            }
        }
        else
        {
            reconnect();
        }
    }
    else if (payload.hasProperty("socket"))
    {
        const auto socket = payload["socket"].toString();
        debugLog("Our socket: " + m_connection.socketId);
        debugLog("Socket from server: " + socket);
        if (socket == m_connection.socketId)
        {
            leaveSession(true);
            goToUrl(configured("SIGNOUT"));
        }
    }

    m_mainComponent->updateToolbarButtons(false, 2);
    AppServices::app().setConnectionLevel(0);
}

String BrowserController::serverExitText(const var& payload, const String& brand)
{
    const auto reason = payload.hasProperty("message") ? payload["message"].toString()
                                                       : String("The server has terminated the app.\r\n\r\n");
    return reason + brand + " will now exit.";
}

void BrowserController::onPong(const var& payload)
{
    if (payload.hasProperty("time"))
        AppServices::app().setConnectionLevel(connectionLevelFor(integerOf(payload["time"])));
}

void BrowserController::onServerError(const String& text)
{
    debugLog("SocketController::ONSERVERERROR - error message: " + quoted(text));
    m_bubble->setArrowSize(0.0f);
    showBubble(m_mainComponent, text, BubbleComponent::below | 16, serverErrorBubbleMs);
}
} // namespace juce
