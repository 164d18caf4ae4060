#pragma once

// What each server event carries and how much of it is read: the one place for the payloads'
// kinds and bounds. A payload arrives as the JSON text of its value in the message; it is read
// here once, and the handlers get what was read.
#include "core/JsonReader.h"
#include "core/VQMessage.h"
#include "media/OpusCodec.h"
#include "net/WebsocketHandler.h"
#include "session/ControllerMessageIds.h"
#include "sync/SyncWire.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tavesk::serverevents
{
enum class Carries
{
    // A text: a JSON string (any other value is taken in its JSON form, null as no text).
    text,
    // A JSON object; anything else is a malformed payload.
    object,
};

struct Format
{
    Carries carries;
    // The longest payload read, in bytes of its JSON text.
    std::size_t maxBytes;
};

// The deepest nesting read in a payload; the connection takes no deeper message.
inline constexpr int maxDepth = JsonReader::defaultMaxDepth;
static_assert(WebsocketHandler::maxJsonDepth == maxDepth + 1, "a message nests its payloads one level down");

// An object's members are short texts and numbers, a markup picture's pixels the largest of them.
inline constexpr std::size_t maxObjectBytes = JsonReader::defaultMaxBytes;
// Texts and screen blocks are bounded by the message that carries them.
inline constexpr std::size_t maxTextBytes = (std::size_t) WebsocketHandler::maxMessageSize;

// By code, in code order.
inline constexpr std::array<Format, serverEventCount> formats { {
    { Carries::text, maxTextBytes },     // Exception
    { Carries::object, maxObjectBytes }, // Connected
    { Carries::object, maxObjectBytes }, // Disconnect
    { Carries::object, maxObjectBytes }, // User
    { Carries::object, maxObjectBytes }, // Alert
    { Carries::object, maxObjectBytes }, // Color
    { Carries::object, maxObjectBytes }, // Mouse
    { Carries::object, maxObjectBytes }, // Url
    { Carries::object, maxObjectBytes }, // Chat
    { Carries::object, maxObjectBytes }, // Draw
    { Carries::object, maxObjectBytes }, // Bookmarks
    { Carries::object, maxObjectBytes }, // Presenter
    { Carries::object, maxObjectBytes }, // Note
    { Carries::object, maxObjectBytes }, // Window
    { Carries::object, maxObjectBytes }, // StartSync
    { Carries::object, maxObjectBytes }, // StopSync
    { Carries::object, maxObjectBytes }, // Resize
    { Carries::text, maxTextBytes },     // BlockReady
    { Carries::object, maxObjectBytes }, // Pause
    { Carries::object, maxObjectBytes }, // NextFrame
    { Carries::object, maxObjectBytes }, // Keyboard
    { Carries::object, maxObjectBytes }, // Clipboard
    { Carries::object, maxObjectBytes }, // Camera
    { Carries::object, maxObjectBytes }, // Stream
    { Carries::object, maxObjectBytes }, // Audio
    { Carries::object, maxObjectBytes }, // Pong
    { Carries::text, maxTextBytes },     // Error
} };

// The longest texts taken from a payload's fields; a longer one is not used.
// "Keyboard" "key", in characters: key names and chords are short.
inline constexpr int maxKeyTextLength = 256;
// "Clipboard" "syncreceiver" and "syncsender", in UTF-8 bytes: what the sharing side sends at most.
inline constexpr std::size_t maxClipboardTextBytes = maxClipboardBytes;
// "Stream" "buf", in characters: longer cannot hold a packet the video decoder would take.
inline constexpr int maxStreamTextLength = 1400000;
// "Audio" "buf", in characters: the base64 text of the longest packet the audio decoder takes.
inline constexpr int maxAudioTextLength = (OpusCodec::maxPacketBytes + 2) / 3 * 4;

inline const Format& formatOf(int code)
{
    return formats[(std::size_t)(code - firstServerEvent)];
}

//==============================================================================
// The events as read: one record each, its fields by the key they come from. A field that may be
// missing is optional: a value of the wrong type counts as missing where it says so; any other is
// converted the framework's way (a number's text, a numeric text's number).

// "Connected": read whatever its payload, as the greeting's round trip counts anyway.
struct Connected
{
    bool isObject = false;
    // "id" and "socket" both given: the socket is a new one.
    bool newSocket = false;
    String socket;
    std::optional<int64> debugging;
    std::optional<String> homepage, currentSession;
};

struct Disconnect
{
    std::optional<bool> force;
    std::optional<String> socket;
    // "message": the text the program quits with.
    std::optional<String> message;
};

struct User
{
    std::optional<String> userId, name, storageId, join, author;
    // "exit" given, whatever its value.
    bool exit = false;
    std::optional<bool> syncAvailable;
};

struct Alert
{
    // "id": "Alert" or "Popup".
    std::optional<String> kind, message, component;
};

struct Color
{
    std::optional<int> index;
    std::optional<String> colour;
    // "reload" given, whatever its value.
    bool reload = false;
};

// "Mouse": delivered only whole, with "i", "c", "x", "y", "n" and "s" given, "x" and "y" finite
// numbers and "i" not below 0.
struct Mouse
{
    int index = 0;
    String colour;
    double x = 0.0, y = 0.0;
    // "n": the action's number, "s": 1 when the pointer is on the shared picture.
    int64 action = 0, shared = 0;
    // "width": 0 unless a finite number.
    float width = 0.0f;
    int type = 0, timestamp = 0;
    String name;
    std::optional<String> currentUrl, href;
};

struct Url
{
    String href;
    std::optional<String> user;
    // "force" given, whatever its value.
    bool force = false;
};

struct Chat
{
    std::optional<String> state;
};

struct Draw
{
    std::optional<String> state;
    String currentUrl, username;
    int timestamp = 0;
    // The payload as read, whose "lines" a replay draws and whose "pixels" a "bitmap" shows.
    var payload;
};

struct Bookmarks
{
    std::optional<String> add, title, remove;
};

struct Presenter
{
    std::optional<String> state;
    std::optional<int> index;
    // "bounds" given, whatever its value.
    bool bounds = false;
};

// "Note": delivered only with a uuid (a non-empty text).
struct Note
{
    String uuid;
    bool removal = false;
    String title, content;
    // "flags": shown when not 0; none when the field is missing.
    std::optional<bool> visible;
    bool author = false;
    // "bounds", "x y width height", for a note it makes; none when missing or malformed.
    std::optional<Rectangle<int>> bounds;
};

struct Window
{
    // "name", "bounds" and "flags" all given.
    bool complete = false;
    String name;
    // "bounds" as four integers; none when it is not.
    std::optional<Rectangle<int>> bounds;
    // "flags": the window's zoom times 1000.
    int zoom = 0;
};

struct StartSync
{
    // "id", "flags", "width", "height", "blockwidth", "blockheight", "offsetx" and "offsety" all
    // given; the viewport and the platform may be missing.
    bool complete = false;
    SyncParameters parameters;
    String currentUrl, username, message;
};

// "StopSync", or the one the program posts itself (no payload, which reads as no object).
struct StopSync
{
    bool isObject = false;
    // The program's own: whether the viewer goes into standby, and whether its hint is shown.
    bool standby = false;
    int hint = 0;
    std::optional<String> username, currentUrl;
};

struct Resize
{
    // Every geometry field given: flags to viewporth.
    bool complete = false;
    // Only the geometry is read; the id and the platform stay the running sync's.
    SyncParameters geometry;
};

struct Pause
{
    std::optional<String> state;
};

struct NextFrame
{
    std::optional<bool> start, capture;
};

struct Keyboard
{
    std::optional<String> key;
};

struct Clipboard
{
    std::optional<String> fromReceiver, fromSender;
};

// "Camera": delivered only when "state" and "username" are texts.
struct Camera
{
    String state, username;
    double value = 0.0;
};

// "Stream": delivered only when "username" and "buf" are texts.
struct Stream
{
    String user;
    String buf;
    int timestamp = 0;
};

// "Audio": delivered only when "username" is a non-empty text and "buf" a text.
struct Audio
{
    enum Kind
    {
        packet,
        mute,
        // The member stopped: an empty "buf".
        end,
        // A "buf" longer than maxAudioTextLength.
        tooLong
    };
    String user;
    String buf;
    Kind kind = packet;
};

struct Pong
{
    std::optional<int64> time;
};

// A payload's text for a log line: its start, and its length when it is long.
String quoted(const String& payload);

// The readers of the payloads that are checked on their own as well.
std::optional<Note> readNote(const var& payload);
StartSync readStartSync(const var& payload);
Resize readResize(const var& payload);
std::optional<Stream> readStream(const var& payload);
std::optional<Audio> readAudio(const var& payload);
Disconnect readDisconnect(const var& payload);

/** One typed handler per server event. A payload that is not what its event carries reaches none,
    except as each says. */
class Handler
{
public:
    virtual ~Handler() = default;

    // "Exception": the connection failed (its text, or the server's).
    virtual void onError(const String& text) = 0;
    virtual void onConnected(const Connected& event) = 0;
    virtual void onDisconnect(const Disconnect& event) = 0;
    virtual void onUser(const User& event) = 0;
    virtual void onAlert(const Alert& event) = 0;
    virtual void onColor(const Color& event) = 0;
    virtual void onMouse(const Mouse& event) = 0;
    virtual void onUrl(const Url& event) = 0;
    virtual void onChat(const Chat& event) = 0;
    virtual void onDraw(const Draw& event) = 0;
    virtual void onBookmarks(const Bookmarks& event) = 0;
    virtual void onPresenter(const Presenter& event) = 0;
    virtual void onNote(const Note& event) = 0;
    virtual void onWindow(const Window& event) = 0;
    virtual void onStartSync(const StartSync& event) = 0;
    // Any JSON value: the program's own "StopSync" is none.
    virtual void onStopSync(const StopSync& event) = 0;
    virtual void onResize(const Resize& event) = 0;
    // A screen block's text, as the sharing engine wrote it.
    virtual void onBlockReady(const String& block) = 0;
    virtual void onPause(const Pause& event) = 0;
    virtual void onNextFrame(const NextFrame& event) = 0;
    virtual void onKeyboard(const Keyboard& event) = 0;
    virtual void onClipboard(const Clipboard& event) = 0;
    virtual void onCamera(const Camera& event) = 0;
    virtual void onStream(const Stream& event) = 0;
    virtual void onAudio(const Audio& event) = 0;
    virtual void onPong(const Pong& event) = 0;
    // "Error": the server's error text.
    virtual void onServerError(const String& text) = 0;
};

/** Reads the server event a message carries (its id the event's code, data1 its payload's JSON
    text, which it takes) once, logs it, and hands what it read to the event's handler. */
void deliver(const VQMessage& message, Handler& handler);
} // namespace tavesk::serverevents
