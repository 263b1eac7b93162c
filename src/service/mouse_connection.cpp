/*
 * Chooses, from the options, either the virtual mouse or the Linux hidraw backend, with matching
 * pointer settings. MouseDevices owns both; MouseConnection builds its session over them. devices_
 * is declared before session_, so the devices are built before the session and destroyed after it.
 */
#include "service/mouse_connection.h"

#include "common/log.h"
#include "desktop/pointer_choice.h"
#include "device/transport/linux_hid_backend.h"
#include "sim/virtual_mouse.h"

namespace torvex::service {

std::unique_ptr<desktop::PointerSettings> createPointerSettings(const MouseOptions& options) {
    // Virtual mouse with a folder keeps pointer.ini there; without a folder, no pointer settings
    // change; the real mouse uses the desktop's.
    if (options.virtualMouse && options.virtualMouseDir) {
        return std::make_unique<desktop::FilePointerSettings>(*options.virtualMouseDir /
                                                              "pointer.ini");
    }
    if (options.virtualMouse) {
        return std::make_unique<desktop::NoPointerSettings>();
    }
    return desktop::createPointerSettings();
}

MouseDevices::MouseDevices(const MouseOptions& options)
    : options_(options), pointer_(createPointerSettings(options)) {
    if (options.virtualMouse) {
        auto vm = std::make_unique<sim::VirtualMouse>();
        // The raw pointer is taken before ownership moves to backend_ and stays valid as long as
        // backend_ holds it.
        virtual_ = vm.get();
        backend_ = std::move(vm);
        return;
    }
    backend_ = device::createLinuxHidBackend();
    if (!backend_) {
        log::warning("cannot reach the HID devices (libudev failed)");
        // A backend that finds nothing replaces a null one, so backend() never dereferences null.
        backend_ = std::make_unique<device::NoHidDevices>();
    }
}

MouseDevices::~MouseDevices() = default;

bool MouseDevices::serve(std::string* error) {
    if (virtual_ && options_.virtualMouseDir) {
        return virtual_->serve(*options_.virtualMouseDir, error);
    }
    // The hidraw backend, or a virtual mouse without a folder, has nothing to serve.
    return true;
}

MouseConnection::MouseConnection(const MouseOptions& options,
                                 const std::filesystem::path& configPath, MacroTables& macros,
                                 device::ButtonEventHooks hooks)
    : devices_(options),
      session_(std::make_unique<device::MouseSession>(
          devices_.backend(), macros, devices_.pointer(), configPath, std::move(hooks))) {}

MouseConnection::~MouseConnection() = default;

bool MouseConnection::find() {
    session_->findDevice();
    // Each call replaces the diagnosis; before the first it reads NotFound.
    diagnosis_ = device::diagnoseMouse(session_->link());
    if (diagnosis_.problem != device::MouseProblem::None) {
        return false;
    }
    log::info("mouse found at " + session_->link().devicePath());
    return true;
}

} // namespace torvex::service
