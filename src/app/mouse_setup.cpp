/*
 * Picks the desktop pointer-settings backend and the HID backend from the options.
 * createMouseBackend always fills pointer first through createPointerSettings, then takes the
 * virtual mouse or the Linux hidraw backend, and any failure falls back to NoHidDevices so the
 * caller always gets a backend.
 */
#include "app/mouse_setup.h"

#include "app/app_log.h"
#include "desktop/pointer_choice.h"
#include "device/transport/linux_hid_backend.h"
#include "sim/virtual_mouse.h"

namespace torvex::app {
std::unique_ptr<desktop::PointerSettings> createPointerSettings(const AppOptions& options) {
    if (options.virtualMouse && options.virtualMouseDir) {
        return std::make_unique<desktop::FilePointerSettings>(*options.virtualMouseDir /
                                                              "pointer.ini");
    }
    if (options.virtualMouse) {
        return std::make_unique<desktop::NoPointerSettings>(); // leave a desktop alone in a demo
    }
    return desktop::createPointerSettings(
        [](std::string_view line) { qCDebug(lcMouse, "%.*s", int(line.size()), line.data()); });
}

MouseBackend createMouseBackend(const AppOptions& options, std::string* error) {
    MouseBackend m;
    m.pointer = createPointerSettings(options);
    if (options.virtualMouse) {
        auto vm = std::make_unique<sim::VirtualMouse>();
        m.virtualMouse = vm.get();
        // When serving the folder fails, vm is destroyed at the return, so virtualMouse is cleared
        // with it; error then carries what serve reported.
        if (options.virtualMouseDir && !vm->serve(*options.virtualMouseDir, error)) {
            m.virtualMouse = nullptr;
            m.backend = std::make_unique<device::NoHidDevices>();
            return m;
        }
        m.backend = std::move(vm);
        return m;
    }
    m.backend = device::createLinuxHidBackend();
    // A null backend means libudev could not be used; error is optional.
    if (!m.backend) {
        if (error) {
            *error = "cannot reach the HID devices (libudev failed)";
        }
        m.backend = std::make_unique<device::NoHidDevices>();
    }
    return m;
}

} // namespace torvex::app
