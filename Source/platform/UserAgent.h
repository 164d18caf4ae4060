#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk
{
/** The user agent of the system's web browser engine, as the engine reported it; empty until the
    engine has started and told it. Any thread. */
String getSystemUserAgent();
void setSystemUserAgent(const String& agent);

/** The agent the program's own requests carry: the engine's once it is known, and before that the
    program's own name and version ("Tavesk/3.124"). Read afresh for every request. Any thread. */
String getRequestUserAgent();
} // namespace tavesk
