/*
 * Gets captures from the separately loaded camera module and hands each one to the caller, who
 * owns it.
 */
#include "media/CameraCapture.h"

#include "media/LoadableModule.h"

namespace tavesk
{
std::unique_ptr<CaptureDevice> makeCaptureDevice()
{
#ifdef TAVESK_CAMERA_MODULE
    constexpr const char* builtAt = TAVESK_CAMERA_MODULE;
#else
    constexpr const char* builtAt = nullptr;
#endif
    // Resolved once, even with several threads calling; a null result is kept too, so a failed
    // load is not tried again.
    static const auto make = reinterpret_cast<MakeCaptureDevice>(loadModuleExport(
        "libtavesk-camera.so", builtAt, makeCaptureDeviceSymbol, "Camera module not loaded, no camera can be opened"));
    return std::unique_ptr<CaptureDevice>(make != nullptr ? make() : nullptr);
}
} // namespace tavesk
