/*
 * Wraps a backend so the desktop's own pointer speed is saved to an INI file before the first
 * change and put back at exit. setSpeed saves storedSpeed() under the backend's kind only while
 * nothing is saved yet. putBackAtExit restores that text and then clears it. Both hold one mutex,
 * so a check and the write after it never interleave.
 */
#include "desktop/user_speed_keeper.h"

#include "common/ini_store.h"
#include "common/log.h"

#include <cstdlib>

namespace torvex::desktop {
namespace {

constexpr std::string_view kSection = "UserPointerSpeed";
constexpr std::size_t kValueBuffer = 256;

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    // An unset or relative value is ignored, so a relative XDG_STATE_HOME falls through to HOME.
    if (!value || *value != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> userSpeedFile() {
    if (const auto state = absoluteEnv("XDG_STATE_HOME")) {
        return *state / "torvex" / "pointer-speed.ini";
    }
    if (const auto home = absoluteEnv("HOME")) {
        return *home / ".local" / "state" / "torvex" / "pointer-speed.ini";
    }
    return std::nullopt;
}

UserSpeedKeeper::UserSpeedKeeper(std::unique_ptr<PointerSettings> desktop,
                                 std::filesystem::path file)
    : desktop_(std::move(desktop)), file_(std::move(file)) {}

std::string UserSpeedKeeper::key() const {
    // "file:PATH" keeps only its kind: a path may hold characters an INI key cannot.
    const std::string name = desktop_->name();
    // "file:/tmp/a.ini" gives "file", while "gnome" has no colon and is kept whole.
    return name.substr(0, name.find(':'));
}

std::optional<std::string> UserSpeedKeeper::remembered() const {
    std::string value = ini::readString(file_, kSection, key(), kValueBuffer);
    return value.empty() ? std::nullopt : std::optional(std::move(value));
}

bool UserSpeedKeeper::setSpeed(int systemSpeed) {
    const std::lock_guard lock(mutex_);
    // A later call finds the saved value and keeps it, so the program's speed never replaces the
    // user's.
    if (!remembered()) {
        const auto own = desktop_->storedSpeed();
        if (!own) {
            return false;
        }
        std::error_code ec;
        // The error is not checked here, because a folder that cannot be made shows up as a failed
        // write.
        std::filesystem::create_directories(file_.parent_path(), ec);
        std::string error;
        if (!ini::writeString(file_, kSection, key(), *own, &error)) {
            log::warning("cannot keep the desktop's pointer speed in " + file_.string() + " (" +
                         error + "); it is left as it is");
            return false;
        }
    }
    return desktop_->setSpeed(systemSpeed);
}

void UserSpeedKeeper::putBackAtExit() {
    const std::lock_guard lock(mutex_);
    const auto value = remembered();
    if (!value) {
        return;
    }
    if (!desktop_->restoreStoredSpeed(*value)) {
        log::warning("cannot put the pointer speed " + *value + " back; " + file_.string() +
                     " keeps it for the next exit");
        return;
    }
    std::string error;
    // An empty value reads as nothing saved. If clearing fails, the next exit restores the same
    // value again.
    if (!ini::writeString(file_, kSection, key(), "", &error)) {
        log::warning("cannot clear " + file_.string() + " (" + error + ")");
    }
}

} // namespace torvex::desktop
