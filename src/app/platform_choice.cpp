/*
 * Decides from the session's environment variables and the command line whether Qt gets "-platform
 * xcb;wayland". platformOverride gives nothing when the user chose a platform or the session is
 * not Wayland with a DISPLAY set. QtArguments copies argv, inserts the pair right after the
 * program name and builds the char* array QApplication keeps.
 */
#include "app/platform_choice.h"

#include <cstdlib>

namespace torvex::app {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool platformArgument(std::span<const std::string> args) {
    for (const std::string& a : args) {
        if (a == "-platform") {
            return true;
        }
    }
    return false;
}

} // namespace

SessionEnvironment SessionEnvironment::current() {
    return {variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"),
            variable("DISPLAY")};
}

std::optional<std::string> platformOverride(const SessionEnvironment& env,
                                            std::span<const std::string> args) {
    if (!env.qpaPlatform.empty() || platformArgument(args)) {
        return std::nullopt;
    }
    const bool wayland = !env.waylandDisplay.empty() || env.sessionType == "wayland";
    if (!wayland || env.x11Display.empty()) {
        return std::nullopt;
    }
    // Wayland after it: a DISPLAY left over from an XWayland that is gone still gets a window.
    return "xcb;wayland";
}

QtArguments::QtArguments(int argc, char** argv, const SessionEnvironment& env) {
    for (int i = 0; i < argc; ++i) {
        storage_.emplace_back(argv[i]);
    }
    // An empty argv has no program name to skip, so no override is made.
    if (!storage_.empty()) {
        platform_ = platformOverride(env, std::span(storage_).subspan(1));
    }
    if (platform_) {
        storage_.insert(storage_.begin() + 1, {"-platform", *platform_});
    }
    // The pointers are taken only after the insert, which may move the strings; argc_ leaves out
    // the trailing null.
    for (std::string& s : storage_) {
        pointers_.push_back(s.data());
    }
    argc_ = static_cast<int>(pointers_.size());
    pointers_.push_back(nullptr);
}

} // namespace torvex::app
