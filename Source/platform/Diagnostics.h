#pragma once

#include <juce_core/juce_core.h>

namespace juce::platform
{
/** Writes the text and a line feed to the standard error stream in one piece, so lines written by
    several threads at once never run into each other. */
void debugOutput(const String& text);

/** The calling thread's stack, one line per frame whose symbol is known:
    "<frame>: <module>: <demangled symbol> + 0x<offset in hex>", lines ended by "\n". */
String stackBacktrace(int maxFrames = 128);

/** The system's text for an errno value in the user's language; "Unknown error" for a value the
    system does not know. */
String systemErrorText(int code);
} // namespace juce::platform
