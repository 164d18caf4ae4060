/*
 * Shapes overlay windows and finds the window in front, through the framework's X connection.
 * shapeOfPicture() turns a picture's opaque pixels into rectangles, which setWindowShape() can
 * hand to the X server as the window's outline. foregroundWindow() asks the window manager first
 * and falls back to the keyboard focus. The display is locked around the Xlib calls here.
 */
#include "platform/OverlayWindows.h"

// Has to come before the include, as it makes JUCE's header bring in the Xlib headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/Namespace.h"

#include "platform/FrameworkDisplay.h"
#include "platform/WindowSystem.h"
#include "platform/X11Helpers.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

namespace tavesk::platform
{
namespace
{

// The window manager's active window; None when no window manager says, or when it says none.
::Window activeWindow(::Display* display)
{
    // True means the atom is not created: None then shows that no program has used the property on
    // this server.
    const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (property == None)
        return None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    ::Window active = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        // Xlib returns items of format 32 as unsigned long, even where that has 64 bits, hence the
        // cast.
        if (type == XA_WINDOW && format == 32 && count == 1)
            active = (::Window) * reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return active;
}

} // namespace

void setWindowShape(void* windowHandle, const std::vector<ShapeRectangle>& rectangles)
{
    auto* display = frameworkDisplay();
    if (display == nullptr || windowHandle == nullptr)
        return;

    const auto window = (::Window)(pointer_sized_uint) windowHandle;
    XLockDisplay(display);
    int eventBase = 0, errorBase = 0;
    if (XShapeQueryExtension(display, &eventBase, &errorBase))
    {
        if (rectangles.empty())
        {
            XShapeCombineMask(display, window, ShapeBounding, 0, 0, None, ShapeSet);
        }
        else
        {
            std::vector<XRectangle> parts;
            parts.reserve(rectangles.size());
            // XRectangle has 16-bit fields, so values are clamped; an x of 40000 would otherwise
            // wrap to -25536. If every rectangle is without area, the window gets an empty shape
            // and shows nothing, unlike with an empty list.
            for (const auto& r : rectangles)
                if (r.width > 0 && r.height > 0)
                    parts.push_back({ (short) jlimit(-32768, 32767, r.x), (short) jlimit(-32768, 32767, r.y),
                                      (unsigned short) jmin(r.width, 65535), (unsigned short) jmin(r.height, 65535) });
            XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, parts.data(), (int) parts.size(), ShapeSet,
                                    Unsorted);
        }
        XFlush(display);
    }
    XUnlockDisplay(display);
}

// Edges round outwards so that scaling leaves no gaps; overlaps don't matter in a union. At a
// scale of 1.5, pixels 3 and 4 of row 1 become left 4, right 8, top 1, bottom 3. A picture without
// opaque pixels gives an empty list, which setWindowShape() takes as the whole window.
std::vector<ShapeRectangle> shapeOfPicture(const Image& picture, int width, int height)
{
    std::vector<ShapeRectangle> rectangles;
    if (!picture.isValid() || width <= 0 || height <= 0)
        return rectangles;
    const float fx = (float) width / (float) picture.getWidth();
    const float fy = (float) height / (float) picture.getHeight();
    const Image::BitmapData pixels(picture, Image::BitmapData::readOnly);
    for (int y = 0; y < picture.getHeight(); ++y)
    {
        const int top = (int) std::floor((float) y * fy), bottom = (int) std::ceil((float) (y + 1) * fy);
        for (int x = 0; x < picture.getWidth();)
        {
            if (pixels.getPixelColour(x, y).getAlpha() < 128)
            {
                ++x;
                continue;
            }
            const int start = x;
            while (x < picture.getWidth() && pixels.getPixelColour(x, y).getAlpha() >= 128)
                ++x;
            const int left = (int) std::floor((float) start * fx), right = (int) std::ceil((float) x * fx);
            rectangles.push_back({ left, top, right - left, bottom - top });
        }
    }
    return rectangles;
}

void* foregroundWindow()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return nullptr;

    XLockDisplay(display);
    ::Window front = None;
    {
        XErrorTrap trap(display);
        front = activeWindow(display);
        if (trap.failed())
            front = None;
    }
    XUnlockDisplay(display);
    // Without a window manager's word (none runs, or it is between two windows), the client that
    // holds the keyboard focus, as the window manager would name it: not its frame.
    return front != None ? handleOf(front) : focusWindow();
}
} // namespace tavesk::platform
