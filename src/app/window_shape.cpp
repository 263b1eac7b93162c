#include "app/window_shape.h"

#include <QGuiApplication>
#include <QWidget>
#include <vector>

// After the Qt headers: Xlib's macros (None, Bool...) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace torvex::app {

Display* x11Display() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

void applyWindowShape(QWidget& window, const ui::WindowShape& shape) {
    Display* display = x11Display();
    const bool deviceShape =
        shape.scale > 1 && display != nullptr && qRound(window.devicePixelRatioF()) == shape.scale;
    if (!deviceShape) {
        window.setMask(shape.windowRegion);
        return;
    }
    // No widget mask: Qt would set its doubled version over ours whenever it applies it.
    window.clearMask();
    std::vector<XRectangle> rects;
    rects.reserve(static_cast<std::size_t>(shape.deviceRegion.rectCount()));
    for (const QRect& r : shape.deviceRegion) {
        rects.push_back({static_cast<short>(r.x()), static_cast<short>(r.y()),
                         static_cast<unsigned short>(r.width()),
                         static_cast<unsigned short>(r.height())});
    }
    XShapeCombineRectangles(display, static_cast<::Window>(window.winId()), ShapeBounding, 0, 0,
                            rects.data(), static_cast<int>(rects.size()), ShapeSet, YXBanded);
    XFlush(display);
}

void flushWindowSystem() {
    if (Display* display = x11Display()) {
        XFlush(display); // Xlib over XCB: flushes the XCB queue Qt writes to as well
    }
}

} // namespace torvex::app
