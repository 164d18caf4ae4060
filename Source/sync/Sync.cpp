#include "sync/Sync.h"

#include "core/DiagnosticLog.h"

namespace juce
{
void Sync::stopTimer(const String& reason)
{
    debugLog("Sync::stopTimer - " + reason);
    Timer::stopTimer();
}
} // namespace juce
