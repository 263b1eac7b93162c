/*
 * Implements the GNOME and KDE pointer backends by running external tools through runTool and
 * parsing what they print. Both map the 1..20 system speed to an acceleration from -1 to 1 in
 * steps of a tenth. For storedSpeed, both keep the desktop's own text so it can be put back
 * without rounding. The KDE backend writes the value into kcminputrc, both in [Mouse] and in each
 * Libinput device group found there. It then pushes the value to KWin's pointer devices over D-Bus
 * through gdbus. A missing user value means deleting those keys and giving each device its own
 * default.
 */
#include "common/leading_int.h"
#include "common/log.h"
#include "desktop/pointer_backends.h"
#include "desktop/run_tool.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace torvex::desktop {
namespace {

// This is the schema whose "speed" key holds the acceleration as text.
constexpr std::string_view kGnomeSchema = "org.gnome.desktop.peripherals.mouse";

std::string_view trimmed(std::string_view text) {
    // Only blanks gives an empty view, and "  0.3\n" gives "0.3".
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool allDigits(std::string_view text) {
    // An empty text is false, and a sign such as "-1" is no digit.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A group name as KConfig stores it in a header: backslash escapes for the characters that would
// break the line ([ and ] come as \x5b and \x5d). nullopt for an escape KConfig does not write.
std::optional<std::string> unescapedGroupName(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 's':
            out += ' ';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            // This counts the characters after 'x'. \x takes exactly two hex digits, so "\x5b"
            // gives '[' and "\x5" fails.
            if (text.size() - i - 1 < 2) {
                return std::nullopt;
            }
            unsigned value = 0;
            const char* digits = text.data() + i + 1;
            const auto [end, ec] = std::from_chars(digits, digits + 2, value, 16);
            if (ec != std::errc{} || end != digits + 2) {
                return std::nullopt;
            }
            out += static_cast<char>(value);
            // This skips both digits, and the loop's ++i then steps past the second one.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The nested group names of a header line "[a][b]…", or nullopt when the line is no plain header.
std::optional<std::vector<std::string>> headerGroups(std::string_view line) {
    std::vector<std::string> groups;
    while (!line.empty()) {
        // Escaped brackets appear as \x5b and \x5d, so the first literal ']' ends the name.
        const auto close = line.find(']');
        // Text after the last ']' that does not open another group, or a line with no ']', is no
        // plain header.
        if (line.front() != '[' || close == std::string_view::npos) {
            return std::nullopt;
        }
        auto name = unescapedGroupName(line.substr(1, close - 1));
        if (!name) {
            return std::nullopt;
        }
        groups.push_back(std::move(*name));
        line.remove_prefix(close + 1);
    }
    // An empty line gives no groups and so is no header.
    if (groups.empty()) {
        return std::nullopt;
    }
    return groups;
}

// The folder kwriteconfig resolves a bare file name in.
std::optional<std::filesystem::path> kdeConfigFolder() {
    // A relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg);
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".config";
    }
    return std::nullopt;
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file gives an empty string, and then no device groups are found.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// KWin on Wayland owns the input devices and takes their settings over D-Bus; the gdbus tool
// makes the calls. Each device is an object under kKWinDevices named by its sysName.
constexpr std::string_view kKWinService = "org.kde.KWin";
constexpr std::string_view kKWinDevices = "/org/kde/KWin/InputDevice";
constexpr std::string_view kKWinDevice = "org.kde.KWin.InputDevice";

std::optional<std::string> kwinProperty(const std::string& path, std::string_view interface,
                                        std::string_view property) {
    // The printed reply is returned as text, and it is nullopt when gdbus fails or does not answer
    // within its two-second timeout.
    return runTool({"gdbus", "call", "--session", "--timeout", "2", "--dest",
                    std::string(kKWinService), "--object-path", path, "--method",
                    "org.freedesktop.DBus.Properties.Get", std::string(interface),
                    std::string(property)});
}

// The device names in gdbus's print of an array of strings, "(<['event3', 'event7']>,)". Only
// names of the form the kernel gives event devices are taken: they become object paths.
std::vector<std::string> sysNames(std::string_view printed) {
    std::vector<std::string> names;
    while (true) {
        const auto open = printed.find('\'');
        // A missing opening quote carries npos over to close, so a lone trailing quote also ends
        // the scan.
        const auto close = open == std::string_view::npos ? open : printed.find('\'', open + 1);
        if (close == std::string_view::npos) {
            return names;
        }
        const std::string_view name = printed.substr(open + 1, close - open - 1);
        // This check keeps out text such as "../x", which would change the object path built from
        // the name.
        const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
        });
        if (plain) {
            names.emplace_back(name);
        }
        // Dropping through the closing quote means the next find starts past the name just taken.
        printed.remove_prefix(close + 1);
    }
}

} // namespace

std::vector<std::vector<std::string>> kdeDeviceGroups(std::string_view kcminputrc) {
    std::vector<std::vector<std::string>> found;
    while (!kcminputrc.empty()) {
        const auto newline = kcminputrc.find('\n');
        // Lines are trimmed, so an indented header still counts.
        const std::string_view line = trimmed(kcminputrc.substr(0, newline));
        // A last line with no newline is consumed whole.
        kcminputrc.remove_prefix(newline == std::string_view::npos ? kcminputrc.size()
                                                                   : newline + 1);
        if (!line.starts_with("[Libinput]")) {
            continue;
        }
        auto groups = headerGroups(line);
        // Only four-level headers are kept, with digits in the second and third groups and a
        // non-empty fourth. "[Libinput][12][34][Pad]" gives {"Libinput","12","34","Pad"}.
        if (!groups || groups->size() != 4 || !allDigits((*groups)[1]) ||
            !allDigits((*groups)[2]) || (*groups)[3].empty()) {
            continue;
        }
        // Duplicates are dropped, and the first-seen order is kept.
        if (std::find(found.begin(), found.end(), *groups) == found.end()) {
            found.push_back(std::move(*groups));
        }
    }
    return found;
}

std::string accelerationText(int systemSpeed) {
    const int steps = std::clamp(systemSpeed, 0, 20) - 10; // tenths of the −1..1 scale
    const int magnitude = steps < 0 ? -steps : steps;
    // The sign is written separately because magnitude/10 of -4 would print "0" and lose it. Speed
    // 6 gives steps -4 and "-0.4". Speed 25 is clamped to 20 and gives "1.0".
    return (steps < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

std::optional<int> speedFromAcceleration(std::string_view text) {
    text = trimmed(text);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be a double; "nan" and "inf" parse but are rejected here.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    // "-0.4" gives -4 + 10 = 6. "-1.0" gives 0, which is clamped to 1. "2" gives 30, which is
    // clamped to 20.
    const double speed = std::round(value * 10.0 + 10.0);
    return static_cast<int>(std::clamp(speed, 1.0, 20.0));
}

GnomePointerSettings::GnomePointerSettings(std::string tool) : tool_(std::move(tool)) {}

std::optional<int> GnomePointerSettings::speed() {
    const auto out = runTool({tool_, "get", std::string(kGnomeSchema), "speed"});
    // This is nullopt when the tool fails or prints no number.
    return out ? speedFromAcceleration(*out) : std::nullopt;
}

bool GnomePointerSettings::setSpeed(int systemSpeed) {
    // Success means only that the tool exited with status 0.
    return runTool(
               {tool_, "set", std::string(kGnomeSchema), "speed", accelerationText(systemSpeed)})
        .has_value();
}

std::optional<std::string> GnomePointerSettings::storedSpeed() {
    const auto out = runTool({tool_, "get", std::string(kGnomeSchema), "speed"});
    if (!out || !speedFromAcceleration(*out)) {
        return std::nullopt;
    }
    // The tool's own text is kept, so "0.25" is put back as it is. Going through speed would round
    // 12.5 to 13 and write "0.3".
    return std::string(trimmed(*out));
}

bool GnomePointerSettings::restoreStoredSpeed(const std::string& stored) {
    // Only a number is handed to the tool.
    if (!speedFromAcceleration(stored)) {
        return false;
    }
    return runTool({tool_, "set", std::string(kGnomeSchema), "speed", std::string(trimmed(stored))})
        .has_value();
}

std::optional<int> GnomePointerSettings::wheelLines() {
    // The message is logged once per object, and the result is always nullopt.
    if (!toldNoWheel_) {
        log::info("gnome has no wheel scroll lines setting; the wheel speed is left alone");
    }
    toldNoWheel_ = true;
    return std::nullopt;
}

KdePointerSettings::KdePointerSettings(std::string readTool, std::string writeTool)
    : readTool_(std::move(readTool)), writeTool_(std::move(writeTool)) {}

std::optional<std::string> KdePointerSettings::read(std::string_view file, std::string_view group,
                                                    std::string_view key,
                                                    std::string_view fallback) const {
    // The fallback is printed in place of a missing key.
    return runTool({readTool_, "--file", std::string(file), "--group", std::string(group), "--key",
                    std::string(key), "--default", std::string(fallback)});
}

bool KdePointerSettings::write(std::string_view file, const std::vector<std::string>& groups,
                               std::string_view key, std::string_view value) const {
    std::vector<std::string> argv{writeTool_, "--file", std::string(file)};
    for (const auto& group : groups) {
        argv.insert(argv.end(), {"--group", group}); // repeated: one level of nesting each
    }
    // "--" ends the options, so that a negative value is not taken for one.
    argv.insert(argv.end(), {"--key", std::string(key), "--", std::string(value)});
    return runTool(argv).has_value();
}

std::optional<int> KdePointerSettings::speed() {
    // With the "0" fallback, a missing key reads as speed 10.
    const auto out = read("kcminputrc", "Mouse", "XLbInptPointerAcceleration", "0");
    if (!out) {
        return std::nullopt;
    }
    // A hand-edited value that is no number still means the settings are there: the default.
    return speedFromAcceleration(*out).value_or(kExitPointerSpeed);
}

bool KdePointerSettings::writeAcceleration(const std::optional<std::string>& value) const {
    // A value is written to each group, and nullopt deletes the key in each group instead.
    const auto put = [&](const std::vector<std::string>& groups, std::string_view key) {
        if (value) {
            return write("kcminputrc", groups, key, *value);
        }
        std::vector<std::string> argv{writeTool_, "--file", "kcminputrc"};
        for (const auto& group : groups) {
            argv.insert(argv.end(), {"--group", group});
        }
        argv.insert(argv.end(), {"--key", std::string(key), "--delete"});
        return runTool(argv).has_value();
    };
    // X11 sessions read the [Mouse] key; Wayland's KWin reads only its own device groups, so
    // those it has created get the same value. New devices start from KWin's default.
    bool ok = put({"Mouse"}, "XLbInptPointerAcceleration");
    if (const auto folder = kdeConfigFolder()) {
        for (const auto& groups : kdeDeviceGroups(fileText(*folder / "kcminputrc"))) {
            // put comes before && ok, so every group is still written after an earlier failure.
            ok = put(groups, "PointerAcceleration") && ok;
        }
    }
    // KWin's answer does not count toward the result.
    applyInKWin(value);
    return ok;
}

void KdePointerSettings::applyInKWin(const std::optional<std::string>& value) const {
    const auto listed = kwinProperty(std::string(kKWinDevices), "org.kde.KWin.InputDeviceManager",
                                     "devicesSysNames");
    if (!listed) {
        // The message is logged once per object.
        if (!toldNoKWin_) {
            log::info("kde: KWin's input devices are not reachable over D-Bus (an X11 session, "
                      "or no gdbus); the pointer speed applies at the next login");
        }
        toldNoKWin_ = true;
        return;
    }
    // A number only: the text goes into a GVariant, typed as the double KWin expects.
    const auto wanted = value ? speedFromAcceleration(*value) : std::nullopt;
    // A value that is no number is not sent to KWin at all.
    if (value && !wanted) {
        return;
    }
    for (const auto& name : sysNames(*listed)) {
        const std::string path = std::string(kKWinDevices) + "/" + name;
        const auto pointer = kwinProperty(path, kKWinDevice, "pointer");
        // Only devices whose printed "pointer" property contains "true" are changed.
        if (!pointer || pointer->find("true") == std::string::npos) {
            continue;
        }
        std::string accel;
        if (value) {
            accel = std::string(trimmed(*value));
        } else {
            // No value of the user's own: the device's default, as KWin would start from.
            const auto fallback = kwinProperty(path, kKWinDevice, "defaultPointerAcceleration");
            const auto open = fallback ? fallback->find('<') : std::string::npos;
            const auto close = fallback ? fallback->find('>') : std::string::npos;
            // The number between '<' and '>' of the printed default is taken, e.g. "(<0.2>,)"
            // gives "0.2", and it must parse.
            if (open == std::string::npos || close == std::string::npos || close < open ||
                !speedFromAcceleration(fallback->substr(open + 1, close - open - 1))) {
                continue;
            }
            accel = fallback->substr(open + 1, close - open - 1);
        }
        if (!runTool({"gdbus", "call", "--session", "--timeout", "2", "--dest",
                      std::string(kKWinService), "--object-path", path, "--method",
                      "org.freedesktop.DBus.Properties.Set", std::string(kKWinDevice),
                      "pointerAcceleration", "<double " + accel + ">"})) {
            // A failure is logged per device, and the other devices still get the value.
            log::warning("kde: KWin did not take the pointer acceleration for " + name);
        }
    }
}

bool KdePointerSettings::setSpeed(int systemSpeed) {
    return writeAcceleration(accelerationText(systemSpeed));
}

std::optional<std::string> KdePointerSettings::storedSpeed() {
    // The fallback cannot be a value KConfig would hand back for a number.
    const auto out = read("kcminputrc", "Mouse", "XLbInptPointerAcceleration", "default");
    if (!out) {
        return std::nullopt;
    }
    const std::string_view value = trimmed(*out);
    // A blank value is stored as "default" as well.
    return std::string(value.empty() ? "default" : value);
}

bool KdePointerSettings::restoreStoredSpeed(const std::string& stored) {
    // "default" deletes the keys, so each device falls back to its own default.
    return writeAcceleration(stored == "default" ? std::nullopt : std::optional(stored));
}

std::optional<int> KdePointerSettings::wheelLines() {
    const auto out = read("kdeglobals", "KDE", "WheelScrollLines", "3");
    if (!out) {
        return std::nullopt;
    }
    // The "3" fallback gives 3 lines when the key is missing.
    return leadingInt(trimmed(*out));
}

bool KdePointerSettings::setWheelLines(int lines) {
    // The value goes into kdeglobals, group KDE.
    return write("kdeglobals", {"KDE"}, "WheelScrollLines", std::to_string(lines));
}

} // namespace torvex::desktop
