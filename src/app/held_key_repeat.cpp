/*
 * Turns on XKB detectable auto-repeat for Qt's X11 display connection and restores the earlier
 * setting; pressesOnly() records that setting only when it switches from inactive to active.
 */
#include "app/held_key_repeat.h"

#include <QGuiApplication>

// After the Qt headers: Xlib's macros (KeyPress, None, Bool...) would clash with Qt's names.
#include <X11/XKBlib.h>

namespace torvex::app {

namespace {

// Null without a GUI application or when Qt is not running on X11.
Display* display() {
    auto* app = qGuiApp;
    if (app == nullptr) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

} // namespace

bool HeldKeyRepeat::pressesOnly() {
    if (active_) {
        return true;
    }
    Display* d = display();
    if (d == nullptr) {
        return false;
    }
    Bool supported = False;
    const Bool before = XkbGetDetectableAutoRepeat(d, &supported);
    if (!supported) {
        return false;
    }
    XkbSetDetectableAutoRepeat(d, True, &supported);
    if (!supported) {
        return false;
    }
    // The value from the query made before the change is what restore() sets back.
    previous_ = before != False;
    active_ = true;
    return true;
}

void HeldKeyRepeat::restore() {
    if (!active_) {
        return;
    }
    active_ = false;
    if (Display* d = display()) {
        Bool supported = False;
        XkbSetDetectableAutoRepeat(d, previous_ ? True : False, &supported);
    }
}

} // namespace torvex::app
