// The picture markup is drawn on, for each context, and the page picture members share: sent as
// the "bitmap" form of "Draw" and shown where it arrives.
#include "markup/DrawController.h"

#include "browser/BrowserComponent.h"
#include "core/DiagnosticLog.h"
#include "core/AppServices.h"
#include "framework/DisplayScale.h"
#include "framework/Monitors.h"
#include "markup/DrawComponent.h"
#include "ui/MainComponent.h"
#include "ui/SyncComponent.h"

#include <webp/decode.h>
#include <webp/encode.h>

namespace tavesk
{
namespace
{
// A page picture's text is at most this long: more could not be a picture within the limits.
constexpr int maxPixelsText = 64 * 1024 * 1024;
} // namespace

// Callers divide by this, so the lower bound keeps a zero scale from reaching them.
float DrawController::mainWindowScale() const
{
    return jmax(0.01f, ::tavesk::getWindowScale(m_mainComponent.getPeer()));
}

Image DrawController::capturePage() const
{
    if (auto* browser = m_mainComponent.getBrowserComponent(); browser != nullptr && browser->getWidth() > 0)
        return browser->getPagePicture();
    // No engine view: the page area is blank.
    const int width = jmax(1, m_mainComponent.getWidth());
    // The toolbar's height is taken off because the picture covers only the page area. Both sides
    // are at least 1, as an image cannot have an empty side.
    const int height =
        jmax(1, m_mainComponent.getHeight() - (int) MainComponent::getToolbarHeight(m_mainComponent.getServices()));
    // Created uncleared because the next line fills every pixel with white.
    Image blank(Image::ARGB, width, height, false, SoftwareImageType());
    blank.clear(blank.getBounds(), Colours::white);
    return blank;
}

void DrawController::showInline(const Image& picture, bool overSharedDocument)
{
    // No view is put up for an invalid picture, and sendSnapshot turns drawing on only if it finds
    // an image afterwards.
    if (!picture.isValid())
        return;
    auto view = std::make_unique<DrawComponent>(&m_mainComponent, *this);
    auto* image = view->getDrawImageComponent();
    if (overSharedDocument)
        image->setImage(picture, RectanglePlacement::fillDestination);
    else
    {
        // The page's picture is in screen pixels; strokes are measured in the page's own, so
        // members on displays of other scales place them alike.
        image->setImage(picture);
        const float scale = mainWindowScale();
        // A main component of 1600 by 1240 with a toolbar of 40, at scale 2, records strokes in a
        // space of 800 by 600.
        image->setRecordedSize(
            (float) m_mainComponent.getWidth() / scale,
            ((float) m_mainComponent.getHeight() - MainComponent::getToolbarHeight(m_mainComponent.getServices()))
                / scale);
    }
    // Ownership passes to the main component here, so the image is set up beforehand and view is
    // empty afterwards.
    m_mainComponent.setDrawView(std::move(view));
}

BaseWindow* DrawController::showInWindow(const Image& picture)
{
    // Null tells the caller that there is no window to place.
    return picture.isValid() ? m_mainComponent.createDrawWindow(picture) : nullptr;
}

Component* DrawController::mainWindow() const
{
    if (auto* window = m_mainComponent.getMainWindow())
        return window;
    return m_mainComponent.getTopLevelComponent();
}

// Cuts the received picture down to what the share's window shows, or to the main window's area
// when the share has no window of its own. Without either, the whole picture is used.
Image DrawController::partInSyncWindow(const Image& picture) const
{
    auto* syncWindow = dynamic_cast<SyncWindow*>(m_mainComponent.getSyncWindow());
    const auto* window =
        syncWindow != nullptr ? static_cast<const BaseWindow*>(syncWindow) : dynamic_cast<BaseWindow*>(mainWindow());
    if (window == nullptr)
        return picture;
    // A window shown from an offset in the picture has its scroll bars within its measure.
    auto area = window->getScaledBounds();
    const int bar = syncWindow != nullptr ? syncWindow->getSyncComponent().getViewport().getScrollBarThickness() : 0;
    // A non-zero offset means the picture is scrolled, so the bar's thickness comes off. With a
    // bar of 12, an area at (30, 0) of 800 by 600 becomes 788 by 600; the height stays because y
    // is 0.
    if (area.getX() != 0)
        area.setWidth(area.getWidth() - bar);
    if (area.getY() != 0)
        area.setHeight(area.getHeight() - bar);
    // The area is clipped to the picture's bounds, and the result is a null image when they do not
    // overlap.
    const auto part = picture.getClippedImage(area);
    // Nothing of the picture in the window: markup goes over the whole picture rather than none.
    return part.isValid() ? part : picture;
}

void DrawController::coverUserArea(BaseWindow& window)
{
    // The display is chosen by the centre of the main window, so a window lying across two
    // displays counts for the one holding its middle.
    const auto* monitor = framework::findMonitor(framework::getMonitors(), mainWindow()->getScreenBounds().getCentre());
    if (monitor == nullptr)
        return;
    // A display that reports no user area is covered whole.
    const auto area = monitor->userArea.isEmpty() ? monitor->totalArea : monitor->userArea;
    // The window's own constrainer applies its limits when there is one; the four false flags say
    // that no edge is being dragged.
    if (auto* constrainer = window.getConstrainer())
        constrainer->setBoundsForComponent(&window, area, false, false, false, false);
    else
        window.setBounds(area);
    // The picture inside the title bar and border lies over the screen it shows; panels at the
    // display's top or left edge move the user area, and the view with it.
    const auto border = window.getContentComponentBorder();
    // The view is scrolled by as much as the content lies inside the display. With the display at
    // (0, 0), a user area starting at y 30, and a border of 4 on the left and 26 on top, the
    // position is (4, 56).
    if (auto* view = dynamic_cast<DrawComponent*>(window.getContentComponent()))
        view->getViewport().setViewPosition(area.getX() - monitor->totalArea.getX() + border.getLeft(),
                                            area.getY() - monitor->totalArea.getY() + border.getTop());
}

void DrawController::sendSnapshot()
{
    if (m_drawing)
        return;
    // Each start takes the user's pointer colour again, replacing whatever colour was chosen
    // during the last markup.
    m_colour = m_host.getOwnPointerColour();
    m_host.setCursorColour(m_colour);

    try
    {
        if (m_host.isViewing())
        {
            const auto picture = m_host.getReceivedPicture();
            // Type 1 fills the share's own view, so the whole picture is used; in a draw window
            // only the part visible in the share's window is.
            if (m_host.getViewedSyncType() == 1)
                showInline(picture, true);
            else
                showInWindow(partInSyncWindow(picture));
        }
        else if (m_host.isSharing())
        {
            const int type = m_host.getShareType();
            if (type == 1)
                showInline(capturePage(), false);
            else if (type == 2 || type == 3)
            {
                const auto picture = m_host.getCapturePicture();
                if (isDebugLogging())
                    debugLog("Sync::SYNC_BROWSER: " + picture.getBounds().toString());
                // Only types 2 and 3 are stretched over the user area and lined up with the
                // screen; other window shares below keep the bounds createDrawWindow gave them.
                if (auto* window = showInWindow(picture))
                    coverUserArea(*window);
            }
            else
                showInWindow(m_host.getCapturePicture());
        }
        else
        {
            showInline(capturePage(), false);
            if (m_shareCopy)
            {
                m_shareCopy = false;
                // Must follow showInline, because the picture sent is read back from the view just
                // put up.
                sendPagePicture();
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        debugLog("Not enough memory to capture image");
        return;
    }

    // The image's presence decides whether markup is on: if no view came up, m_drawing stays false
    // and a later start can try again.
    if (auto* image = getDrawImage())
    {
        image->setDrawingEnabled(true);
        m_drawing = true;
    }
}

// An invalid picture and a failed encoding both give an empty block, which sendPagePicture takes
// as a reason to send nothing.
MemoryBlock DrawController::encodePicture(const Image& picture, int quality)
{
    if (!picture.isValid())
        return {};
    // The encoder reads 32-bit pixels as they lie in memory: B, G, R, A on this platform.
    const auto argb = picture.getFormat() == Image::ARGB ? picture : picture.convertedToFormat(Image::ARGB);
    const Image::BitmapData pixels(argb, Image::BitmapData::readOnly);
    uint8_t* output = nullptr;
    const size_t size =
        WebPEncodeBGRA(pixels.data, pixels.width, pixels.height, pixels.lineStride, (float) quality, &output);
    MemoryBlock result;
    if (size > 0 && output != nullptr)
        result.append(output, size);
    WebPFree(output);
    return result;
}

Image DrawController::decodePicture(const void* data, size_t size)
{
    int width = 0, height = 0;
    // Only the header is read here, so the size limits below are applied before any pixel memory
    // is allocated.
    if (data == nullptr || size == 0 || WebPGetInfo(static_cast<const uint8_t*>(data), size, &width, &height) == 0)
        return {};
    // Both the sides and the area are limited, with the product taken in 64 bits. 8192 by 2048 is
    // exactly maxPicturePixels and passes; 8192 by 2049 is refused although each side is allowed.
    if (width < 1 || height < 1 || width > maxPictureSide || height > maxPictureSide
        || (int64) width * height > maxPicturePixels)
        return {};
    Image picture(Image::ARGB, width, height, false, SoftwareImageType());
    {
        Image::BitmapData pixels(picture, Image::BitmapData::writeOnly);
        // Decodes straight into the image's rows, using its line stride. The enclosing block ends
        // the write access before the picture is returned.
        if (WebPDecodeBGRAInto(static_cast<const uint8_t*>(data), size, pixels.data,
                               (size_t) pixels.lineStride * (size_t) height, pixels.lineStride)
            == nullptr)
            return {};
    }
    return picture;
}

void DrawController::sendPagePicture()
{
    auto* image = getDrawImage();
    if (image == nullptr || !image->getImage().isValid())
        return;
    const auto& shown = image->getImage();
    const float s = mainWindowScale();
    // The picture is sent in the page's own measure, not in screen pixels: 1500 pixels at scale
    // 1.5 become 1000. The scale goes along in the payload.
    const int width = jmax(1, (int) ((float) shown.getWidth() / s));
    const int height = jmax(1, (int) ((float) shown.getHeight() / s));
    const auto picture = width == shown.getWidth() && height == shown.getHeight()
                             ? shown
                             : shown.rescaled(width, height, Graphics::highResamplingQuality);
    const auto webp = encodePicture(picture, pictureQuality);
    if (webp.isEmpty())
    {
        // Nothing a member could show: no picture is sent.
        debugLog("DrawController::sendSnapshot: the page picture could not be encoded");
        return;
    }
    JsonObject payload;
    payload["state"] = "bitmap";
    payload["width"] = width;
    payload["height"] = height;
    payload["pixels"] = Base64::toBase64(webp.getData(), webp.getSize()).toStdString();
    payload["scale"] = s;
    m_host.sendEvent("Draw", payload);
}

void DrawController::startOnOwnPage()
{
    showMarkupStarted();
}

// Checks run from cheap to costly: object, page address, text length, base64, then the picture
// itself. Markup is started only once the picture has decoded, so bad input leaves the screen as
// it was.
void DrawController::showBitmap(const var& parsed)
{
    if (parsed.getDynamicObject() == nullptr)
        return;
    // A picture of another page is dropped without a log entry, since the user may simply have
    // moved on.
    if (parsed["currenturl"].toString() != m_mainComponent.getAddressText())
        return;
    const auto pixels = parsed["pixels"].toString();
    // Tested before decoding, so the length of the text bounds the memory the base64 step takes.
    if (pixels.isEmpty() || pixels.length() > maxPixelsText)
        return;
    MemoryOutputStream bytes;
    if (!Base64::convertFromBase64(bytes, pixels))
    {
        debugLog("DrawController::DRAWBITMAP: the picture is not base64");
        return;
    }
    const auto picture = decodePicture(bytes.getData(), bytes.getDataSize());
    if (!picture.isValid())
    {
        debugLog("DrawController::DRAWBITMAP: the picture does not decode, or is too large");
        return;
    }
    if (getDrawComponent() == nullptr)
        startOnOwnPage();
    // Looked up after the possible start, which may have put up no view; then the picture is
    // dropped.
    auto* image = getDrawImage();
    if (image == nullptr)
        return;
    image->showPicture(picture);
    m_host.showNotice(getDrawComponent(), "Markup page is duplicated from user " + parsed["username"].toString(),
                      bitmapNoticeMs);
}
} // namespace tavesk
