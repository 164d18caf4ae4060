#pragma once

// The texts of the screen sync on the session connection, and the base64 coding the sync engines,
// the markup page picture and the media events share. Everything here is a pure function over
// bytes, callable from any thread; nothing throws on bad input.

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavesk
{
/** What a share shows: the "flags" of "StartSync" and "Resize". */
enum SyncType
{
    SYNC_APPLICATION = 0,
    SYNC_DOCUMENT = 1,
    SYNC_BROWSER = 2,
    SYNC_DESKTOP = 3
};

/** The parameters of one screen sync as a viewer receives them in "StartSync" and "Resize". */
struct SyncParameters
{
    int reserved = 0, id = 0, flags = 0, width = 0, height = 0, blockwidth = 0, blockheight = 0, offsetx = 0,
        offsety = 0, viewportw = 0, viewporth = 0;
    String platform;
};

/** The edge of a block; the last column and row of a grid are narrower. */
constexpr int syncBlockSize = 128;
/** The largest shared picture a viewer accepts: each side, and the area in pixels. */
constexpr int maxSyncSide = 16384;
constexpr int64_t maxSyncPixels = int64_t(1) << 26;
/** The largest clipboard text the sync relays, in UTF-8 bytes; a longer one is not sent. */
constexpr size_t maxClipboardBytes = 1u << 20;

/** Whether a sharer's geometry may size a viewer's picture: each side from 1 to maxSyncSide, at
    most maxSyncPixels in all, the viewport's size 0 to maxSyncSide and its corner within
    ±maxSyncSide. A picture from outside that fails is not made. */
bool isAcceptableSyncGeometry(const SyncParameters& parameters);

/** The blocks of a width × height picture, row after row from the top-left corner; none when
    either side is 0 or less. */
std::vector<Rectangle<int>> syncBlockGrid(int width, int height);

/** RFC 4648 base64 with "=" padding into out, which has room for 4 × ceil(length / 3) + 1 bytes;
    a terminating zero follows the text. Returns the number of characters, the zero not counted. */
int base64Encode(char* out, const uint8_t* in, unsigned length);
/** The base64 text of the bytes. */
std::string base64Encode(const uint8_t* in, size_t length);

/** Decodes base64 text read up to its end or its first zero byte, whichever comes first, into at
    most capacity bytes, and returns their number. It never fails: every character outside the
    alphabet ("=", blanks, bytes of 128 and more) counts as the value 0, a final group of two or
    three characters gives one or two bytes, and a trailing "=" or "==" takes one or two bytes off
    the count. A zero byte follows the output when room is left. */
unsigned base64Decode(char* out, unsigned capacity, const char* text, size_t length);
unsigned base64Decode(char* out, unsigned capacity, const char* text);

/** "StoreBlock" (sharer) and "GetBlock" (viewer): sid ":block:" x ":" y "#" and the base64 WebP
    picture or the version held. */
std::string storeBlockText(std::string_view session, int x, int y, std::string_view base64);
std::string getBlockText(std::string_view session, int x, int y, int64_t version);

/** One "BlockReady" as the server sends it: sid ":block:" x ":" y ":" version ":" base64. */
struct BlockReady
{
    std::string_view session;
    int x = 0, y = 0;
    int64_t version = 0;
    std::string_view data; // the base64 text; it may be empty
};

/** Reads a "BlockReady" text from its fixed form, from the right, so a session id that holds ":"
    still parses. None when a piece is missing, a position is not a decimal integer of at most
    seven digits (a leading "-" allowed) or the version is not a positive decimal of at most 18
    digits. The views point into text. */
std::optional<BlockReady> parseBlockReady(std::string_view text);

/** A "StoreBlock" or "GetBlock" text as a sender wrote it: the session, the position and what
    follows "#" (the picture, or the version as text). */
struct BlockKey
{
    std::string_view session;
    int x = 0, y = 0;
    std::string_view rest;
};

/** Reads sid ":block:" x ":" y "#" rest; none when a piece is missing or a position is not a
    decimal integer as above. */
std::optional<BlockKey> parseBlockKey(std::string_view text);

/** A decimal integer of at most maxDigits digits, a leading "-" allowed when negative is set. */
std::optional<int64_t> parseDecimal(std::string_view text, int maxDigits, bool negative);
} // namespace tavesk
