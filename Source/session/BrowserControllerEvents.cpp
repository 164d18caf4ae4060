// The server's events: registered on every new "/vq" connection, posted from its receive task,
// parsed and routed on the message thread.
#include "session/BrowserController.h"

#include "app/DiagnosticLog.h"
#include "app/MainApp.h"
#include "net/JsonReader.h"
#include "net/PostDelay.h"
#include "ui/MainComponent.h"

namespace juce
{
namespace
{
// Log lines quote at most this much of a payload: blocks and media packets are large.
constexpr int loggedPayloadChars = 240;

String quoted(const String& payload)
{
    return payload.length() <= loggedPayloadChars ? payload
                                                  : payload.substring(0, loggedPayloadChars) + "... ("
                                                        + String(payload.length()) + " characters)";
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
        if (auto* app = MainApp::getAppIfRunning(); app != nullptr && app->isClosing())
            return;

    auto* listener = static_cast<MessageListener*>(userData);
    listener->postMessage(new VQMessage(code, 0, 0, std::make_unique<String>(String::fromUTF8(payload))));
}

void BrowserController::handleSocketEvent(const VQMessage& message)
{
    const String name = serverEventName(message.id);
    auto taken = message.take1<String>();
    const String payload = taken != nullptr ? *taken : String();
    taken.reset();

    switch (message.id)
    {
        case ONERROR:
            onError(payload);
            return;
        case ONSERVERERROR:
            debugLog("BrowserController::handleSocketEvent: Error: " + quoted(payload));
            return;
        case ONBLOCKREADY:
            debugLog("BrowserController::handleSocketEvent: BlockReady: " + String(payload.length()) + " characters");
            return;
        default:
            break;
    }

    var parsed;
    const auto result = JsonReader::parse(message.id == ONSTOPSYNC && payload.isEmpty() ? "[]" : payload, parsed);
    const bool isObject = result.wasOk() && parsed.getDynamicObject() != nullptr;
    if (!isObject && message.id != ONSTOPSYNC)
    {
        debugLog("BrowserController::handleSocketEvent: " + name + ": malformed payload ignored: " + quoted(payload));
        return;
    }

    if (message.id == ONCONNECTED)
    {
        onConnected(parsed);
        return;
    }

    // The other events' work comes with the features that own them.
    debugLog("BrowserController::handleSocketEvent: " + name + ": " + quoted(payload));
}

void BrowserController::onError(const String& text)
{
    debugLog("SocketController::ONERROR - exception message: " + text);
    if (m_connectionErrorShown)
        return;

    m_connectionErrorShown = true;
    new PostDelay(this, DISCONNECTFROMSOCKET, startDelayMs, 1, 0);
    showHint("Your internet connection has failed.\r\nRetrying communication with the server. . .", nullptr);
    MainApp::getApp().setConnectionLevel(0);
}

void BrowserController::onConnected(const var& payload)
{
    m_connectionErrorShown = false;
    m_socketId = payload.getProperty("socket", {}).toString();
    debugLog("BrowserController::handleSocketEvent: Connected: socket " + m_socketId);
}
} // namespace juce
