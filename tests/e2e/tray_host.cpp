/*
 * Asks the X server named by $DISPLAY whether any client owns the default screen's tray selection;
 * a failed connection counts as no tray host.
 */
#include "tray_host.h"

#include <X11/Xlib.h>
#include <string>

namespace torvex::test_support {

bool trayHostPresent() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    // For screen 0 this gives _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const bool owned =
        XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
    XCloseDisplay(display);
    return owned;
}

} // namespace torvex::test_support
