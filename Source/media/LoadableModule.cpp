/*
 * Finds a function or object in a shared library by trying candidate files in order and logging
 * the collected failures.
 */
#include "media/LoadableModule.h"

#include "core/DiagnosticLog.h"

#include <dlfcn.h>

namespace tavesk
{
void* loadModuleExport(const char* moduleName, const char* builtAt, const char* exportName, const String& whatIsLost)
{
    StringArray tried;
    Array<File> places { File::getSpecialLocation(File::currentExecutableFile).getSiblingFile(moduleName) };
    if (builtAt != nullptr)
        places.add(File(builtAt));
    for (const auto& place : places)
    {
        // Absent files are not recorded, so an empty list later means none was found.
        if (!place.existsAsFile())
            continue;
        // RTLD_NOW makes unresolved symbols fail here, not at a later call. The handle stays open,
        // which keeps the returned address valid.
        if (void* handle = dlopen(place.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
        {
            if (void* symbol = dlsym(handle, exportName))
                return symbol;
            tried.add(place.getFullPathName() + ": no " + exportName);
            continue;
        }
        const char* error = dlerror();
        tried.add(error != nullptr ? String(error) : place.getFullPathName());
    }
    writeLogLine(
        whatIsLost + ": "
        + (tried.isEmpty() ? String(moduleName) + " not found beside the program" : tried.joinIntoString("; ")));
    return nullptr;
}
} // namespace tavesk
