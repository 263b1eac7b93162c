// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest's names.
#pragma once

#include <optional>
#include <string>

namespace torvex::test_support {

// Whether the bounding shape of X window `window` on `display` holds the point (window
// coordinates); nothing when the display or the window cannot be asked.
std::optional<bool> shapeContains(const std::string& display, unsigned long window, int x, int y);

} // namespace torvex::test_support
