/*
 * Applies presses on the DPI area to MouseSettings and runs the lighting preview as a chain of
 * scheduled callbacks. pass sets the preview state, period repaints and schedules check, and check
 * runs pass again or, off the colour page, ends the chain and clears running_.
 */
#include "ui/skin/dpi_colour.h"

#include "ui/skin/layout_entries.h"

#include <QTimer>

namespace torvex::ui {

void toggleDpiSlot(MouseSettings& s, int slot) {
    if (slot < 0 || slot >= static_cast<int>(kDpiLevelCount)) {
        return;
    }
    auto& enabled = s.dpiSetEnabled;
    const auto i = static_cast<std::size_t>(slot);
    if (enabled[i] == 0) {
        enabled[i] = 1;
        return;
    }
    enabled[i] = 0;
    if (slot != s.dpiLevel) {
        return;
    }
    // With slot 0 in use and only slot 2 still enabled, the level steps to 1, then 2, and stops
    // there; with no other slot enabled, it comes back round to the slot itself.
    for (int step = 0; step < 4; ++step) {
        s.dpiLevel = (s.dpiLevel + 1) % 4;
        if (enabled[static_cast<std::size_t>(s.dpiLevel)] == 1) {
            return;
        }
    }
    // No other slot is enabled, so the slot stays in use and enabled.
    s.dpiLevel = slot;
    enabled[i] = 1;
}

void chooseDpiLevel(MouseSettings& s, int slot) {
    if (slot >= 0 && slot < static_cast<int>(kDpiLevelCount) &&
        s.dpiSetEnabled[static_cast<std::size_t>(slot)] != 0) {
        s.dpiLevel = slot;
    }
}

void chooseDpiNotch(MouseSettings& s, int entry) {
    if (!main_entry::kDpiSteps.contains(entry)) {
        return;
    }
    // Entry 67 is item 7 of the notches, which gives level 1, step 2.
    s.setDpiSet(static_cast<std::size_t>(main_entry::dpiLevelOfStep(entry)),
                static_cast<std::uint8_t>(main_entry::dpiStepOfStep(entry)));
}

namespace {

class TimerScheduler final : public AnimatorScheduler {
public:
    TimerScheduler() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Moved out first, so a callback that schedules again stores its new callback without
            // destroying the one still running.
            auto callback = std::move(callback_);
            callback_ = nullptr;
            if (callback) {
                callback();
            }
        });
    }
    void schedule(int ms, std::function<void()> callback) override {
        callback_ = std::move(callback);
        timer_.start(ms);
    }
    void cancel() override {
        timer_.stop();
        callback_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> callback_;
};

} // namespace

std::unique_ptr<AnimatorScheduler> makeTimerScheduler() {
    return std::make_unique<TimerScheduler>();
}

LedPreviewAnimator::LedPreviewAnimator(PreviewState& state, AnimatorScheduler& scheduler,
                                       Inputs inputs)
    : state_(state), scheduler_(scheduler), in_(std::move(inputs)) {}

LedPreviewAnimator::~LedPreviewAnimator() {
    stop();
}

bool LedPreviewAnimator::start() {
    if (running_) {
        return false;
    }
    running_ = true;
    // lastLevel_ matches the level, so the first pass does not hold it as a new level.
    state_.colour = in_.level();
    lastLevel_ = state_.colour;
    if (in_.page() != kColourPage) {
        running_ = false;
        return true;
    }
    pass();
    return true;
}

void LedPreviewAnimator::stop() {
    if (running_) {
        scheduler_.cancel();
        running_ = false;
    }
}

void LedPreviewAnimator::pass() {
    mode_ = in_.mode();
    const int level = in_.level();
    if (mode_ == 3) {
        state_.off = true;
        state_.colour = level;
    } else if (mode_ == 2) {
        state_.off = false;
        state_.colour = level;
    } else if (level != lastLevel_) {
        state_.colour = level;
        state_.off = false;
        lastLevel_ = level;
        in_.repaint();
        scheduler_.schedule(kLevelHoldMs, [this] { period(); });
        return;
    } else if (state_.off) {
        state_.off = false;
    } else {
        state_.off = true;
        // Lit turns unlit and moves on to the next of the four colours: colour 3 lit becomes
        // colour 0 unlit, which the next pass lights.
        state_.colour = (state_.colour + 1) % 4;
    }
    period();
}

void LedPreviewAnimator::period() {
    in_.repaint();
    scheduler_.schedule(mode_ == 1 ? kFastPeriodMs : kPeriodMs, [this] { check(); });
}

void LedPreviewAnimator::check() {
    if (in_.page() != kColourPage) {
        running_ = false;
        return;
    }
    pass();
}

} // namespace torvex::ui
