/*
 * Test helpers that read an X server's core pointer acceleration, list its slave pointer devices
 * through XInput2, and read or write each device's "libinput Accel Speed" property as one 32-bit
 * float. Every call opens its own connection to the named display and closes it on return through
 * DisplayPtr. If the display cannot be opened, the calls return nullopt, an empty list or false.
 */
#include "x_pointer_control.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <cstring>
#include <memory>

namespace torvex::test_support {
namespace {

// Lets unique_ptr close the connection with XCloseDisplay instead of delete, on every return path.
struct DisplayCloser {
    void operator()(::Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<::Display, DisplayCloser>;

DisplayPtr open(const std::string& display) {
    return DisplayPtr(XOpenDisplay(display.c_str()));
}

} // namespace

std::optional<PointerControl> readPointerControl(const std::string& display) {
    const DisplayPtr d = open(display);
    if (!d) {
        return std::nullopt;
    }
    PointerControl pc;
    XGetPointerControl(d.get(), &pc.numerator, &pc.denominator, &pc.threshold);
    return pc;
}

std::vector<PointerDevice> pointerDevices(const std::string& display) {
    std::vector<PointerDevice> found;
    const DisplayPtr d = open(display);
    // Asks for XInput 2.0; if the server does not answer Success, the list is returned empty.
    int major = 2;
    int minor = 0;
    if (!d || XIQueryVersion(d.get(), &major, &minor) != Success) {
        return found;
    }
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d.get(), XIAllDevices, &count);
    for (int i = 0; info && i < count; ++i) {
        // Keeps only slave pointers, the devices that carry libinput properties, and skips master
        // pointers and keyboards.
        if (info[i].use == XISlavePointer) {
            found.push_back({info[i].deviceid, info[i].name});
        }
    }
    XIFreeDeviceInfo(info);
    return found;
}

bool setLibinputAccel(const std::string& display, int device, float value) {
    const DisplayPtr d = open(display);
    if (!d) {
        return false;
    }
    // A format-32 property carries the float's raw bytes, so memcpy copies the bit pattern without
    // converting it to an integer.
    unsigned char data[sizeof(float)];
    std::memcpy(data, &value, sizeof value);
    XIChangeProperty(d.get(), device, XInternAtom(d.get(), "libinput Accel Speed", False),
                     XInternAtom(d.get(), "FLOAT", False), 32, PropModeReplace, data, 1);
    // Waits until the server has handled the request before the connection closes and true is
    // returned.
    XSync(d.get(), False);
    return true;
}

std::optional<float> libinputAccel(const std::string& display, int device) {
    const DisplayPtr d = open(display);
    if (!d) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<float> value;
    const Atom floatType = XInternAtom(d.get(), "FLOAT", False);
    // Reads one 32-bit item at offset 0 without deleting it. The value is kept only when the reply
    // is FLOAT, format 32, with exactly one item; any other reply gives nullopt.
    if (XIGetProperty(d.get(), device, XInternAtom(d.get(), "libinput Accel Speed", False), 0, 1,
                      False, floatType, &type, &format, &items, &after, &data) == Success &&
        type == floatType && format == 32 && items == 1) {
        float v = 0;
        std::memcpy(&v, data, sizeof v);
        value = v;
    }
    // The reply buffer is freed whenever the server filled it, even when the checks above rejected
    // it.
    if (data) {
        XFree(data);
    }
    return value;
}

} // namespace torvex::test_support
