#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <string>
#include <string_view>

namespace tavesk
{
/** Bytes from outside the program (the network, files, the command line, chromium) made safe to
    hold as text. The framework's String reads UTF-8 without checking it and runs past the end of a
    truncated or malformed sequence, so every such text goes through here first: each byte that
    does not begin a well-formed sequence (RFC 3629: no overlong forms, no surrogates, nothing
    above U+10FFFF) is replaced by U+FFFD. Pure functions; any thread. */
std::string validUtf8(std::string_view bytes);
String stringFromOutside(std::string_view bytes);
String stringFromOutside(const char* text); // a NUL-ended text; null gives an empty String
bool isValidUtf8(std::string_view bytes) noexcept;
String stringFromOutside(const MemoryBlock& bytes);
// A file's whole content, read to its end, as checked text; empty when it cannot be opened.
String fileTextFromOutside(const File& file);

/** A text shown in the window (a page title) cut to at most maxChars characters: a page may set
    a title of millions of them, which the window would copy on every change. */
String cutForDisplay(const String& text, int maxChars = 1024);

/** The most characters of an outside text that a bubble or a message box shows: a box or bubble
    sized to an endless text would cover the screen and take minutes to lay out, and a box lays
    its text out dozens of times over as it balances the lines' lengths. */
constexpr int maxNoticeChars = 1000;

/** The text cut to at most maxChars characters, with "..." after a cut. Reads no further into the
    text than that, so a text of megabytes costs no more than a short one. */
String cutNotice(const String& text, int maxChars = maxNoticeChars);
} // namespace tavesk
