/*
 * Keeps the profile in use and the config index behind one mutex, so button threads get copies
 * taken under it, and builds the hooks those threads call. Each hook that reads or writes settings
 * captures the model by reference, so the model must outlive the hooks.
 */
#include "service/button_functions.h"

#include "common/log.h"
#include "desktop/launcher.h"
#include "settings/function_codes.h"

#include <string>

namespace torvex::service {

void ButtonModel::set(const MouseSettings& settings, int curConfig) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    curConfig_ = curConfig;
}

MouseSettings ButtonModel::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

int ButtonModel::curConfig() const {
    std::lock_guard lock(mutex_);
    return curConfig_;
}

device::ButtonSettings ButtonModel::view() const {
    std::lock_guard lock(mutex_);
    // Only the button functions, macro mode and current config go out, read under one lock.
    return {settings_.buttonFunction, settings_.macroMode, curConfig_};
}

void ButtonModel::setDpiLevel(int level) {
    std::lock_guard lock(mutex_);
    // Only the level changes; set replaces the whole profile.
    settings_.dpiLevel = level;
}

device::ButtonEventHooks buttonHooks(ButtonModel& model,
                                     std::function<void(int level)> dpiLevelChanged) {
    device::ButtonEventHooks hooks;
    hooks.settings = [&model] { return model.view(); };
    hooks.dpiLevelChanged = [&model, changed = std::move(dpiLevelChanged)](int level) {
        // The model changes before the callback runs, so a callback reading the model sees the new
        // level; an empty callback is skipped.
        model.setDpiLevel(level);
        log::info("DPI level " + std::to_string(level));
        if (changed) {
            changed(level);
        }
    };
    hooks.launch = [](int code) {
        const auto started =
            desktop::launchFirstAvailable(code == kCalculatorCode ? desktop::calculatorCandidates()
                                                                  : desktop::terminalCandidates());
        log::info(started.empty() ? "no calculator or terminal program is installed"
                                  : "started " + started);
    };
    hooks.repetitionPlayed = [](MacroTableKind kind, int slot, int repetition) {
        log::info(std::string(kind == MacroTableKind::User ? "macro " : "fixed macro ") +
                  std::to_string(slot) + ": repetition " + std::to_string(repetition + 1) +
                  " played");
    };
    return hooks;
}

} // namespace torvex::service
