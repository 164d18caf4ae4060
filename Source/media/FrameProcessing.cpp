/*
 * Gives callers one shared pointer to the image processing that a separately loaded module
 * exports.
 */
#include "media/FrameProcessing.h"

#include "media/LoadableModule.h"

namespace tavesk
{
const FrameProcessing* frameProcessing()
{
    // Static initialisation runs once even with several threads calling; a null result is kept
    // too, so loading isn't retried.
    static const FrameProcessing* const processing = []
    {
#ifdef TAVESK_IMAGING_MODULE
        constexpr const char* builtAt = TAVESK_IMAGING_MODULE;
#else
        constexpr const char* builtAt = nullptr;
#endif
        auto get = reinterpret_cast<GetFrameProcessing>(loadModuleExport(
            "libtavesk-imaging.so", builtAt, getFrameProcessingSymbol, "Image processing module not loaded"));
        return get != nullptr ? get() : nullptr;
    }();
    return processing;
}
} // namespace tavesk
