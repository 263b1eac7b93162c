#include "common/log.h"
#include "desktop/pointer_backends.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace torvex::desktop {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Xlib's default error handler ends the process; a failed request of ours must only fail. Errors
// on other connections go to whichever handler was there before.
std::mutex errorMutex;
XErrorHandler previousHandler = nullptr;
std::atomic<Display*> watchedDisplay{nullptr};
std::atomic<bool> errorSeen{false};

int recordError(Display* d, XErrorEvent* e) {
    if (d == watchedDisplay.load()) {
        errorSeen = true;
        return 0;
    }
    return previousHandler ? previousHandler(d, e) : 0;
}

// Errors on `d` are recorded rather than ending the process while this lives; a device may go
// away between listing it and asking for its properties.
class ErrorWatch {
public:
    explicit ErrorWatch(Display* d) : lock_(errorMutex) {
        watchedDisplay = d;
        errorSeen = false;
    }
    ~ErrorWatch() { watchedDisplay = nullptr; }
    ErrorWatch(const ErrorWatch&) = delete;
    ErrorWatch& operator=(const ErrorWatch&) = delete;
    bool failed() const { return errorSeen; }

private:
    std::lock_guard<std::mutex> lock_;
};

DisplayPtr open(const std::string& name) {
    static const bool handlerSet = [] {
        previousHandler = XSetErrorHandler(recordError);
        return true;
    }();
    (void)handlerSet;
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

// libinput's own acceleration, −1..1, which the xf86-input-libinput driver takes instead of the
// core pointer control (its pointer-control callback does nothing). Settings panels set it on
// every pointer device that has it.
constexpr const char* kAccelProperty = "libinput Accel Speed";
constexpr std::string_view kLibinputPrefix = "libinput:";

struct PointerDevices {
    std::vector<int> withAccel;  // slave pointers that have the property
    bool needCoreControl = true; // some pointer follows the core control (or none has it)
};

// The XTEST device that every server has takes only synthetic motion: it does not decide whether
// the core control is needed.
bool isXTest(const char* name) {
    return name && std::string_view(name).find("XTEST") != std::string_view::npos;
}

PointerDevices pointerDevices(Display* d, Atom accel) {
    PointerDevices found;
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (accel == None || !XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success) {
        return found;
    }
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    bool anyWithout = false;
    for (int i = 0; info && i < count; ++i) {
        if (info[i].use != XISlavePointer) {
            continue;
        }
        int propertyCount = 0;
        Atom* properties = XIListProperties(d, info[i].deviceid, &propertyCount);
        const bool has = properties && std::find(properties, properties + propertyCount, accel) !=
                                           properties + propertyCount;
        if (properties) {
            XFree(properties);
        }
        if (has) {
            found.withAccel.push_back(info[i].deviceid);
        } else if (!isXTest(info[i].name)) {
            anyWithout = true;
        }
    }
    if (info) {
        XIFreeDeviceInfo(info);
    }
    found.needCoreControl = found.withAccel.empty() || anyWithout;
    return found;
}

std::optional<float> readAccel(Display* d, int device, Atom accel) {
    const Atom floatType = XInternAtom(d, "FLOAT", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<float> value;
    if (XIGetProperty(d, device, accel, 0, 1, False, floatType, &type, &format, &items, &after,
                      &data) == Success &&
        type == floatType && format == 32 && items >= 1 && data) {
        float v = 0;
        std::memcpy(&v, data, sizeof v); // 32-bit items, as the XI2 protocol carries them
        if (std::isfinite(v)) {
            value = v;
        }
    }
    if (data) {
        XFree(data);
    }
    return value;
}

std::optional<float> parseAccel(std::string_view text) {
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return std::clamp(value, -1.0F, 1.0F);
}

// The acceleration of the first pointer device that has the property.
std::optional<float> firstLibinputAccel(Display* d) {
    const ErrorWatch watch(d);
    const Atom accel = XInternAtom(d, kAccelProperty, True);
    for (const int device : pointerDevices(d, accel).withAccel) {
        if (const auto value = readAccel(d, device, accel)) {
            return value;
        }
    }
    return std::nullopt;
}

// Sets the acceleration on the devices that have the property and, where some pointer follows
// the core control, that too (speed / 10 as an exact fraction; the server rejects a zero
// numerator). False when the server refused any of it.
bool apply(Display* d, float accel, int systemSpeed) {
    const ErrorWatch watch(d);
    const Atom accelAtom = XInternAtom(d, kAccelProperty, True);
    const PointerDevices devices = pointerDevices(d, accelAtom);
    const Atom floatType = XInternAtom(d, "FLOAT", False);
    for (const int device : devices.withAccel) {
        std::array<unsigned char, sizeof(float)> data{};
        std::memcpy(data.data(), &accel, sizeof accel);
        XIChangeProperty(d, device, accelAtom, floatType, 32, PropModeReplace, data.data(), 1);
    }
    if (devices.needCoreControl) {
        XChangePointerControl(d, True, False, std::clamp(systemSpeed, 1, 20), 10, 0);
    }
    XSync(d, False);
    return !watch.failed();
}

} // namespace

X11PointerSettings::X11PointerSettings(std::string display) : display_(std::move(display)) {}

std::optional<int> X11PointerSettings::speed() {
    const DisplayPtr d = open(display_);
    if (!d) {
        return std::nullopt;
    }
    // The value the pointers move by: a libinput device's when there is one.
    if (const auto accel = firstLibinputAccel(d.get())) {
        const double speed = std::round(*accel * 10.0 + 10.0);
        return static_cast<int>(std::clamp(speed, 1.0, 20.0));
    }
    int numerator = 0;
    int denominator = 0;
    int threshold = 0;
    XGetPointerControl(d.get(), &numerator, &denominator, &threshold);
    if (denominator <= 0) {
        return std::nullopt;
    }
    const double speed = std::round(10.0 * numerator / denominator);
    return static_cast<int>(std::clamp(speed, 1.0, 20.0));
}

bool X11PointerSettings::setSpeed(int systemSpeed) {
    const DisplayPtr d = open(display_);
    if (!d) {
        return false;
    }
    const int speed = std::clamp(systemSpeed, 1, 20);
    return apply(d.get(), static_cast<float>(speed - 10) / 10.0F, speed);
}

std::optional<std::string> X11PointerSettings::storedSpeed() {
    const DisplayPtr d = open(display_);
    if (!d) {
        return std::nullopt;
    }
    if (const auto accel = firstLibinputAccel(d.get())) {
        std::array<char, 32> text{};
        const auto [end, ec] = std::to_chars(text.begin(), text.end(), *accel);
        if (ec == std::errc{}) {
            return std::string(kLibinputPrefix) + std::string(text.data(), end);
        }
    }
    return PointerSettings::storedSpeed();
}

bool X11PointerSettings::restoreStoredSpeed(const std::string& stored) {
    if (!stored.starts_with(kLibinputPrefix)) {
        return PointerSettings::restoreStoredSpeed(stored);
    }
    const auto accel = parseAccel(std::string_view(stored).substr(kLibinputPrefix.size()));
    const DisplayPtr d = accel ? open(display_) : nullptr;
    if (!d) {
        return false;
    }
    const int speed = static_cast<int>(std::lround(*accel * 10.0F + 10.0F));
    return apply(d.get(), *accel, speed);
}

std::optional<int> X11PointerSettings::wheelLines() {
    if (!toldNoWheel_) {
        log::info("x11 has no wheel scroll lines setting; the wheel speed is left alone");
    }
    toldNoWheel_ = true;
    return std::nullopt;
}

} // namespace torvex::desktop
