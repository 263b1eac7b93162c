// The main window's shape on screen.
#pragma once

#include "ui/skin/skin_images.h"

class QWidget;
struct _XDisplay;

namespace torvex::app {

// Gives the top-level `window` the shape. At scale 1 this is the widget's mask in layout
// pixels. At scale 2 on X11 the window's shape is set in device pixels from the 2x mask, since
// Qt would double each layout pixel of a widget mask and lose the finer outline; elsewhere the
// widget mask in layout pixels is used. Creates the native window when needed.
void applyWindowShape(QWidget& window, const ui::WindowShape& shape);

// Qt's connection to the X server, or null on another window system.
_XDisplay* x11Display();

// Sends what is queued for the window system now rather than at the next event-loop turn, so
// that the server works on it (a window-sized backing pixmap, say) while start-up goes on.
void flushWindowSystem();

} // namespace torvex::app
