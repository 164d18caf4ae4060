#pragma once

#include <cstdint>
#include <vector>

namespace tavesk::test
{
// The root window's pixels in an area, row by row, as 0xRRGGBB (a 24-bit true-colour screen, as
// the tests' virtual display is); empty without a display.
std::vector<uint32_t> screenPixels(int x, int y, int width, int height);
} // namespace tavesk::test
