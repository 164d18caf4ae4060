#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include <memory>

namespace tavesk
{
/** The program's image view: the framework's image component that also keeps a private copy of
    the last image it was given, so that whatever is painted into the shown image later can be
    undone by showing the copy again (restoreImage). Derived views read m_imageWidth and
    m_imageHeight as the unscaled size of their picture. Message thread only. */
class BaseImageComponent : public ImageComponent
{
public:
    BaseImageComponent();
    ~BaseImageComponent() override;

    /** Shows the image (sharing the caller's pixels), keeps a copy of its pixels, and sizes the
        component to it (its position kept). A null image keeps no copy and sizes it 0 x 0. */
    void setImage(const Image& image);
    void setImage(const Image& image, RectanglePlacement placement);

    /** Shows the kept copy, and keeps a fresh copy of it, so that painting into the shown image
        never reaches what is kept. Before any setImage it shows no image. */
    void restoreImage();

protected:
    float m_imageWidth = 0.0f;
    float m_imageHeight = 0.0f;

private:
    void keep(const Image& image);

    Image m_keptImage;

    JUCE_DECLARE_NON_COPYABLE(BaseImageComponent)
};

/** The program's picture button: the framework's image button whose pictures are rendered from
    one SVG document in two colours (createImage). The creator sets the pictures with
    setImages. Message thread only. */
class ImageButtonSVG : public ImageButton
{
public:
    /** Parses the SVG text; text that is not an SVG drawing leaves the button without a drawing
        (logged), whose pictures are then all background. */
    ImageButtonSVG(const char* svgText, size_t length);
    ~ImageButtonSVG() override;

    /** A picture of area's size: the drawing's parts scaled to fill the destination (the larger
        of the two scales, centred, cut at the image's edges), then every pixel recoloured by its
        coverage alone: none gives the background, full gives the foreground, and partial blends
        between them. */
    Image createImage(Rectangle<int> area, Rectangle<float> destination, Colour foreground, Colour background) const;

    bool hasDrawing() const noexcept { return m_drawing != nullptr; }

private:
    std::unique_ptr<DrawableComposite> m_drawing;

    JUCE_DECLARE_NON_COPYABLE(ImageButtonSVG)
};
} // namespace tavesk
