// The X server's pointer control and the pointer devices' libinput acceleration, read and set
// over a connection of the test's own (kept apart from the test sources: Xlib's macros clash
// with GoogleTest's).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace torvex::test_support {

struct PointerControl {
    int numerator = 0;
    int denominator = 0;
    int threshold = 0;
};

// nullopt when the display cannot be opened.
std::optional<PointerControl> readPointerControl(const std::string& display);

struct PointerDevice {
    int id = 0;
    std::string name;
};
// The server's slave pointers (XInput2); empty when the display cannot be opened.
std::vector<PointerDevice> pointerDevices(const std::string& display);
// The device's "libinput Accel Speed" property, as a libinput driver would keep it: set (made
// when missing) and read; nullopt when the device has none.
bool setLibinputAccel(const std::string& display, int device, float value);
std::optional<float> libinputAccel(const std::string& display, int device);

} // namespace torvex::test_support
