/*
 * Handles the mouse's button events on two threads. The reader pulls input reports from the link
 * and records at most one pending event under mutex_, and the worker waits on cv_, performs the
 * event without the lock, then clears it. Performing an event may save a tracked DPI level and
 * then play a macro, send a media key or launch a program through the Emulator, with macro pauses
 * timed by a Pacer over the shared timeline. stop() ends both threads through a flag, a timeline
 * abort and a reader wake-up, and start() can run them again afterwards.
 */
#include "device/runtime/button_events.h"

#include "settings/config_store.h"
#include "settings/function_codes.h"

#include <algorithm>
#include <sys/prctl.h>

namespace torvex::device {

// Each release comes after a 10 ms wait; when a wait fails this returns false at once and skips
// any release not yet sent.
bool releaseAllPaced(Emulator& emulator, Pacer& pacer) {
    if (!pacer.wait(std::chrono::milliseconds(10))) {
        return false;
    }
    emulator.releaseButtons();
    if (!pacer.wait(std::chrono::milliseconds(10))) {
        return false;
    }
    emulator.releaseKeys();
    return true;
}

// Fixed macros play once. A user macro repeats kHoldRepetitions times in hold mode, else once when
// repeatMode is 0 or repeatCount times otherwise (repeatMode 1 with repeatCount 3 gives 3).
int macroRepetitions(MacroTableKind kind, const MacroPlaybackHeader& header, int macroMode) {
    if (kind == MacroTableKind::Fixed) {
        return 1;
    }
    if (macroMode != 0) {
        return kHoldRepetitions;
    }
    return header.repeatMode == 0 ? 1 : header.repeatCount;
}

ButtonEventService::ButtonEventService(DeviceLink& link, FeatureChannel& channel,
                                       MacroTables& macros, Timeline& timeline,
                                       std::filesystem::path configPath, ButtonEventHooks hooks)
    : link_(link), macros_(macros), timeline_(timeline), configPath_(std::move(configPath)),
      hooks_(std::move(hooks)), emulator_(channel) {}

ButtonEventService::~ButtonEventService() {
    stop();
}

void ButtonEventService::start() {
    if (reader_.joinable()) {
        return;
    }
    {
        // The flags are reset before the threads exist, so a stop left from an earlier run does
        // not end them at once.
        std::lock_guard lock(mutex_);
        stopping_ = false;
        pending_ = false;
    }
    stopRequest_ = false;
    timeline_.resume();
    reader_ = std::thread([this] { readerLoop(); });
    worker_ = std::thread([this] { workerLoop(); });
}

void ButtonEventService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The order matters: the flag and notify end the worker's wait, the abort ends a macro it is
    // playing, and the wake-up frees the reader from its blocking read, so both joins can finish.
    cv_.notify_all();
    timeline_.abort(); // a macro in progress ends at its next pause, sending nothing more
    link_.wakeReader();
    if (reader_.joinable()) {
        reader_.join();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ButtonEventService::releaseHeldInputs() {
    // Runs only when no worker is running, since the emulator's state belongs to the worker thread
    // while it runs.
    if (worker_.joinable() || !emulator_.holdsAny()) {
        return;
    }
    emulator_.releaseAllNow();
}

void ButtonEventService::setDpiTracking(const std::array<bool, kButtonCount>& tracking) {
    for (std::size_t i = 0; i < kButtonCount; ++i) {
        dpiTracking_[i] = tracking[i];
    }
}

void ButtonEventService::handleInputReport(std::span<const uint8_t> report) {
    // A report shorter than three bytes reads its missing bytes as 0; a code at or below the base
    // is dropped.
    const uint8_t code = report.size() > 1 ? report[1] : 0;
    const uint8_t value = report.size() > 2 ? report[2] : 0;
    if (code <= kButtonEventBase) {
        return;
    }
    // Read before mutex_ is taken, so the settings hook never runs under the reader's lock.
    const int macroMode = hooks_.settings ? hooks_.settings().macroMode : 0;
    std::lock_guard lock(mutex_);
    if (value == kReleaseMarker) {
        // Ends a hold-to-repeat macro. A request while nothing plays would only be discarded.
        if (macroMode != 0 && pending_) {
            stopRequest_ = true;
        }
        return;
    }
    // Only one event is held at a time. A press while one is pending is never queued, and in macro
    // mode 0 it only asks the playing macro to stop.
    if (!pending_) {
        eventCode_ = code;
        eventDpi_ = value;
        pending_ = true;
        cv_.notify_all();
    } else if (macroMode == 0) {
        stopRequest_ = true; // a second press ends the macro the first one started
    }
}

bool ButtonEventService::eventPending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

bool ButtonEventService::requestMacro(int slot) {
    std::lock_guard lock(mutex_);
    // False means nothing was queued: there is no worker, a stop is under way, or an event is
    // already pending.
    if (!worker_.joinable() || stopping_ || pending_) {
        return false;
    }
    requestedMacro_ = slot;
    pending_ = true;
    cv_.notify_all();
    return true;
}

bool ButtonEventService::performPending() {
    uint8_t code = 0;
    uint8_t dpi = 0;
    std::optional<int> macro;
    {
        std::lock_guard lock(mutex_);
        // A stop request with nothing pending is stale and is cleared so that it cannot end the
        // next macro.
        if (!pending_) {
            stopRequest_ = false;
            return false;
        }
        code = eventCode_;
        dpi = eventDpi_;
        macro = requestedMacro_;
    }
    // Runs without the lock, so the reader can keep setting stopRequest_ while the event plays.
    if (macro) {
        playMacro(MacroTableKind::User, *macro, 0);
    } else {
        perform(code, dpi);
    }
    {
        // Clearing both under the reader's lock: a press that arrives from here on is a new event.
        std::lock_guard lock(mutex_);
        pending_ = false;
        requestedMacro_.reset();
        stopRequest_ = false;
    }
    return true;
}

void ButtonEventService::perform(uint8_t code, uint8_t dpi) {
    const ButtonSettings settings = hooks_.settings ? hooks_.settings() : ButtonSettings{};
    for (std::size_t i = 0; i < kButtonCount; ++i) {
        // Every button whose event code matches is handled, and its DPI level is saved before its
        // function runs.
        if (kButtonEventBase + physicalButton[i] != code) {
            continue;
        }
        if (dpiTracking_[i]) {
            saveDpiLevel(configPath_, settings.curConfig, dpi);
            if (hooks_.dpiLevelChanged) {
                hooks_.dpiLevelChanged(dpi);
            }
        }
        const int function = settings.buttonFunction[i];
        const FunctionInfo info = functionInfo(function);
        switch (info.category) {
        case FunctionCategory::UserMacro:
            playMacro(MacroTableKind::User, info.slot, settings.macroMode);
            break;
        case FunctionCategory::FixedMacro:
            playMacro(MacroTableKind::Fixed, info.slot, settings.macroMode);
            break;
        case FunctionCategory::MediaKey:
            emulator_.sendMediaKey(function);
            break;
        case FunctionCategory::Calculator:
        case FunctionCategory::Terminal:
            if (hooks_.launch) {
                hooks_.launch(function);
            }
            break;
        default:
            break;
        }
    }
}

void ButtonEventService::playMacro(MacroTableKind kind, int slot, int macroMode) {
    const auto header = macros_.header(kind, static_cast<std::size_t>(slot));
    if (!header) {
        return;
    }
    const int repetitions = macroRepetitions(kind, *header, macroMode);
    Pacer pacer(timeline_);
    for (int j = 0; j < repetitions; ++j) {
        // The keys were just released: the next repetition's first report keeps the floor too,
        // or the release and the next key down could share a USB frame.
        if (j > 0 && !pacer.wait(std::chrono::milliseconds(0))) {
            return;
        }
        for (std::size_t k = 0; k < header->eventCount; ++k) {
            // One event at a time under the tables' lock: edits reach the events not yet played.
            const auto step = macros_.step(kind, static_cast<std::size_t>(slot), k);
            if (!step) {
                break; // the macro was shortened while it played
            }
            emulator_.emulateInput(step->event.code, step->event.action);
            // Pauses have a 10 ms floor: a delay of 3 waits 10 ms, and a delay of 50 waits 50 ms.
            const auto pause = std::max<std::uint16_t>(step->delay, 10);
            if (!pacer.wait(std::chrono::milliseconds(pause))) {
                return;
            }
        }
        if (!releaseAllPaced(emulator_, pacer)) {
            return;
        }
        if (hooks_.repetitionPlayed) {
            hooks_.repetitionPlayed(kind, slot, j);
        }
        // Checked only after a whole repetition, its release and the repetition hook, so a stop
        // request lets the current repetition finish.
        if (stopRequest_) {
            return;
        }
    }
}

void ButtonEventService::readerLoop() {
    std::array<uint8_t, kReportBufferSize> buffer{};
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        // Zeroed before each read so that a short report never carries bytes of the previous one;
        // the reported size is also clamped to the buffer.
        buffer.fill(0);
        const ReadResult result = link_.readInputReport(buffer);
        if (result.status == ReadStatus::Report) {
            handleInputReport(std::span(buffer).first(std::min(result.size, buffer.size())));
        }
        // Woken: loop and look at stopping_. Failed: the link blocks until a new handle exists.
    }
}

void ButtonEventService::workerLoop() {
    // Macro pauses end on time: the kernel may otherwise defer this thread's wake-ups by its
    // default timer slack.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // stopping_ is checked before pending_, so an event still pending at stop is dropped.
            cv_.wait(lock, [&] { return stopping_ || pending_; });
            if (stopping_) {
                return;
            }
        }
        performPending();
    }
}

} // namespace torvex::device
