#include "core/ThreadCheck.h"

#include "core/DiagnosticLog.h"

#include <cstdlib>

namespace tavesk
{
void messageThreadCheckFailed(const char* function, const char* file, int line)
{
    const auto text = String("Thread check failed: ") + function + " runs off the message thread (" + file + ":"
                      + String(line) + ", thread "
                      + String::toHexString((pointer_sized_int) Thread::getCurrentThreadId()) + ")";
    // Straight to the standard error as well: the current logger may be what is being misused.
    debugOutput(text);
    writeLogLine(text);
#if TAVESK_FATAL_THREAD_CHECKS
    std::abort();
#endif
}
} // namespace tavesk
