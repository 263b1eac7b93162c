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
    bool serve(std::string* error);

    // Discovery; true when the mouse can be reached. Otherwise diagnosis() says why (not
    // there, or there but its node cannot be opened, with the errno).
    bool find();
    const device::MouseDiagnosis& diagnosis() const { return diagnosis_; }

    device::HidBackend& backend() { return *backend_; }
    device::MouseSession& session() { return *session_; }
    sim::VirtualMouse* virtualMouse() { return virtual_; } // null with the hidraw backend

private:
    MouseOptions options_;
    std::unique_ptr<device::HidBackend> backend_;
    sim::VirtualMouse* virtual_ = nullptr;
    std::unique_ptr<desktop::PointerSettings> pointer_;
    std::unique_ptr<device::MouseSession> session_;
    device::MouseDiagnosis diagnosis_{device::MouseProblem::NotFound, {}, 0};
};

} // namespace torvex::service
