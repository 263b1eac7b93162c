// Which Qt platform the window asks for before QApplication exists: under a Wayland session it
// runs through XWayland when it can (README, "Wayland sessions", says why).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvex::app {

// The variables of the session that decide the platform; empty when unset.
struct SessionEnvironment {
    std::string qpaPlatform;    // QT_QPA_PLATFORM: the user's own choice
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string x11Display;     // DISPLAY: XWayland (or another X server) is there

    static SessionEnvironment current();
};

// "xcb;wayland" (XWayland, else native Wayland) when the session is Wayland, an X server is
// named and the user chose nothing (neither QT_QPA_PLATFORM nor -platform among `args`, the
// arguments after the program name); otherwise nothing, and Qt picks as it always does.
std::optional<std::string> platformOverride(const SessionEnvironment& env,
                                            std::span<const std::string> args);

// The command line handed to QApplication: the program's own, with "-platform" and the choice
// added when platformOverride makes one. Passed as an argument rather than through QT_QPA_PLATFORM,
// so that the programs torvex launches do not inherit the choice.
class QtArguments {
public:
    QtArguments(int argc, char** argv, const SessionEnvironment& env);
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    // QApplication keeps both and may take its own options out of them.
    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }
    const std::optional<std::string>& platform() const { return platform_; }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
    int argc_ = 0;
    std::optional<std::string> platform_;
};

} // namespace torvex::app
