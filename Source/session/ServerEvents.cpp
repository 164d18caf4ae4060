/*
 * Turns one server message into a typed record and a call on a Handler. deliver takes the JSON
 * text out of the message and read parses it once, within the limits its code has in the formats
 * table. Text events, greetings and StopSync go straight from deliver to the handler; the other
 * codes need a JSON object and pass on to deliverObject, where a reader or a braced list builds
 * the record. The readers keep no state between events. Those returning an optional give nothing
 * for a payload that can't be used, and no handler is called then; others leave an empty optional
 * or a false complete flag to show what was missing.
 */
#include "session/ServerEvents.h"

#include "core/DiagnosticLog.h"
#include "session/BrowserController.h"
#include "session/EventValues.h"

namespace tavesk::serverevents
{
using eventvalues::integerOf;
using eventvalues::intOf;

namespace
{
// Log lines quote at most this much of a payload: blocks and media packets are large.
constexpr int loggedPayloadChars = 240;

// One payload as read by its format.
struct Payload
{
    // A text event's text.
    String text;
    // An object event's value (void when it was no JSON).
    var value;
    // True only when the JSON parsed and its root is an object. An array such as "[]" leaves this
    // false with isJson true, and StopSync relies on that difference.
    bool isObject = false;
    bool isJson = false;
};

// Fills text or value, never both: a text event leaves value void and isObject false, an object
// event leaves text empty.
Payload read(int code, const String& json)
{
    // The table is indexed by the code less firstServerEvent without a range check, so code must
    // be that of a server event.
    const auto& format = formatOf(code);
    Payload payload;
    if (format.carries == Carries::text)
    {
        var value;
        payload.isJson = JsonReader::parseValue(json, value, maxDepth, format.maxBytes).wasOk();
        // A text that is not JSON -- an event posted inside the program -- is taken as it stands.
        if (!payload.isJson)
            payload.text = json;
        else if (value.isString())
            payload.text = value.toString();
        else if (!value.isVoid())
            payload.text = json.trim();
        // A JSON string has lost its quotes and escapes by now, while a number such as 42 is
        // handed on as the text "42". A null is void and leaves the text empty.
        return payload;
    }
    var value;
    payload.isJson = JsonReader::parse(json, value, maxDepth, format.maxBytes).wasOk();
    // Worked out before value is moved from below; afterwards the local no longer holds the object
    // to look at.
    payload.isObject = payload.isJson && value.getDynamicObject() != nullptr;
    if (payload.isJson)
        payload.value = std::move(value);
    return payload;
}

// Keeps a missing key apart from an empty text: {"state":""} gives an empty String, {} gives
// nothing. A void or array payload has no properties, so it too gives nothing and needs no check
// by the caller.
std::optional<String> textOf(const var& payload, const char* key)
{
    if (!payload.hasProperty(key))
        return std::nullopt;
    return payload[key].toString();
}

// A key that is present always gives a value, converted by var: a non-zero number or the text
// "true" is true, and a null is false rather than missing.
std::optional<bool> flagOf(const var& payload, const char* key)
{
    if (!payload.hasProperty(key))
        return std::nullopt;
    return (bool) payload[key];
}

// A number outside the int range is held at its end, so 3000000000 gives 2147483647 instead of
// wrapping to a negative index.
std::optional<int> intAt(const var& payload, const char* key)
{
    if (!payload.hasProperty(key))
        return std::nullopt;
    return intOf(payload[key]);
}

// Tests presence alone. A key holding null or a value of the wrong type still counts as given, so
// callers that care about types check them separately.
bool hasAll(const var& payload, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (!payload.hasProperty(key))
            return false;
    return true;
}

// The type is tested first because var would turn a text into a number: "12" is refused here
// although it converts to 12. NaN and infinity are refused too.
bool isFiniteNumber(const var& value)
{
    return (value.isDouble() || value.isInt() || value.isInt64()) && std::isfinite((double) value);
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
    // The viewport falls back to 0 because a StartSync counts as complete without it. A Resize has
    // had both keys checked before it gets here.
    parameters.viewportw = intOf(payload.getProperty("viewportw", 0));
    parameters.viewporth = intOf(payload.getProperty("viewporth", 0));
}

// Safe to call with a void value: the record then keeps its defaults and isObject tells the
// handler that there was nothing to read.
Connected readConnected(const var& payload, bool isObject)
{
    Connected event;
    event.isObject = isObject;
    if (!isObject)
        return event;
    event.newSocket = payload.hasProperty("id") && payload.hasProperty("socket");
    event.socket = payload["socket"].toString();
    if (payload.hasProperty("debugging"))
        event.debugging = integerOf(payload["debugging"]);
    event.homepage = textOf(payload, "homepage");
    event.currentSession = textOf(payload, "currentsession");
    return event;
}

// The list is positional and must follow the order of User's fields. Five neighbours share one
// type, so two swapped keys would still compile and put texts in the wrong fields.
User readUser(const var& payload)
{
    return { textOf(payload, "userid"),       textOf(payload, "name"),   textOf(payload, "storageid"),
             textOf(payload, "join"),         textOf(payload, "author"), payload.hasProperty("exit"),
             flagOf(payload, "syncavailable") };
}

std::optional<Mouse> readMouse(const var& payload)
{
    if (!hasAll(payload, { "i", "c", "x", "y", "n", "s" }))
        return std::nullopt;
    // A position that is no number, or an index below 0, names no place and no member.
    if (!isFiniteNumber(payload["x"]) || !isFiniteNumber(payload["y"]) || integerOf(payload["i"]) < 0)
        return std::nullopt;
    Mouse event;
    event.index = intOf(payload["i"]);
    event.colour = payload["c"].toString();
    event.x = (double) payload["x"];
    event.y = (double) payload["y"];
    event.action = integerOf(payload["n"]);
    event.shared = integerOf(payload["s"]);
    // An unusable width doesn't cost the event, unlike x or y: the field just keeps its 0.
    if (payload.hasProperty("width") && isFiniteNumber(payload["width"]))
        event.width = (float) (double) payload["width"];
    // The keys from here on aren't among the required ones. A missing type or timestamp reads as
    // void, which converts to 0, and a missing name becomes an empty text.
    event.type = intOf(payload["type"]);
    event.timestamp = intOf(payload["timestamp"]);
    event.name = payload["name"].toString();
    event.currentUrl = textOf(payload, "currenturl");
    event.href = textOf(payload, "href");
    return event;
}

// Returns a record even for a partial payload, so the handler has to look at complete and bounds
// itself. "10 20 300 200" gives a rectangle, while a missing text or "10 20 300" leaves bounds
// empty with the other fields still read.
Window readWindow(const var& payload)
{
    Window event;
    event.complete = hasAll(payload, { "name", "bounds", "flags" });
    event.name = payload["name"].toString();
    event.bounds = eventvalues::boundsOf(payload["bounds"].toString());
    event.zoom = intOf(payload["flags"]);
    return event;
}

std::optional<Camera> readCamera(const var& payload)
{
    // A missing key gives a void var, which is no string, so this one test covers both a missing
    // field and one of the wrong type. Empty texts pass.
    const auto state = payload.getProperty("state", {});
    const auto user = payload.getProperty("username", {});
    if (!state.isString() || !user.isString())
        return std::nullopt;
    return Camera { state.toString(), user.toString(), (double) payload.getProperty("value", 0.0) };
}

// The event's record from its object.
void deliverObject(int code, const var& payload, Handler& handler)
{
    // Expects an object payload, which deliver has checked. The codes deliver answers itself have
    // no case here and would end in the default without a call.
    switch (code)
    {
        case ONDISCONNECT:
            handler.onDisconnect(readDisconnect(payload));
            return;
        case ONUSER:
            handler.onUser(readUser(payload));
            return;
        case ONALERT:
            handler.onAlert({ textOf(payload, "id"), textOf(payload, "message"), textOf(payload, "component") });
            return;
        case ONCOLOR:
            handler.onColor({ intAt(payload, "index"), textOf(payload, "color"), payload.hasProperty("reload") });
            return;
        case ONMOUSE:
            if (const auto event = readMouse(payload))
                handler.onMouse(*event);
            else
                debugLog("ONMOUSE - malformed payload: " + JSON::toString(payload, true));
            return;
        case ONURL:
            handler.onUrl({ payload["href"].toString(), textOf(payload, "user"), payload.hasProperty("force") });
            return;
        case ONCHAT:
            handler.onChat({ textOf(payload, "state") });
            return;
        // The whole payload goes along as a var, which shares the parsed object by reference count
        // instead of copying its lines or pixels.
        case ONDRAW:
            handler.onDraw({ textOf(payload, "state"), payload["currenturl"].toString(), payload["username"].toString(),
                             intOf(payload["timestamp"]), payload });
            return;
        case ONBOOKMARKS:
            handler.onBookmarks({ textOf(payload, "add"), textOf(payload, "title"), textOf(payload, "remove") });
            return;
        case ONPRESENTER:
            handler.onPresenter({ textOf(payload, "state"), intAt(payload, "index"), payload.hasProperty("bounds") });
            return;
        case ONNOTE:
            if (const auto event = readNote(payload))
                handler.onNote(*event);
            return;
        case ONWINDOW:
            handler.onWindow(readWindow(payload));
            return;
        case ONSTARTSYNC:
            debugLog("SocketController::ONSTARTSYNC: " + JSON::toString(payload, true));
            handler.onStartSync(readStartSync(payload));
            return;
        case ONRESIZE:
            handler.onResize(readResize(payload));
            return;
        case ONPAUSE:
            handler.onPause({ textOf(payload, "state") });
            return;
        case ONNEXTFRAME:
            handler.onNextFrame({ flagOf(payload, "start"), flagOf(payload, "capture") });
            return;
        case ONKEYBOARD:
            handler.onKeyboard({ textOf(payload, "key") });
            return;
        case ONCLIPBOARD:
            handler.onClipboard({ textOf(payload, "syncreceiver"), textOf(payload, "syncsender") });
            return;
        case ONCAMERA:
            if (const auto event = readCamera(payload))
                handler.onCamera(*event);
            return;
        case ONSTREAM:
            if (const auto event = readStream(payload))
                handler.onStream(*event);
            return;
        case ONAUDIO:
            if (const auto event = readAudio(payload))
                handler.onAudio(*event);
            return;
        case ONPONG:
            handler.onPong(
                { payload.hasProperty("time") ? std::optional<int64>(integerOf(payload["time"])) : std::nullopt });
            return;
        default:
            return;
    }
}

// Tests a range, so it holds only while the sync events' codes lie next to each other, with
// StartSync first and Clipboard last. A code inserted between them would be logged as a sync
// event.
bool isSyncEvent(int code)
{
    return code >= ONSTARTSYNC && code <= ONCLIPBOARD;
}
} // namespace

// Up to 240 characters pass unchanged. A payload of 1000 characters becomes its first 240 followed
// by "... (1000 characters)".
String quoted(const String& payload)
{
    return payload.length() <= loggedPayloadChars
               ? payload
               : payload.substring(0, loggedPayloadChars) + "... (" + String(payload.length()) + " characters)";
}

std::optional<Note> readNote(const var& payload)
{
    const auto uuid = payload["uuid"];
    if (!uuid.isString() || uuid.toString().isEmpty())
        return std::nullopt;
    Note note;
    note.uuid = uuid.toString();
    note.removal = payload.hasProperty("remove");
    note.title = SessionNotes::unescapeNoteText(payload["title"].toString());
    note.content = SessionNotes::unescapeNoteText(payload["content"].toString());
    // Left empty when flags is missing, so the handler can tell "not stated" from "hidden": 0
    // gives false, any other number true.
    if (payload.hasProperty("flags"))
        note.visible = integerOf(payload["flags"]) != 0;
    note.author = (bool) payload["author"];
    if (payload.hasProperty("bounds"))
        note.bounds = eventvalues::boundsOf(payload["bounds"].toString());
    return note;
}

StartSync readStartSync(const var& payload)
{
    StartSync event;
    event.complete =
        hasAll(payload, { "id", "flags", "width", "height", "blockwidth", "blockheight", "offsetx", "offsety" });
    // An incomplete event keeps the default parameters rather than a half-filled set. The texts
    // below are read either way, so the handler can still use them.
    if (event.complete)
    {
        event.parameters.id = intOf(payload["id"]);
        readGeometry(payload, event.parameters);
        event.parameters.platform = payload.getProperty("platform", {}).toString();
    }
    event.currentUrl = payload.getProperty("currenturl", {}).toString();
    event.username = payload.getProperty("username", {}).toString();
    event.message = payload.getProperty("message", {}).toString();
    return event;
}

Resize readResize(const var& payload)
{
    Resize event;
    // Asks for the viewport as well, which a StartSync may leave out. As id and platform aren't
    // read, those two members of geometry hold only defaults and must not replace the running
    // sync's.
    event.complete = hasAll(payload, { "flags", "width", "height", "blockwidth", "blockheight", "offsetx", "offsety",
                                       "viewportw", "viewporth" });
    if (event.complete)
        readGeometry(payload, event.geometry);
    return event;
}

// Checks types only: an empty username or buf is passed on, and the length of buf isn't compared
// with maxStreamTextLength here.
std::optional<Stream> readStream(const var& payload)
{
    const auto user = payload.getProperty("username", {});
    const auto buf = payload.getProperty("buf", {});
    if (!user.isString() || !buf.isString())
        return std::nullopt;
    return Stream { user.toString(), buf.toString(), (int) payload.getProperty("timestamp", 0) };
}

std::optional<Audio> readAudio(const var& payload)
{
    const auto user = payload.getProperty("username", {});
    const auto buf = payload.getProperty("buf", {});
    if (!user.isString() || !buf.isString() || user.toString().isEmpty())
        return std::nullopt;
    Audio event;
    event.user = user.toString();
    event.buf = buf.toString();
    // The order settles the kind: the word "mute" would otherwise count as a packet, and an empty
    // buf means the end. A text of exactly maxAudioTextLength is still a packet; one character
    // more is tooLong, and the record still carries the text.
    if (event.buf == "mute")
        event.kind = Audio::mute;
    else if (event.buf.isEmpty())
        event.kind = Audio::end;
    else if (event.buf.length() > maxAudioTextLength)
        event.kind = Audio::tooLong;
    return event;
}

Disconnect readDisconnect(const var& payload)
{
    return { flagOf(payload, "force"), textOf(payload, "socket"), textOf(payload, "message") };
}

void deliver(const VQMessage& message, Handler& handler)
{
    const int code = message.id;
    const String name = serverEventName(code);
    // Takes the payload out of the message, so a second deliver of the same message wouldn't find
    // it again.
    auto taken = message.take1<String>();
    // A "StopSync" the program posts itself carries no payload: it reads as no object.
    const String json = taken != nullptr ? *taken : String(code == ONSTOPSYNC ? "[]" : "");
    taken.reset();
    const auto payload = read(code, json);

    // The cases that return here don't need an object payload. Those that break go on to the
    // object check and the logging below.
    switch (code)
    {
        case ONERROR:
            handler.onError(payload.text);
            return;
        case ONSERVERERROR:
            handler.onServerError(payload.text);
            return;
        case ONBLOCKREADY:
            // Blocks are many and large: they go on as they came, unlogged.
            handler.onBlockReady(payload.text);
            return;
        case ONSTOPSYNC:
            // "[]" passes this test as JSON without being an object, so the program's own StopSync
            // reaches the handler with both texts empty and its param1 and param2 as standby and
            // hint. Text that doesn't parse ends here without a call.
            if (payload.isJson)
                handler.onStopSync({ payload.isObject, message.param1 != 0, message.param2,
                                     textOf(payload.value, "username"), textOf(payload.value, "currenturl") });
            return;
        case ONCONNECTED:
            // Whatever its payload, a greeting measures the round trip.
            handler.onConnected(readConnected(payload.value, payload.isObject));
            return;
        case ONDISCONNECT:
            debugLog(String::repeatedString("-", 80) + "\nONDISCONNECT\n" + String::repeatedString("-", 80));
            break;
        default:
            break;
    }

    if (!payload.isObject)
    {
        // A malformed sync payload is logged by name alone, while other events also quote the
        // start of what came.
        if (isSyncEvent(code))
            debugLog("BrowserController::handleSyncEvent: " + name + ": malformed payload ignored");
        else
            debugLog("BrowserController::handleSocketEvent: " + name + ": malformed payload ignored: " + quoted(json));
        return;
    }
    // Media packets and pointer moves come many a second, and the sync's events often: they are
    // not logged one by one.
    if (!isSyncEvent(code) && code != ONMOUSE && code != ONCAMERA && code != ONSTREAM && code != ONAUDIO)
        debugLog("BrowserController::handleSocketEvent: " + name + ": " + quoted(json));
    deliverObject(code, payload.value, handler);
}
} // namespace tavesk::serverevents
