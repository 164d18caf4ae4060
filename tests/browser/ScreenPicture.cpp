// A picture of part of the X screen, apart from the framework's names (Xlib's Window, Time and
// Font would clash with them).
#include "ScreenPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavesk::test
{
std::vector<uint32_t> screenPixels(int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return pixels;
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap))
    {
        pixels.reserve(static_cast<size_t>(width * height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xffffffu);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}
} // namespace tavesk::test
