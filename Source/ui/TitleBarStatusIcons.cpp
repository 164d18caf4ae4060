/*
 * Draws a row of small tinted pictures in a title bar, one for each set bit of a flag word. The
 * draw call works out the sizes and walks the bits, asks for each image, and places it in the next
 * free slot. With the cache on, parsed drawings are kept per bit for the object's lifetime, while
 * finished images are kept only as long as size and tint stay the same. With it off, each paint
 * parses and renders from the start.
 */
#include "ui/TitleBarStatusIcons.h"

namespace tavesk
{
namespace
{
// Indexed by status bit; bit 0 has no picture.
const char* const pictures[] = {
    "",
    // 1: SESSIONS
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="SESSIONS" width="512" height="512" viewBox="0 0 512 512"><circle cx="176" cy="160" r="80"/><path d="M32 448c0-96 64-160 144-160s144 64 144 160z"/><circle cx="352" cy="176" r="64"/><path d="M336 304c80-16 144 48 144 144H352c0-56-8-104-16-144z"/></svg>)svg",
    // 2: INVITE
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="INVITE" width="512" height="512" viewBox="0 0 512 512"><path d="M32 112h448v288H32z M64 144v16l192 128 192-128v-16z" fill-rule="evenodd"/></svg>)svg",
    // 3: CHAT
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="CHAT" width="512" height="512" viewBox="0 0 512 512"><path d="M64 64h384a32 32 0 0 1 32 32v224a32 32 0 0 1-32 32H224l-112 96v-96H64a32 32 0 0 1-32-32V96a32 32 0 0 1 32-32z"/></svg>)svg",
    // 4: DRAW
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="DRAW" width="512" height="512" viewBox="0 0 512 512"><path d="M368 48l96 96-256 256-128 32 32-128z"/><path d="M48 448h416v32H48z"/></svg>)svg",
    // 5: FILES
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="FILES" width="512" height="512" viewBox="0 0 512 512"><path d="M32 96h160l48 48h240v288H32z"/></svg>)svg",
    // 6: SITES
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="SITES" width="512" height="512" viewBox="0 0 512 512"><path d="M256 32a224 224 0 1 0 0.1 0z M256 80a176 176 0 1 1-0.1 0z" fill-rule="evenodd"/><path d="M240 48h32v416h-32z M48 240h416v32H48z"/><path d="M256 48c-72 64-72 352 0 416 72-64 72-352 0-416z M256 96c40 56 40 264 0 320-40-56-40-264 0-320z" fill-rule="evenodd"/></svg>)svg",
    // 7: SYNC
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="SYNC" width="512" height="512" viewBox="0 0 512 512"><path d="M32 64h448v288H32z M72 104v208h368V104z" fill-rule="evenodd"/><path d="M192 384h128v48h64v32H128v-32h64z"/><path d="M192 160l112 48-112 48z"/></svg>)svg",
    // 8: MANAGE
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="MANAGE" width="512" height="512" viewBox="0 0 512 512"><path d="M224 32h64l12 56 44 20 48-32 44 44-32 48 20 44 56 12v64l-56 12-20 44 32 48-44 44-48-32-44 20-12 56h-64l-12-56-44-20-48 32-44-44 32-48-20-44-56-12v-64l56-12 20-44-32-48 44-44 48 32 44-20z M256 176a80 80 0 1 0 0.1 0z" fill-rule="evenodd"/></svg>)svg",
    // 9: OFFICE
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="OFFICE" width="512" height="512" viewBox="0 0 512 512"><path d="M96 32h224l96 96v352H96z M144 208v32h224v-32z M144 288v32h224v-32z M144 368v32h160v-32z" fill-rule="evenodd"/></svg>)svg",
    // 10: LINK
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="LINK" width="512" height="512" viewBox="0 0 512 512"><path d="M48 192h192v128H48z M96 232v48h96v-48z" fill-rule="evenodd"/><path d="M272 192h192v128H272z M320 232v48h96v-48z" fill-rule="evenodd"/><path d="M176 240h160v32H176z"/></svg>)svg",
    // 11: UNLINK
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" id="UNLINK" width="512" height="512" viewBox="0 0 512 512"><path d="M32 192h176v128H32z M80 232v48h80v-48z" fill-rule="evenodd"/><path d="M304 192h176v128H304z M352 232v48h80v-48z" fill-rule="evenodd"/><path d="M240 96h32v80h-32z M240 336h32v80h-32z"/></svg>)svg",
};

// Multiplies two channels as fractions of 255 and cuts the result: 200 and 100 give 78, and 128
// and 128 give 64. The tests at both ends return exact values, so rounding in the float arithmetic
// cannot move a full or an empty channel.
uint8 productByte(uint8 a, uint8 b)
{
    const auto product = ((float) a / 255.0f) * ((float) b / 255.0f);
    if (product <= 0.0f)
        return 0;
    if (product >= 1.0f)
        return 255;
    return (uint8) (product * 255.0f);
}

// Each pixel keeps its hue, saturation and alpha at full brightness, then every channel is
// multiplied by the tint's: a black picture becomes one in the tint.
void tint(Image& image, Colour colour)
{
    // Opened for reading and writing, since each pixel's new colour is worked out from its old one
    // in place.
    Image::BitmapData pixels(image, Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto p = pixels.getPixelColour(x, y);
            // Black has no saturation, so at full brightness it turns white, and white times the
            // tint is the tint itself. A grey pixel ends the same way, while a coloured one keeps
            // its hue and is filtered by the tint. The pixel's alpha is carried over, which keeps
            // smoothed edges soft.
            const auto bright = Colour::fromHSV(p.getHue(), p.getSaturation(), 1.0f, p.getFloatAlpha());
            pixels.setPixelColour(x, y,
                                  Colour(productByte(bright.getRed(), colour.getRed()),
                                         productByte(bright.getGreen(), colour.getGreen()),
                                         productByte(bright.getBlue(), colour.getBlue()),
                                         productByte(bright.getAlpha(), colour.getAlpha())));
        }
}
} // namespace

TitleBarStatusIcons::TitleBarStatusIcons(bool useCache) : m_useCache(useCache) {}

TitleBarStatusIcons::~TitleBarStatusIcons() = default;

// The range test keeps other bit numbers from indexing outside the table. The text returned is
// static and is not to be freed.
const char* TitleBarStatusIcons::pictureOf(int bit) noexcept
{
    return bit >= firstBit && bit <= lastBit ? pictures[bit] : "";
}

// Returns the number of slots used. The size is limited as a float before it becomes an int,
// because converting a float too large for int is undefined.
int TitleBarStatusIcons::draw(Graphics& g, int flags, float s, int titleBarHeight, int unit, Colour tint)
{
    // The image side is 2s, kept to what a title bar can show whatever the size factor says.
    const int imageSide = jlimit(0, 4096, (int) jlimit(0.0f, 4096.0f, 2.0f * s));
    // The images are drawn 4 pixels from the top, so taking 8 off the height leaves the same gap
    // below.
    const int fitSide = titleBarHeight - 8;
    // With no room for a picture nothing is drawn and no slot is counted.
    if (imageSide <= 0 || fitSide <= 0)
        return 0;

    int count = 0;
    // Puts the caller's resampling quality and opacity back on return.
    Graphics::ScopedSaveState state(g);
    g.setImageResamplingQuality(Graphics::highResamplingQuality);
    // An image is drawn with the context's current opacity, so one left over from earlier painting
    // would fade the icons.
    g.setOpacity(1.0f);
    for (int bit = firstBit; bit <= lastBit; ++bit)
    {
        // Clear bits take no space: with only bits 3 and 5 set, the chat picture is in the first
        // slot and the files picture right beside it.
        if ((flags & (1 << bit)) == 0)
            continue;
        const auto image = imageOf(bit, imageSide, fitSide, tint);
        // With s = 20 and unit = 2 the slots start at x = 14, 30 and 46, a step of s - 4 after a
        // margin of 7 units.
        if (image.isValid())
            g.drawImageAt(image, (int) ((s - 4.0f) * (float) count + 7.0f * (float) unit), 4);
        // Counted even when no image could be made, so that slot stays empty and the icons after
        // it do not move up.
        ++count;
    }
    return count;
}

Image TitleBarStatusIcons::imageOf(int bit, int imageSide, int fitSide, Colour tintColour)
{
    if (!m_useCache)
        return render(bit, imageSide, fitSide, tintColour);

    // The key holds everything besides the bit that shapes an image. A change in one part makes
    // all the kept images useless, so they are dropped together and the map never mixes sizes or
    // tints.
    const auto key = std::make_tuple(imageSide, fitSide, tintColour.getARGB());
    if (key != m_cachedKey)
    {
        m_images.clear();
        m_cachedKey = key;
    }
    // The lookup adds an empty image for a new bit, which the test below fills. A failed render
    // leaves it invalid, and the next paint tries again.
    auto& kept = m_images[bit];
    if (!kept.isValid())
        kept = render(bit, imageSide, fitSide, tintColour);
    // The copy returned shares its pixels with the kept image, so a caller that changed them would
    // change the cache too.
    return kept;
}

Image TitleBarStatusIcons::render(int bit, int imageSide, int fitSide, Colour tintColour)
{
    const auto parse = [bit]() -> std::unique_ptr<Drawable>
    {
        // Text that does not parse gives null, which is passed on instead of being dereferenced.
        const auto xml = parseXML(pictureOf(bit));
        return xml != nullptr ? Drawable::createFromSVG(*xml) : nullptr;
    };

    // Without the cache every paint parses the picture again.
    std::unique_ptr<Drawable> parsed;
    // Only borrows the drawing, from m_drawings or from parsed. The latter is declared outside the
    // branch so that an uncached drawing lives until it has been drawn.
    Drawable* picture = nullptr;
    if (m_useCache)
    {
        // A drawing depends on neither size nor tint, so it outlasts the images that imageOf
        // drops, and a resize or a new colour costs a render but no parsing.
        auto& drawing = m_drawings[bit];
        if (drawing == nullptr)
            drawing = parse();
        picture = drawing.get();
    }
    else
    {
        parsed = parse();
        picture = parsed.get();
    }
    if (picture == nullptr)
        return {};

    // Counts only renders that have a drawing; a cached image or a failed parse leaves it
    // unchanged.
    ++m_renderCount;
    // Starts out fully transparent, so whatever the drawing does not cover stays see-through after
    // tinting.
    Image image(Image::ARGB, imageSide, imageSide, true);
    {
        // The inner block ends the drawing context before tint opens the same pixels.
        Graphics g(image);
        g.setImageResamplingQuality(Graphics::highResamplingQuality);
        // The drawing is fitted into a square at the top left that can be smaller than the image:
        // with sides of 40 and 22, the rest stays empty. It is shrunk to fit but never enlarged.
        picture->drawWithin(g, Rectangle<float>(0.0f, 0.0f, (float) fitSide, (float) fitSide),
                            RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    // Only the rendered copy is coloured, so the kept drawing can serve any later tint.
    tint(image, tintColour);
    return image;
}
} // namespace tavesk
