#pragma once

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

namespace tavesk::platform
{
/** The hook library (libtvskhook.so, beside the program), loaded with dlopen on first use and kept
    for the life of the process. It holds the local user's mouse back while a remote click is
    injected, and keeps the browser engine's message-hook count.

    Without the library, or with one that lacks an export, the program runs on: every call does
    nothing and answers 0, and the first use writes one log line. Any thread; the library itself
    is thread-safe. */
class HookLibrary
{
public:
    /** The program's library, from its own folder. */
    static HookLibrary& instance();

    /** A library at that path; tests load the one they built. */
    explicit HookLibrary(const File& path);
    ~HookLibrary();

    bool isLoaded() const noexcept { return m_handle != nullptr; }

    // The exports by their names; results as the library gives them (0 without it).
    int setMouseHook(void* window, int processId);
    int removeMouseHook();
    void setFlags(int flags);
    int getFlags();
    int setEdgeprocHook();
    int removeEdgeprocHook();

    /** The bit of the flags that holds the local mouse back. */
    static constexpr int blockLocalMouse = 0x10;

private:
    void* m_handle = nullptr;
    int (*m_setMouseHook)(unsigned long, int) = nullptr;
    int (*m_removeMouseHook)() = nullptr;
    void (*m_setFlags)(int) = nullptr;
    int (*m_getFlags)() = nullptr;
    int (*m_setEdgeprocHook)() = nullptr;
    int (*m_removeEdgeprocHook)() = nullptr;

    JUCE_DECLARE_NON_COPYABLE(HookLibrary)
};
} // namespace tavesk::platform
