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

namespace tavesk
{
using serverevents::quoted;

// Each handler gets `this` as its user data, and onSocketEvent casts it back, so the controller
// has to outlive the callbacks of the connection.
void BrowserController::registerSocketEvents(WebsocketHandler& connection)
{
    for (const int code : serverEventRegistrationOrder)
        connection.addEventHandler(serverEventName(code), code, this, &BrowserController::onSocketEvent);
}

// Runs on the receive task, so it touches no session state. The payload becomes a String owned by
// the message before the callback returns, and its text is parsed later, in handleSocketEvent.
void BrowserController::onSocketEvent(WebsocketHandler*, int code, const char* payload, void* userData)
{
    // The receive task only posts: the message thread does the rest.
    auto* controller = static_cast<BrowserController*>(userData);
    // While the application closes, a disconnect is dropped here, so that onDisconnect cannot
    // start a reconnect or a sign-out. Events with other codes are still posted.
    if (code == ONDISCONNECT && controller->m_services.isClosing())
        return;

    controller->postMessage(new VQMessage(code, 0, 0, std::make_unique<String>(stringFromOutside(payload))));
}

void BrowserController::handleSocketEvent(const VQMessage& message)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    serverevents::deliver(message, *this);
}

// The first failure shows the bubble and schedules the retry. Further failures are only logged
// until connectionErrorShown is cleared, by onConnected for a new socket or by reconnect(), so
// repeated errors do not pile up retries.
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
    m_services.setConnectionLevel(0);
}

// Maps a round trip to a level from 5 (fast) down to 0. The limits are exclusive: 100000 fails
// 40000 and 80000, passes 160000 and gives 3, while exactly 40000 gives 4.
int sessionwire::connectionLevelFor(int64 roundTripMicroseconds) noexcept
{
    // A negative time (the wall clock stepped back) counts as the best.
    static constexpr int64 limits[] = { 40000, 80000, 160000, 320000, 640000 };
    // The start value equals the number of limits, so that a time of 640000 or more ends at 0.
    // Adding a limit means raising it too.
    int level = 5;
    for (const auto limit : limits)
    {
        if (roundTripMicroseconds < limit)
            return level;
        --level;
    }
    return 0;
}

// The optional fields change the state only when the server sent them. The level comes from the
// time since connectTime, which must have been set when the connection was started.
void BrowserController::onConnected(const serverevents::Connected& event)
{
    debugLog(String::repeatedString("-", 45) + " ONCONNECTED " + String::repeatedString("-", 44));
    if (event.newSocket)
    {
        // onDisconnect compares the server's socket with this id to tell whether it is the one
        // meant.
        m_connection.socketId = event.socket;
        debugLog("New Socket ID: " + m_connection.socketId);
        m_connection.connectionErrorShown = false;
    }
    if (event.debugging)
        setDebugLogging(*event.debugging != 0);
    if (event.homepage)
        m_connection.homepage = *event.homepage;
    if (event.currentSession)
        setSessionString(m_currentSession, *event.currentSession);

    // The 32-bit millisecond clock wraps: the difference is taken in 32 bits and only then scaled,
    // so a long wait cannot overflow into a negative (best) time.
    const auto elapsedMs = (int32) ((uint32) m_clock() - (uint32) m_connection.connectTime);
    // Widened before multiplying: 3000000 ms would give 3000000000, too much for 32 bits. Across a
    // clock wrap, a start at 4294967290 and a reading of 10 give 16 ms, so 16000 and level 5.
    const int64 roundTrip = (int64) elapsedMs * 1000;
    debugLog("Packet round trip Connected response microseconds: " + String(roundTrip));
    m_services.setConnectionLevel(sessionwire::connectionLevelFor(roundTrip));
}

// A nonzero force ends the application if the socket is ours, and a zero force asks for a new
// connection. Without force, a matching socket means leaving the session and going to the sign-out
// page.
void BrowserController::onDisconnect(const serverevents::Disconnect& event)
{
    if (event.force)
    {
        if (*event.force)
        {
            if (event.socket.value_or(String()) == m_connection.socketId)
            {
                debugLog("Forcing disconnect of socket and logging out");
                shutdown(true);
                const auto brand = configured("BRAND");
                // The box is asynchronous, so this method runs on to its end before the user
                // answers. The callback holds the services by reference and not the controller, so
                // the services must still exist at that point.
                m_services.showMessageBoxAsync(
                    MessageBoxIconType::WarningIcon, brand + " - Server error",
                    sessionwire::serverExitText(event, brand), "Quit", m_mainComponent,
                    ModalCallbackFunction::create([&services = m_services](int result)
                                                  { quitCallback(result, nullptr, services); }));
            }
        }
        else
        {
            reconnect();
        }
    }
    else if (event.socket)
    {
        const auto& socket = *event.socket;
        debugLog("Our socket: " + m_connection.socketId);
        debugLog("Socket from server: " + socket);
        if (socket == m_connection.socketId)
        {
            // Forced, because leaveSession would otherwise return early when the connection is
            // already down and leave the session's state standing.
            leaveSession(true);
            goToUrl(configured("SIGNOUT"));
        }
    }

    m_mainComponent->updateToolbarButtons(false, 2);
    m_services.setConnectionLevel(0);
}

// A message from the server is joined to the brand as it stands, so any space or line break
// between them has to be part of the message.
String sessionwire::serverExitText(const serverevents::Disconnect& event, const String& brand)
{
    return event.message.value_or("The server has terminated the app.\r\n\r\n") + brand + " will now exit.";
}

// The time is in microseconds, as in onConnected: 200000 gives level 2. A pong without a time
// leaves the level as it was.
void BrowserController::onPong(const serverevents::Pong& event)
{
    if (event.time)
        m_services.setConnectionLevel(sessionwire::connectionLevelFor(*event.time));
}

void BrowserController::onServerError(const String& text)
{
    debugLog("SocketController::ONSERVERERROR - error message: " + quoted(text));
    // The bubble is shared with onError, which gives it an arrow, so the size is set before each
    // showing.
    m_bubble->setArrowSize(0.0f);
    showBubble(m_mainComponent, text, BubbleComponent::below | 16, serverErrorBubbleMs);
}
} // namespace tavesk
