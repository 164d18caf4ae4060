#pragma once

#include <juce_events/juce_events.h>
#include "core/Namespace.h"

namespace tavesk
{
/** Called when code that must run on the message thread runs on another. It logs the place; in
    builds with TAVESK_FATAL_THREAD_CHECKS (debug and test builds) it then ends the process, so a
    test that breaks the rule fails in a Release test build too. */
void messageThreadCheckFailed(const char* function, const char* file, int line);

/** Whether the caller may use what belongs to the message thread: on that thread, or before any
    message manager exists (tools and tests that run without one). */
inline bool isMessageThreadOrNone() noexcept
{
    auto* messages = MessageManager::getInstanceWithoutCreating();
    return messages == nullptr || messages->isThisTheMessageThread();
}
} // namespace tavesk

/** Marks an entry point that must run on the message thread (handlers, the user interface, what
    workers' results touch). */
#define TAVESK_ASSERT_MESSAGE_THREAD()                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!::tavesk::isMessageThreadOrNone())                                                                        \
            ::tavesk::messageThreadCheckFailed(__func__, __FILE__, __LINE__);                                          \
    } while (false)
