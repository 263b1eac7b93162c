/*
 * Asks the X server for a window's bounding shape through the SHAPE extension and returns it as x,
 * y, width, height rectangles, then tests a point against them. If the display will not open, the
 * extension is absent or no rectangle list comes back, the result is an empty optional instead of
 * a list.
 */
#include "support/x_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <memory>

namespace torvex::test_support {

std::optional<std::vector<std::array<int, 4>>> shapeRectangles(const std::string& display,
                                                               unsigned long window) {
    // The deleter closes the display on each return below.
    const std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(display.c_str()),
                                                          XCloseDisplay);
    if (!dpy) {
        return std::nullopt;
    }
    int event = 0;
    int error = 0;
    if (!XShapeQueryExtension(dpy.get(), &event, &error)) {
        return std::nullopt;
    }
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy.get(), window, ShapeBounding, &count, &ordering);
    if (rects == nullptr) {
        return std::nullopt;
    }
    std::vector<std::array<int, 4>> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    }
    XFree(rects);
    return out;
}

std::optional<bool> shapeContains(const std::string& display, unsigned long window, int x, int y) {
    const auto rects = shapeRectangles(display, window);
    if (!rects) {
        return std::nullopt;
    }
    return std::any_of(rects->begin(), rects->end(), [&](const std::array<int, 4>& r) {
        // Edges are half-open: a rectangle {10, 20, 5, 5} holds x 10 to 14, not 15.
        return x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
    });
}

} // namespace torvex::test_support
