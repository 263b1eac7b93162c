/*
 * Turns the state of a DeviceLink's two handles into a MouseDiagnosis, and renders that diagnosis
 * or a single handle as text for the user. diagnoseMouse judges the write handle before the read
 * handle, so the write handle's failure is the one reported; mouseProblemMessage then builds the
 * sentence with strerror() of the stored errno.
 */
#include "device/transport/link_diagnosis.h"

#include <cerrno>
#include <cstring>

namespace torvex::device {

MouseDiagnosis diagnoseMouse(const DeviceLink& link) {
    const DeviceHandle write = link.writeHandle();
    // Usable means the device was found and the write handle is open; an open read handle alone is
    // not enough.
    if (link.deviceFound() && write.isOpen()) {
        return {};
    }
    // Order matters: with a write handle failing with EACCES and a read handle failing with
    // ENOENT, the result is NoAccess for the write handle's path.
    for (const DeviceHandle& handle : {write, link.readHandle()}) {
        if (handle.isInvalid()) {
            const bool denied = handle.error == EACCES || handle.error == EPERM;
            return {denied ? MouseProblem::NoAccess : MouseProblem::OpenFailed, handle.path,
                    handle.error};
        }
    }
    // Neither handle failed to open, yet the device is not usable, so no node or errno is given.
    return {MouseProblem::NotFound, {}, 0};
}

std::string handleStateText(const DeviceHandle& handle) {
    if (handle.isOpen()) {
        return "open";
    }
    if (handle.isInvalid()) {
        return std::string("failed to open: ") + std::strerror(handle.error);
    }
    return "not found";
}

std::string mouseProblemMessage(const MouseDiagnosis& diagnosis) {
    switch (diagnosis.problem) {
    case MouseProblem::None:
        return {};
    case MouseProblem::NotFound:
        return "no TORVEX V3 mouse found. Is it plugged in, and may this user open its "
               "/dev/hidraw nodes (see the udev rule 70-torvex.rules)? Use --virtual-mouse to "
               "try torvex without it.";
    case MouseProblem::NoAccess:
        return "the TORVEX V3 mouse is plugged in, but this user may not open " + diagnosis.node +
               " (" + std::strerror(diagnosis.error) +
               "). Install the udev rule 70-torvex.rules (sudo cmake --install puts it in "
               "lib/udev/rules.d), then run 'sudo udevadm control --reload && sudo udevadm "
               "trigger' or plug the mouse in again.";
    case MouseProblem::OpenFailed:
        return "the TORVEX V3 mouse is plugged in, but " + diagnosis.node +
               " cannot be opened: " + std::strerror(diagnosis.error);
    }
    return {};
}

} // namespace torvex::device
