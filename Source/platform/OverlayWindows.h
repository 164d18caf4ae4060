#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include "core/Namespace.h"

#include <vector>

namespace tavesk::platform
{
/** What the program's overlay windows (the other members' pointers) need of X beyond the
    framework, over the framework's own X connection. Message thread only; without an X display
    every call does nothing and the queries answer as for no window. */

/** One rectangle of a window's shape, in the window's own pixels. */
struct ShapeRectangle
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** Cuts the window to the union of the rectangles (its bounding shape, XShape): the X server then
    shows what lies under the rest, with or without a compositing manager. An empty list gives the
    window its whole rectangle back. Nothing happens where the server has no SHAPE extension. */
void setWindowShape(void* windowHandle, const std::vector<ShapeRectangle>& rectangles);

/** The picture's opaque pixels (alpha of 128 or more) as runs of rows, scaled to a window of the
    given size: the shape of a window that shows the picture and nothing around it. */
std::vector<ShapeRectangle> shapeOfPicture(const Image& picture, int width, int height);

/** The window in front: the window manager's active window (_NET_ACTIVE_WINDOW) where one runs,
    else the top-level window that holds the keyboard focus. Null when there is none. */
void* foregroundWindow();
} // namespace tavesk::platform
