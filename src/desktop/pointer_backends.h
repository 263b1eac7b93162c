// The desktops' own pointer settings behind desktop::PointerSettings. The 1..20 system speed maps
// onto each desktop's scale here; where a desktop has no wheel-scroll-lines setting, the wheel
// lines read as unavailable (so a download leaves them alone) and the log says so once.
#pragma once

#include "desktop/pointer_settings.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace torvex::desktop {

// Receives one line for the log; empty means silence.

// The libinput-style acceleration −1.0..1.0 that GNOME and KDE store, for a system speed:
// (speed − 10) / 10, as text with one decimal ("-0.9" .. "1.0"), independent of the locale.
std::string accelerationText(int systemSpeed);
// The system speed for an acceleration value as text, rounded to the nearest step; nullopt when
// the text is no number.
std::optional<int> speedFromAcceleration(std::string_view text);

// GNOME: `org.gnome.desktop.peripherals.mouse speed` through the `gsettings` tool.
class GnomePointerSettings final : public desktop::PointerSettings {
public:
    explicit GnomePointerSettings(std::string tool = "gsettings");
    std::string name() const override { return "gnome"; }
    std::optional<int> speed() override;
    bool setSpeed(int systemSpeed) override;
    std::optional<int> wheelLines() override;
    bool setWheelLines(int) override { return false; }
    // The key's value as gsettings prints it, e.g. "0.55": put back without rounding.
    std::optional<std::string> storedSpeed() override;
    bool restoreStoredSpeed(const std::string& stored) override;

private:
    std::string tool_;
    bool toldNoWheel_ = false;
};

// The per-device groups KWin keeps in kcminputrc on Wayland, `[Libinput][vendor][product][name]`,
// each as its nested group names (unescaped as KConfig writes them), in the order of the file and
// without repeats. Groups whose names cannot be decoded are left out rather than guessed at.
std::vector<std::vector<std::string>> kdeDeviceGroups(std::string_view kcminputrc);

// KDE Plasma: the pointer acceleration (same −1..1 scale as GNOME) in `kcminputrc`, where Plasma
// reads it: `[Mouse] XLbInptPointerAcceleration` on X11 and `PointerAcceleration` in every device
// group that KWin has already written (see kdeDeviceGroups) on Wayland; the speed reads back from
// `[Mouse]`. Wheel lines: `kdeglobals [KDE] WheelScrollLines`. All through kreadconfig and
// kwriteconfig (5 or 6); the device groups are found in the kcminputrc the tools use,
// $XDG_CONFIG_HOME (or ~/.config). On Wayland the speed also applies at once: KWin takes each
// pointer device's `pointerAcceleration` over D-Bus (org.kde.KWin, /org/kde/KWin/InputDevice),
// called through gdbus. Otherwise Plasma applies the values when it next loads them (login).
class KdePointerSettings final : public desktop::PointerSettings {
public:
    KdePointerSettings(std::string readTool, std::string writeTool);
    std::string name() const override { return "kde"; }
    std::optional<int> speed() override;
    bool setSpeed(int systemSpeed) override;
    std::optional<int> wheelLines() override;
    bool setWheelLines(int lines) override;
    // The [Mouse] value as written, or "default" when the key is not there (put back by
    // removing the key again, so that Plasma's own default applies).
    std::optional<std::string> storedSpeed() override;
    bool restoreStoredSpeed(const std::string& stored) override;

private:
    // Writes (or, with nullopt, removes) the acceleration wherever Plasma reads it.
    bool writeAcceleration(const std::optional<std::string>& value) const;
    // Sets it on KWin's pointer devices at once (nullopt: each device's default); where KWin
    // cannot be reached, the log says once that it applies at the next login.
    void applyInKWin(const std::optional<std::string>& value) const;
    std::optional<std::string> read(std::string_view file, std::string_view group,
                                    std::string_view key, std::string_view fallback) const;
    bool write(std::string_view file, const std::vector<std::string>& groups, std::string_view key,
               std::string_view value) const;
    std::string readTool_;
    std::string writeTool_;
    mutable bool toldNoKWin_ = false;
};

// Plain X11. Pointer devices driven by libinput take their acceleration from their own
// "libinput Accel Speed" property (−1..1, set through XInput2, as settings panels do) and ignore
// the core pointer control; the others follow the core control, speed / 10 (speed 10 = no
// acceleration; the threshold stays as it is), which is set only when such a device is there.
// The speed reads from a libinput device when there is one. Each call opens its own connection
// to `display` (empty: $DISPLAY).
class X11PointerSettings final : public desktop::PointerSettings {
public:
    explicit X11PointerSettings(std::string display = {});
    std::string name() const override { return "x11"; }
    std::optional<int> speed() override;
    bool setSpeed(int systemSpeed) override;
    std::optional<int> wheelLines() override;
    bool setWheelLines(int) override { return false; }
    // "libinput:<acceleration>" exactly as a libinput device has it, else the system speed.
    std::optional<std::string> storedSpeed() override;
    bool restoreStoredSpeed(const std::string& stored) override;

private:
    std::string display_;
    bool toldNoWheel_ = false;
};

} // namespace torvex::desktop
