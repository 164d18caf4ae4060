/*
 * Provides an image component that can show its last set picture again, and a button that turns an
 * SVG drawing into a two-colour image. The first keeps a separate picture beside the displayed
 * one; the second parses its drawing once and renders it anew for each requested size and colour
 * pair.
 */
#include "ui/ImageComponents.h"

#include "core/DiagnosticLog.h"
#include "framework/ImagePool.h"

namespace tavesk
{
namespace
{
// Each of the four channels, unpremultiplied, moved from one colour toward the other.
Colour blend(Colour from, Colour to, float proportion)
{
    // Moving from 200 to 100 with proportion 0.25 gives 175. Rounding and limiting come before the
    // cast, which would otherwise wrap.
    const auto channel = [proportion](uint8 a, uint8 b)
    { return (uint8) jlimit(0, 255, roundToInt((float) a + ((float) b - (float) a) * proportion)); };
    return Colour(channel(from.getRed(), to.getRed()), channel(from.getGreen(), to.getGreen()),
                  channel(from.getBlue(), to.getBlue()), channel(from.getAlpha(), to.getAlpha()));
}
} // namespace

BaseImageComponent::BaseImageComponent() : ImageComponent("BaseImageComponent") {}

BaseImageComponent::~BaseImageComponent() = default;

// Both setImage() overloads end here, so the kept picture, the stored size and the component's
// size follow the same image.
void BaseImageComponent::keep(const Image& image)
{
    framework::copyImageInto(m_keptImage, image);
    m_imageWidth = (float) image.getWidth();
    m_imageHeight = (float) image.getHeight();
    setSize(image.getWidth(), image.getHeight());
}

void BaseImageComponent::setImage(const Image& image)
{
    ImageComponent::setImage(image);
    keep(image);
}

void BaseImageComponent::setImage(const Image& image, RectanglePlacement placement)
{
    ImageComponent::setImage(image, placement);
    keep(image);
}

void BaseImageComponent::restoreImage()
{
    ImageComponent::setImage(m_keptImage);
    // Images share their pixels when assigned. The copy parts the kept picture from the displayed
    // one, so drawing into the latter cannot spoil the next restore.
    if (m_keptImage.isValid())
        m_keptImage = m_keptImage.createCopy();
}

ImageButtonSVG::ImageButtonSVG(const char* svgText, size_t length) : ImageButton(String())
{
    if (svgText != nullptr && length > 0)
        if (auto xml = parseXML(String::fromUTF8(svgText, (int) length)))
            if (auto drawable = Drawable::createFromSVG(*xml))
                if (dynamic_cast<DrawableComposite*>(drawable.get()) != nullptr)
                    m_drawing.reset(static_cast<DrawableComposite*>(drawable.release()));

    if (m_drawing == nullptr)
        debugLog("ImageButtonSVG: the picture is not an SVG drawing; the button shows its background only");
}

ImageButtonSVG::~ImageButtonSVG() = default;

Image ImageButtonSVG::createImage(Rectangle<int> area, Rectangle<float> destination, Colour foreground,
                                  Colour background) const
{
    // An image needs at least one pixel each way. It starts out transparent, so places the drawing
    // leaves untouched become background.
    Image image(Image::ARGB, jmax(1, area.getWidth()), jmax(1, area.getHeight()), true);
    if (m_drawing != nullptr)
    {
        Graphics g(image);
        m_drawing->drawWithin(g, destination, RectanglePlacement::fillDestination, 1.0f);
    }

    Image::BitmapData pixels(image, Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto p = pixels.getPixelColour(x, y);
            const auto argb = p.getARGB();
            if (argb == 0x00000000)
                pixels.setPixelColour(x, y, background);
            else if (argb == 0xff000000)
                pixels.setPixelColour(x, y, foreground);
            else
                pixels.setPixelColour(x, y, blend(background, foreground, p.getFloatAlpha()));
        }
    return image;
}
} // namespace tavesk
