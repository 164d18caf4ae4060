// Every session event leaves through these: JSON events with the session envelope, raw texts,
// tiles, and the pointer with its moves held back while a screen share runs.
#include "session/BrowserController.h"

#include "ui/MainComponent.h"
#include "core/ThreadCheck.h"

namespace tavesk
{
namespace
{
// The connection is looked up anew for each text, and a channel without one drops the text
// silently: the caller gets no result to check.
void emitText(WebsocketIO& client, const String& channelName, const String& type, const std::string& payload)
{
    if (auto connection = client.findConnection(channelName.toStdString()))
        connection->enqueue(type.toStdString(), payload, "|");
}

void emitJson(WebsocketIO& client, const String& channelName, const String& type, const JsonObject& payload)
{
    emitText(client, channelName, type, JsonValue::serialize(payload));
}

std::string utf8(const String& text)
{
    return text.toStdString();
}
} // namespace

// The envelope is written into the caller's own object and replaces what it held under these keys.
// A pointer move held back therefore leaves with the address at the time it is sent, while its
// "href" stays the one from when the move was made.
void BrowserController::sendMessage(const String& type, JsonObject& payload, const String& channelName)
{
    if (!m_wsclient.isConnected(channelName.toStdString()))
        return;

    payload["id"] = utf8(type);
    payload["userid"] = utf8(getUserId());
    payload["username"] = utf8(getUserName());
    payload["currentsession"] = utf8(getCurrentSession());
    payload["currenturl"] = utf8(m_mainComponent->getAddressText());
    emitJson(m_wsclient, channelName, type, payload);
}

// The payload goes out as it stands, without the envelope that sendMessage adds.
void BrowserController::sendPayload(const String& type, const String& payload, const String& channelName)
{
    if (m_wsclient.isConnected(channelName.toStdString()))
        emitText(m_wsclient, channelName, type, utf8(payload));
}

int sessionwire::blockHash(const String& data)
{
    // Unsigned, so a long text wraps around instead of overflowing; the result may come out
    // negative as an int. "ab" gives 97 * 31 + 98 = 3105, and an empty text 0.
    uint32 hash = 0;
    for (auto p = data.getCharPointer(); !p.isEmpty();)
        hash = hash * 31u + (uint32) p.getAndAdvance();
    return (int) hash;
}

void BrowserController::sendBlock(const String& type, int x, int y, int w, int h, int e, const String& data,
                                  const String& channelName)
{
    JsonObject tile;
    tile["sid"] = utf8(getCurrentSession());
    tile["x"] = x;
    tile["y"] = y;
    tile["w"] = w;
    tile["h"] = h;
    tile["e"] = e;
    // Taken from the data alone: equal data gets the same id wherever its tile lies.
    tile["id"] = sessionwire::blockHash(data);
    tile["d"] = utf8(data);
    if (m_wsclient.isConnected(channelName.toStdString()))
        emitJson(m_wsclient, channelName, type, tile);
}

void BrowserController::sendMouse(float x, float y, const String& action, bool shared, int timestamp, int type,
                                  int width)
{
    TAVESK_ASSERT_MESSAGE_THREAD();
    // Clicks are dropped as well as moves, and a move already held back stays where it is.
    if (m_members.pointerHidden)
        return;

    const auto address = m_mainComponent->getAddressText();
    JsonObject payload;
    payload["i"] = m_members.cursorIndex;
    payload["c"] = utf8(String::toHexString((int) m_members.cursorColour));
    payload["x"] = x;
    payload["y"] = y;
    payload["name"] = utf8(getUserName());
    payload["href"] = utf8(getSessionUrl(address));
    payload["currenturl"] = utf8(address);
    // The action travels as its place in the list, "down" as 2, and onMouse turns a number back
    // into a name with the same list, so its order must not change. An action not in the list goes
    // out without "n".
    if (const int index = sessionwire::mouseActions().indexOf(action, false); index >= 0)
        payload["n"] = index;
    payload["s"] = shared ? 1 : 0;
    payload["timestamp"] = timestamp;
    payload["type"] = type;
    payload["width"] = width;

    // During a share the sync tick sends the last move held back; otherwise moves go out at most
    // once each interval, the last one held back until it ends. Any other action goes out at once,
    // after the move held back.
    const bool sharing = isSending() || receiveStarted();
    if (action == "move")
    {
        const auto now = Time::getMillisecondCounter();
        // Unsigned subtraction stays right when the millisecond counter wraps around.
        const auto sinceLast = now - m_members.lastMoveSent;
        if (sharing || (m_members.lastMoveSent != 0 && sinceLast < (uint32) moveIntervalMs))
        {
            // A newer move replaces the one waiting, so only the latest position is sent.
            syncTick().pendingMouse = std::move(payload);
            // The timer runs for the rest of the interval only: 20 ms into one of 50 it is set to
            // 30. One already running is left alone, or steady movement would keep putting the
            // send off.
            if (!sharing && !m_movePacer.isTimerRunning())
                m_movePacer.startTimer(jmax(1, moveIntervalMs - (int) sinceLast));
            return;
        }
        // Zero means that no move has been sent yet, so a counter reading of 0 is stored as 1.
        m_members.lastMoveSent = jmax((uint32) 1, now);
        sendMessage("Mouse", payload, channel);
        return;
    }
    // The held move goes first so that it can't arrive after a click and pull the pointer back.
    flushPendingMove();
    sendMessage("Mouse", payload, channel);
}
} // namespace tavesk
