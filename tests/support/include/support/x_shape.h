// The bounding shape of an X window, as the X server holds it. Built apart from the tests (the
// torvex_test_x_shape library): Xlib's macros (None, Bool, Status) clash with GoogleTest's names.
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

// Whether that shape holds the point (window coordinates); nothing when it cannot be asked.
std::optional<bool> shapeContains(const std::string& display, unsigned long window, int x, int y);

} // namespace torvex::test_support
