#include "media/CameraCapture.h"

#include "core/DiagnosticLog.h"

#include <juce_core/juce_core.h>
#include "core/Namespace.h"

#include <dlfcn.h>

namespace tavesk
{
namespace
{
constexpr const char* moduleName = "libtavesk-camera.so";

MakeCaptureDevice loadModule()
{
    StringArray tried;
    Array<File> places { File::getSpecialLocation(File::currentExecutableFile).getSiblingFile(moduleName) };
#ifdef TAVESK_CAMERA_MODULE
    // A program or test run from the build tree finds the module where the build made it.
    places.add(File(TAVESK_CAMERA_MODULE));
#endif
    for (const auto& place : places)
    {
        if (!place.existsAsFile())
            continue;
        if (void* handle = dlopen(place.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
        {
            if (auto make = reinterpret_cast<MakeCaptureDevice>(dlsym(handle, makeCaptureDeviceSymbol)))
                return make;
            tried.add(place.getFullPathName() + ": no " + makeCaptureDeviceSymbol);
            continue;
        }
        const char* error = dlerror();
        tried.add(error != nullptr ? String(error) : place.getFullPathName());
    }
    writeLogLine(
        "Camera module not loaded, no camera can be opened: "
        + (tried.isEmpty() ? String(moduleName) + " not found beside the program" : tried.joinIntoString("; ")));
    return nullptr;
}
} // namespace

std::unique_ptr<CaptureDevice> makeCaptureDevice()
{
    static const MakeCaptureDevice make = loadModule();
    return std::unique_ptr<CaptureDevice>(make != nullptr ? make() : nullptr);
}
} // namespace tavesk
