#pragma once

// What each server event carries and how much of it is read: the one place for the payloads'
// kinds and bounds. A payload arrives as the JSON text of its value in the message; it is read
// here once, and the handlers get what was read.
#include "core/JsonReader.h"
#include "net/WebsocketHandler.h"
#include "session/ControllerMessageIds.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

namespace juce::serverevents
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

inline const Format& formatOf(int code)
{
    return formats[(std::size_t) (code - firstServerEvent)];
}

/** One payload as read. */
struct Payload
{
    // A text event's text.
    String text;
    // An object event's object (void when it was none).
    var object;
    // Whether the payload was a JSON object within its bounds.
    bool isObject = false;
    // Whether it was JSON at all: "StopSync" takes any value.
    bool isJson = false;
};

/** Reads the payload of the event with this code (a server event's code) once, by its format.
    A text that is not JSON -- an event posted inside the program -- is taken as it stands. */
inline Payload read(int code, const String& json)
{
    const auto& format = formatOf(code);
    Payload payload;
    var value;
    if (format.carries == Carries::text)
    {
        const auto result = JsonReader::parseValue(json, value, maxDepth, format.maxBytes);
        payload.isJson = result.wasOk();
        if (!payload.isJson)
            payload.text = json;
        else if (value.isString())
            payload.text = value.toString();
        else if (!value.isVoid())
            payload.text = json.trim();
        return payload;
    }
    payload.isJson = JsonReader::parse(json, value, maxDepth, format.maxBytes).wasOk();
    payload.isObject = payload.isJson && value.getDynamicObject() != nullptr;
    if (payload.isJson)
        payload.object = std::move(value);
    return payload;
}
} // namespace juce::serverevents
