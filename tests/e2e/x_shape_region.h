// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest's names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace torvex::test_support {

// The rectangles (x, y, width, height) of the bounding shape of X window `window` on
// `display`; nothing when the display or the window cannot be asked.
std::optional<std::vector<std::array<int, 4>>> shapeRectangles(const std::string& display,
                                                               unsigned long window);

} // namespace torvex::test_support
