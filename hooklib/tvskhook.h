#pragma once

// The hook library's exports, as the program binds them by name with dlopen/dlsym.
//
// On X11 the low-level mouse hook holds the local user's mouse back while a remote participant's
// click is injected: while flag 0x10 is set, every physical slave pointer is grabbed through
// XInput2 by the library's own X connection and its events are dropped, while XTest's virtual
// device still drives the pointer. The server ends such a grab when the process dies, so a crash
// never leaves the user without a mouse.
//
// The state is one 40-byte record (TvskSharedHookState) in a POSIX shared-memory object of mode
// 0600, named per user and X display; an object that another user owns, or that others may open,
// is refused, and the library then does nothing (every call answers 0). Each field is one aligned
// word read and written whole, without locks.
//
// The browser engine's message hook has nothing to copy on X11 (every key and click reaches the
// program's own window first): SetEdgeprocHook and RemoveEdgeprocHook keep only its reference
// count and its installed mark.
//
// Threads: any thread may call; the grab and the X connection are guarded by one lock in the
// library. The hook thread (started by SetMouseHook) drains the grabbed and raw events.
#include <stdint.h>

#define TVSK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C"
{
#endif

    enum
    {
        TVSK_LAST_EVENT_INJECTED = 0x1,
        TVSK_BLOCK_LOCAL_MOUSE = 0x10
    };

    // The record as it lies in the shared-memory object, little-endian.
    typedef struct TvskSharedHookState
    {
        uint32_t flags;
        int32_t edgeHookCount;
        uint64_t mouseHook;
        uint64_t messageHook;
        uint32_t allowForegroundProcessId;
        uint32_t windowProcessId;
        uint64_t window;
    } TvskSharedHookState;

    // One pointer event as the hook thread sees it: the XInput2 event type and the slave device it
    // came from.
    typedef struct TvskMouseEvent
    {
        int type;
        int sourceDevice;
        int injected;
    } TvskMouseEvent;

    // 1 when the mouse hook was started now; 0 when one runs already (the stored window and process
    // ids change all the same) or it could not start. A hook that starts clears the flags: a hold
    // left in the record by a holder that is gone (a program that was killed) never applies.
    TVSK_EXPORT int SetMouseHook(unsigned long window, int processId);
    // 1 when the mouse hook was stopped; 0 when there was none.
    TVSK_EXPORT int RemoveMouseHook(void);
    TVSK_EXPORT void SetFlags(int flags);
    TVSK_EXPORT int GetFlags(void);
    // The hook procedure: records whether the event was injected, and answers 1 when a physical
    // event is swallowed (flag 0x10 set), else 0. A negative code or code 3 passes the event on.
    TVSK_EXPORT long MouseHookCallback(int code, long wParam, const TvskMouseEvent* event);
    // 1 when the message hook was marked installed now; 0 otherwise.
    TVSK_EXPORT int SetEdgeprocHook(void);
    // 1 when the call brought the count to 0 and removed the hook; 0 otherwise.
    TVSK_EXPORT int RemoveEdgeprocHook(void);
    // Passes every message on (0): there is no engine window to copy from.
    TVSK_EXPORT long EdgeprocHookCallback(int code, long wParam, const void* message);

    // The state record this process maps; null when the shared object was refused or could not be
    // made. For tests and diagnostics.
    TVSK_EXPORT const TvskSharedHookState* TvskSharedState(void);

#ifdef __cplusplus
}
#endif
