#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
/** The user agent of the system's web browser engine, which the program's own requests also carry.
    Empty until the engine has told it (it does so as soon as it has started). */
String getSystemUserAgent();
void setSystemUserAgent(const String& agent);
} // namespace juce
