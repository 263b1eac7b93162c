/*
 * Answers whether a point lies in an X window's bounding shape. It opens its own connection to the
 * named display, checks for the Shape extension, fetches the window's bounding rectangles and
 * tests the point against them. The connection closes when the function returns.
 */
#include "x_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <memory>

namespace torvex::test_support {

std::optional<bool> shapeContains(const std::string& display, unsigned long window, int x, int y) {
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
    bool inside = false;
    // The point is inside when any rectangle holds it, with right and bottom edges excluded: a
    // rectangle at x 10 of width 5 holds x 10 to 14.
    for (int i = 0; i < count && !inside; ++i) {
        inside = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y &&
                 y < rects[i].y + rects[i].height;
    }
    XFree(rects);
    return inside;
}

} // namespace torvex::test_support
