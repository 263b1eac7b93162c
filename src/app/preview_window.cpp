#include "app/preview_window.h"

#include "app/window_shape.h"

#include <QSysInfo>
#include <QWidget>

// After the Qt headers: Xlib's macros (None, Bool...) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace torvex::app {

namespace {

// The bits per pixel the server stores a pixmap of `depth` with.
int bitsPerPixel(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) {
            bits = formats[i].bits_per_pixel;
        }
    }
    if (formats != nullptr) {
        XFree(formats);
    }
    return bits;
}

} // namespace

std::unique_ptr<PreviewWindow> PreviewWindow::create(QWidget& parent, QRect area) {
    Display* display = x11Display();
    if (display == nullptr || area.isEmpty()) {
        return nullptr;
    }
    const auto parentId = static_cast<::Window>(parent.winId());
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, parentId, &attributes) == 0 || attributes.visual == nullptr) {
        return nullptr;
    }
    // QImage's 32-bit RGB is 0xffRRGGBB in the host's byte order: the server must read those
    // words as they are, or the pictures would need converting.
    const int hostOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
    const Visual* visual = attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff ||
        ImageByteOrder(display) != hostOrder || bitsPerPixel(display, attributes.depth) != 32) {
        return nullptr;
    }
    // No events selected: the pointer's go on to the parent window as before, and exposures
    // are the server's own business (it paints the background).
    XSetWindowAttributes set{};
    set.background_pixmap = None;
    set.bit_gravity = ForgetGravity;
    const ::Window window =
        XCreateWindow(display, parentId, area.x(), area.y(), static_cast<unsigned>(area.width()),
                      static_cast<unsigned>(area.height()), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixmap | CWBitGravity, &set);
    if (window == 0) {
        return nullptr;
    }
    return std::make_unique<PreviewWindow>(Made{}, display, window, area, attributes.depth,
                                           attributes.visual);
}

PreviewWindow::PreviewWindow(Made, Display* display, unsigned long window, QRect area, int depth,
                             void* visual)
    : display_(display), window_(window), area_(area), depth_(depth), visual_(visual) {}

PreviewWindow::~PreviewWindow() {
    XDestroyWindow(display_, window_);
    for (const auto& [key, pixmap] : pixmaps_) {
        XFreePixmap(display_, pixmap);
    }
    XFlush(display_);
}

bool PreviewWindow::show(int key, const std::function<QImage()>& make) {
    if (key == shown_) {
        return true;
    }
    if (!pixmaps_.contains(key) && !upload(key, make())) {
        return false;
    }
    XSetWindowBackgroundPixmap(display_, window_, pixmaps_.at(key));
    if (shown_ < 0) {
        XMapWindow(display_, window_); // painted by the server from the background on the map
    } else {
        XClearWindow(display_, window_);
    }
    XFlush(display_);
    shown_ = key;
    return true;
}

bool PreviewWindow::upload(int key, QImage picture) {
    if (picture.size() != area_.size()) {
        return false;
    }
    if (picture.format() != QImage::Format_RGB32) {
        picture = std::move(picture).convertToFormat(QImage::Format_RGB32);
    }
    const auto width = static_cast<unsigned>(area_.width());
    const auto height = static_cast<unsigned>(area_.height());
    XImage* image =
        XCreateImage(display_, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_),
                     ZPixmap, 0, reinterpret_cast<char*>(picture.bits()), width, height, 32,
                     static_cast<int>(picture.bytesPerLine()));
    if (image == nullptr) {
        return false;
    }
    const Pixmap pixmap =
        XCreatePixmap(display_, window_, width, height, static_cast<unsigned>(depth_));
    GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    // Xlib splits a picture larger than one request allows.
    XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, width, height);
    XFreeGC(display_, gc);
    image->data = nullptr; // the QImage's, not Xlib's to free
    XDestroyImage(image);
    pixmaps_.emplace(key, pixmap);
    return true;
}

} // namespace torvex::app
