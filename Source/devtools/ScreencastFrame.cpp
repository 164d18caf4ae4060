#include "devtools/ScreencastFrame.h"

#include <turbojpeg.h>

#include <limits>
#include <memory>

namespace tavesk::devtools
{
Image decodeScreencastFrame(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Every JPEG opens with a start-of-image marker followed by another marker.
    if (bytes == nullptr || size < 4 || bytes[0] != 0xff || bytes[1] != 0xd8 || bytes[2] != 0xff
        || size > static_cast<std::size_t>(std::numeric_limits<unsigned long>::max()))
        return {};

    const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    if (decoder == nullptr)
        return {};
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colourspace)
        != 0)
        return {};
    if (width <= 0 || height <= 0 || width > maxScreencastSide || height > maxScreencastSide
        || static_cast<long long>(width) * height > maxScreencastPixels)
        return {};

    // A JPEG is opaque: an image without alpha is drawn by copying, where one with alpha is blended
    // pixel by pixel.
    Image frame(Image::RGB, width, height, false);
    {
        const Image::BitmapData pixels(frame, Image::BitmapData::writeOnly);
        if (pixels.pixelStride != 3)
            return {};
        // The framework's RGB pixels lie in memory as B, G, R on this system.
        if (tjDecompress2(decoder.get(), bytes, static_cast<unsigned long>(size), pixels.data, width, pixels.lineStride,
                          height, TJPF_BGR, TJFLAG_NOREALLOC)
            != 0)
        {
            // A warning leaves a whole image (a frame cut short decodes as grey below the cut);
            // an error leaves none.
            if (tjGetErrorCode(decoder.get()) != TJERR_WARNING)
                return {};
        }
    }
    return frame;
}
} // namespace tavesk::devtools
