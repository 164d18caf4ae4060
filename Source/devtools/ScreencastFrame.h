#pragma once

#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <cstddef>

namespace tavesk::devtools
{
// The largest screencast frame decoded, per side and in all.
constexpr int maxScreencastSide = 16384;
constexpr int maxScreencastPixels = 8192 * 8192;

/** Decodes one screencast frame, a JPEG as the browser sends it, into an opaque RGB image. Anything else
    (another format, a damaged or truncated JPEG, a frame larger than the bounds above) gives an
    invalid image and is never handed to a decoder that could fail on it. Callable from any thread;
    never throws. */
Image decodeScreencastFrame(const void* data, std::size_t size);
} // namespace tavesk::devtools
