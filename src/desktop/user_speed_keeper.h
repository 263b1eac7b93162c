// The user's own pointer speed survives the program: the desktop's value is remembered in a file
// the first time the program changes it, and put back when the program ends. The file outlives
// a crash, so the next start finds the value still remembered and never takes the program's own
// speed for the user's.
#pragma once

#include "desktop/pointer_settings.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace torvex::desktop {

// $XDG_STATE_HOME/torvex/pointer-speed.ini (by default ~/.local/state/...); nullopt when
// neither $XDG_STATE_HOME nor $HOME gives an absolute folder.
std::optional<std::filesystem::path> userSpeedFile();

// Wraps a desktop's pointer settings. The file holds one value per desktop backend (section
// "UserPointerSpeed", the backend's kind as the key: gnome, kde, x11, file); an empty value
// means none is remembered.
class UserSpeedKeeper final : public PointerSettings {
public:
    UserSpeedKeeper(std::unique_ptr<PointerSettings> desktop, std::filesystem::path file);
    std::string name() const override { return desktop_->name(); }
    std::optional<int> speed() override { return desktop_->speed(); }
    // Remembers the desktop's value first when none is remembered; when that cannot be read or
    // kept, the speed is left alone rather than the user's value lost.
    bool setSpeed(int systemSpeed) override;
    std::optional<int> wheelLines() override { return desktop_->wheelLines(); }
    bool setWheelLines(int lines) override { return desktop_->setWheelLines(lines); }
    std::optional<std::string> storedSpeed() override { return desktop_->storedSpeed(); }
    bool restoreStoredSpeed(const std::string& stored) override {
        return desktop_->restoreStoredSpeed(stored);
    }
    // Puts the remembered value back and forgets it; without one the speed is left alone.
    void putBackAtExit() override;

    // The remembered value, if any.
    std::optional<std::string> remembered() const;

private:
    std::string key() const;
    std::unique_ptr<PointerSettings> desktop_;
    std::filesystem::path file_;
    std::mutex mutex_; // the download and the exit path may run on different threads
};

} // namespace torvex::desktop
