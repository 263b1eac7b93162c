// The host-side functions of the buttons while a program stays resident: the model the button
// threads read, DPI level changes written back into it, program launches, repetition logging.
#pragma once

#include "device/runtime/button_events.h"
#include "settings/mouse_settings.h"

#include <functional>
#include <mutex>

namespace torvex::service {

// The profile in use, guarded for the button threads.
class ButtonModel {
public:
    void set(const MouseSettings& settings, int curConfig);
    MouseSettings settings() const;
    int curConfig() const;
    device::ButtonSettings view() const;
    void setDpiLevel(int level);

private:
    mutable std::mutex mutex_;
    MouseSettings settings_;
    int curConfig_ = 0;
};

// The hooks of the button threads over `model`: the settings they read, DPI level changes
// (written into the model, then `dpiLevelChanged` is told, on the worker thread), the calculator
// and terminal launches, and every macro repetition, all logged.
device::ButtonEventHooks buttonHooks(ButtonModel& model,
                                     std::function<void(int level)> dpiLevelChanged = {});

} // namespace torvex::service
