#pragma once

#include <cstdint>
#include <vector>

namespace tavesk::test
{
// The root window's pixels in an area, row by row, as 0xRRGGBB (a 24-bit true-colour screen, as
// the tests' virtual display is); empty without a display.
std::vector<uint32_t> screenPixels(int x, int y, int width, int height);

// X errors are ignored, as the program's framework ignores them: a test program has no application
// object, and Xlib's own handler would end it at the first one (an embedded window whose owner
// died is gone before its host lets go of it).
void keepGoingOnXErrors();
} // namespace tavesk::test
