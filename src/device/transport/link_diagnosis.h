// What a discovery left, in words: why the mouse cannot be used, for torvexctl's messages and the
// window's log.
#pragma once

#include "device/transport/device_link.h"

#include <string>

namespace torvex::device {

enum class MouseProblem {
    None,       // the feature collection is open: commands can reach the mouse
    NotFound,   // no such device, or not all of it
    NoAccess,   // found, but this user may not open its node (EACCES, EPERM)
    OpenFailed, // found, but opening its node failed for another reason
};

struct MouseDiagnosis {
    MouseProblem problem = MouseProblem::None;
    std::string node; // NoAccess, OpenFailed: the node that could not be opened
    int error = 0;    // NoAccess, OpenFailed: the errno value of the open
};

// Every command needs the feature (write) collection; the input collection's failure is named
// only when the feature collection did not fail itself.
MouseDiagnosis diagnoseMouse(const DeviceLink& link);

// "open", "failed to open: <reason>" or "not found".
std::string handleStateText(const DeviceHandle& handle);

// The sentence torvexctl prints for a problem (without its program-name prefix); empty for None.
std::string mouseProblemMessage(const MouseDiagnosis& diagnosis);

} // namespace torvex::device
