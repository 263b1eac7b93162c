// The mouse for the chosen options: the hidraw devices or the built-in virtual mouse, the
// pointer settings that go with it, and the session over both.
#pragma once

#include "desktop/pointer_settings.h"
#include "device/runtime/mouse_session.h"
#include "device/transport/hid_backend.h"
#include "device/transport/link_diagnosis.h"
#include "macro/macro_record.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace torvex::sim {
class VirtualMouse;
}

namespace torvex::service {

struct MouseOptions {
    bool virtualMouse = false;
    // With the virtual mouse: the folder it serves (control socket, reports.log, pointer.ini).
    std::optional<std::filesystem::path> virtualMouseDir{};
};

// The pointer settings for the options: the virtual mouse with a folder keeps them in
// DIR/pointer.ini, without one leaves them alone (a demo must not change the desktop); the real
// mouse sets the desktop's own (the backend chosen says why in the log).
std::unique_ptr<desktop::PointerSettings> createPointerSettings(const MouseOptions& options);

// The HID backend and the pointer settings for the options, before any session: for a front end
// that runs its own session over them (the window's lives and dies with the window).
class MouseDevices {
public:
    // When the HID devices cannot be reached, the backend finds no mouse (and the log says why).
    explicit MouseDevices(const MouseOptions& options);
    ~MouseDevices();
    MouseDevices(const MouseDevices&) = delete;
    MouseDevices& operator=(const MouseDevices&) = delete;

    // Serves the virtual mouse's folder when one was given; false with the reason in `error`.
    bool serve(std::string* error);

    device::HidBackend& backend() { return *backend_; }
    desktop::PointerSettings& pointer() { return *pointer_; }
    sim::VirtualMouse* virtualMouse() { return virtual_; } // null with the hidraw backend

private:
    MouseOptions options_;
    std::unique_ptr<device::HidBackend> backend_;
    sim::VirtualMouse* virtual_ = nullptr;
    std::unique_ptr<desktop::PointerSettings> pointer_;
};

// The devices and a session over them: what a command that talks to the mouse runs on.
class MouseConnection {
public:
    // Chooses the backend and pointer settings; nothing is opened yet. When the HID devices
    // cannot be reached, the connection finds no mouse (and the log says why).
    MouseConnection(const MouseOptions& options, const std::filesystem::path& configPath,
                    MacroTables& macros, device::ButtonEventHooks hooks = {});
    ~MouseConnection();
    MouseConnection(const MouseConnection&) = delete;
    MouseConnection& operator=(const MouseConnection&) = delete;

    // Serves the virtual mouse's folder when one was given; false with the reason in `error`.
    // Every program that sends to the mouse does this first, so its reports are logged.
    bool serve(std::string* error) { return devices_.serve(error); }

    // Discovery; true when the mouse can be reached. Otherwise diagnosis() says why (not
    // there, or there but its node cannot be opened, with the errno).
    bool find();
    const device::MouseDiagnosis& diagnosis() const { return diagnosis_; }

    device::HidBackend& backend() { return devices_.backend(); }
    device::MouseSession& session() { return *session_; }
    sim::VirtualMouse* virtualMouse() { return devices_.virtualMouse(); }

private:
    MouseDevices devices_;
    std::unique_ptr<device::MouseSession> session_;
    device::MouseDiagnosis diagnosis_{device::MouseProblem::NotFound, {}, 0};
};

} // namespace torvex::service
