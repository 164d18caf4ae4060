#pragma once

#include "core/DiagnosticLog.h"

#include <string>

// The transport's log lines go to the diagnostic log (written only when it is on); never pass
// cookies or other credentials.
inline void transportLog(const juce::String& text)
{
    tavesk::debugLog(text);
}

inline void transportLog(const std::string& text)
{
    tavesk::debugLog(juce::String(text));
}
