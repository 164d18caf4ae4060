#pragma once

// What a viewer of a share receives, made up by tests: the geometry of "StartSync" and "Resize"
// and "BlockReady" texts of solid blocks.
#include "sync/SyncSend.h"
#include "sync/SyncWire.h"

#include <webp/decode.h>

#include <cstdlib>
#include <string>

namespace tavesk::test
{
inline tavesk::SyncParameters geometry(int width, int height, int type = tavesk::SYNC_DESKTOP)
{
    tavesk::SyncParameters p;
    p.id = 1;
    p.flags = type;
    p.width = width;
    p.height = height;
    p.blockwidth = p.blockheight = 128;
    p.viewportw = width;
    p.viewporth = height;
    return p;
}

// A "BlockReady" text for a solid block of the colour.
inline std::string blockReady(int x, int y, int64_t version, int w, int h, juce::Colour colour,
                              const std::string& sid = "sess1")
{
    using namespace juce;
    using namespace tavesk;
    Image block(Image::ARGB, w, h, false, SoftwareImageType());
    block.clear(block.getBounds(), colour);
    const Image::BitmapData pixels(block, Image::BitmapData::readOnly);
    uint8_t* webp = nullptr;
    const auto size = encodeBlockWebP(pixels.data, w, h, pixels.lineStride, 75.0f, &webp);
    auto text = sid + ":block:" + std::to_string(x) + ":" + std::to_string(y) + ":" + std::to_string(version) + ":"
                + base64Encode(webp, size);
    WebPFree(webp);
    return text;
}

// How close a pixel of the picture is to the colour: WebP is lossy even at quality 75.
inline bool near(const juce::Image& picture, int x, int y, juce::Colour colour)
{
    const auto p = picture.getPixelAt(x, y);
    return std::abs(p.getRed() - colour.getRed()) < 12 && std::abs(p.getGreen() - colour.getGreen()) < 12
           && std::abs(p.getBlue() - colour.getBlue()) < 12;
}
} // namespace tavesk::test
