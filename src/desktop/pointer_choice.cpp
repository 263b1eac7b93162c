/*
 * Turns the session's environment into a pointer-settings backend. currentEnvironment snapshots
 * the relevant variables plus a PATH lookup, and choosePointerBackend applies the fixed order to
 * that snapshot only, so any environment can be passed in. createPointerSettings builds the chosen
 * backend and logs why it was chosen. The no-argument form wraps the result in a UserSpeedKeeper,
 * or falls back to NoPointerSettings when no state folder exists.
 */
#include "desktop/pointer_choice.h"

#include "common/log.h"
#include "desktop/run_tool.h"
#include "desktop/user_speed_keeper.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace torvex::desktop {
namespace {

// Each byte is cast to unsigned char before tolower, so bytes above 127 stay in tolower's defined
// range.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return out;
}

// $XDG_CURRENT_DESKTOP is a colon-separated list, e.g. "ubuntu:GNOME".
bool desktopIs(std::string_view list, std::initializer_list<std::string_view> names) {
    // Items are lowercased before comparing, so the names must be given in lowercase.
    // 'ubuntu:GNOME' matches {"gnome"} on its second item, and an empty list is a single empty
    // item.
    std::string_view rest = list;
    while (true) {
        const auto colon = rest.find(':');
        const std::string item = lower(rest.substr(0, colon));
        for (const auto name : names) {
            if (item == name) {
                return true;
            }
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

// The KDE tool pair that is installed, Plasma 6's first; nullopt when neither is.
std::optional<std::pair<std::string, std::string>> kdeTools(const DesktopEnvironment& env) {
    // Both programs of one version must be present; a 6 reader is never paired with a 5 writer.
    for (const std::string version : {"6", "5"}) {
        const std::string reader = "kreadconfig" + version;
        const std::string writer = "kwriteconfig" + version;
        // hasProgram may be empty in a hand-built environment, and then no tools count as
        // installed.
        if (env.hasProgram && env.hasProgram(reader) && env.hasProgram(writer)) {
            return std::pair{reader, writer};
        }
    }
    return std::nullopt;
}

BackendChoice kde(const DesktopEnvironment& env, std::string reason) {
    // The version 5 names are the default when neither pair is found. Only an override reaches
    // that case, because the detected path calls kde only after kdeTools succeeds.
    BackendChoice c{BackendKind::Kde, {}, "kreadconfig5", "kwriteconfig5", std::move(reason)};
    if (const auto tools = kdeTools(env)) {
        c.readTool = tools->first;
        c.writeTool = tools->second;
    }
    return c;
}

BackendChoice fromOverride(const DesktopEnvironment& env, const std::string& value) {
    const std::string why = "TORVEX_POINTER_BACKEND=" + value;
    if (value == "gnome") {
        return {BackendKind::Gnome, {}, {}, {}, why};
    }
    if (value == "kde") {
        return kde(env, why);
    }
    if (value == "x11") {
        return {BackendKind::X11, {}, {}, {}, why};
    }
    if (value == "none") {
        return {BackendKind::None, {}, {}, {}, why};
    }
    // 'file:' alone has no path and falls through to the unknown-value case.
    if (value.starts_with("file:") && value.size() > 5) {
        return {BackendKind::File, value.substr(5), {}, {}, why};
    }
    return {BackendKind::None,
            {},
            {},
            {},
            why + " is not one of gnome, kde, x11, file:PATH, none; pointer settings are left "
                  "alone"};
}

} // namespace

DesktopEnvironment currentEnvironment() {
    DesktopEnvironment env;
    const auto get = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    // A variable that is set but empty still stores an empty override, which choosePointerBackend
    // then ignores.
    if (const char* v = std::getenv("TORVEX_POINTER_BACKEND")) {
        env.backendOverride = v;
    }
    env.currentDesktop = get("XDG_CURRENT_DESKTOP");
    env.display = get("DISPLAY");
    env.sessionType = get("XDG_SESSION_TYPE");
    env.hasProgram = onPath;
    return env;
}

BackendChoice choosePointerBackend(const DesktopEnvironment& env) {
    if (env.backendOverride && !env.backendOverride->empty()) {
        return fromOverride(env, *env.backendOverride);
    }
    const std::string desktop = "XDG_CURRENT_DESKTOP=" + env.currentDesktop;
    if (desktopIs(env.currentDesktop, {"gnome", "unity", "budgie"}) && env.hasProgram &&
        env.hasProgram("gsettings")) {
        return {BackendKind::Gnome, {}, {}, {}, desktop + " and gsettings is installed"};
    }
    if (desktopIs(env.currentDesktop, {"kde"}) && kdeTools(env)) {
        return kde(env, desktop + " and the KDE config tools are installed");
    }
    // The session type is compared ignoring case.
    if (lower(env.sessionType) == "wayland") {
        return {BackendKind::None,
                {},
                {},
                {},
                "XDG_SESSION_TYPE=wayland and no GNOME or KDE tools for " + desktop +
                    ": X11 pointer settings would only reach XWayland; pointer settings are left "
                    "alone"};
    }
    if (!env.display.empty()) {
        return {BackendKind::X11, {}, {}, {}, "DISPLAY=" + env.display};
    }
    return {BackendKind::None, {}, {}, {}, "no desktop found whose pointer settings we know"};
}

std::unique_ptr<desktop::PointerSettings> createPointerSettings(const BackendChoice& choice) {
    std::unique_ptr<desktop::PointerSettings> made;
    switch (choice.kind) {
    case BackendKind::Gnome:
        made = std::make_unique<GnomePointerSettings>();
        break;
    case BackendKind::Kde:
        made = std::make_unique<KdePointerSettings>(choice.readTool, choice.writeTool);
        break;
    case BackendKind::X11:
        made = std::make_unique<X11PointerSettings>();
        break;
    case BackendKind::File:
        made = std::make_unique<desktop::FilePointerSettings>(choice.file);
        break;
    case BackendKind::None:
        made = std::make_unique<desktop::NoPointerSettings>();
        break;
    }
    // Every choice, none included, is logged together with its reason.
    log::info("pointer settings: " + made->name() + " (" + choice.reason + ")");
    return made;
}

std::unique_ptr<desktop::PointerSettings> createPointerSettings() {
    auto chosen = createPointerSettings(choosePointerBackend(currentEnvironment()));
    // The chosen backend has already logged its reason. Without a state folder it is discarded in
    // favour of NoPointerSettings.
    const auto file = userSpeedFile();
    if (!file) {
        log::info("no state folder ($XDG_STATE_HOME, $HOME): the pointer speed is not changed, "
                  "as the user's own could not be kept");
        return std::make_unique<desktop::NoPointerSettings>();
    }
    return std::make_unique<UserSpeedKeeper>(std::move(chosen), *file);
}

} // namespace torvex::desktop
