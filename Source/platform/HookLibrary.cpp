/*
 * Loads the hook library once and forwards calls to it through function pointers looked up by
 * name. The constructor either binds the full set of exports or leaves the handle null, and the
 * forwarding methods test that handle before they touch a pointer, so a failed load turns them
 * into no-ops that answer 0.
 */
#include "platform/HookLibrary.h"

#include "core/DiagnosticLog.h"

#include <dlfcn.h>

namespace tavesk::platform
{
namespace
{
// The type of the pointer passed in decides the cast, so its declaration must match the export's
// real signature; nothing checks this at run time.
template <typename Function>
bool bind(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}
} // namespace

HookLibrary& HookLibrary::instance()
{
    static HookLibrary library(File::getSpecialLocation(File::currentExecutableFile).getSiblingFile("libtvskhook.so"));
    return library;
}

HookLibrary::HookLibrary(const File& path)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call.
    m_handle = dlopen(path.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr)
    {
        const char* error = dlerror();
        writeLogLine("Hook library not loaded, the local mouse is not held during remote clicks: "
                     + String(error != nullptr ? error : path.getFullPathName().toRawUTF8()));
        return;
    }
    const bool complete = bind(m_handle, "SetMouseHook", m_setMouseHook)
                          && bind(m_handle, "RemoveMouseHook", m_removeMouseHook)
                          && bind(m_handle, "SetFlags", m_setFlags) && bind(m_handle, "GetFlags", m_getFlags)
                          && bind(m_handle, "SetEdgeprocHook", m_setEdgeprocHook)
                          && bind(m_handle, "RemoveEdgeprocHook", m_removeEdgeprocHook);
    if (!complete)
    {
        writeLogLine("Hook library " + path.getFullPathName() + " lacks an export; it is not used");
        dlclose(m_handle);
        // Pointers bound before the missing export now lead into an unloaded library; the null
        // handle keeps them from being called.
        m_handle = nullptr;
    }
}

// The library stays mapped: its hook thread may still run until the process ends.
HookLibrary::~HookLibrary() = default;

int HookLibrary::setMouseHook(void* window, int processId)
{
    return isLoaded() ? m_setMouseHook((unsigned long) (pointer_sized_uint) window, processId) : 0;
}

int HookLibrary::removeMouseHook()
{
    return isLoaded() ? m_removeMouseHook() : 0;
}

void HookLibrary::setFlags(int flags)
{
    if (isLoaded())
        m_setFlags(flags);
}

int HookLibrary::getFlags()
{
    return isLoaded() ? m_getFlags() : 0;
}

int HookLibrary::setEdgeprocHook()
{
    return isLoaded() ? m_setEdgeprocHook() : 0;
}

int HookLibrary::removeEdgeprocHook()
{
    return isLoaded() ? m_removeEdgeprocHook() : 0;
}
} // namespace tavesk::platform
