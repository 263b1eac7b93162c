/*
 * Implements the real clock's abortable sleep and the pacer's running deadline; abort() wakes
 * every waiter on the condition variable.
 */
#include "device/runtime/timeline.h"

#include <algorithm>

namespace torvex::device {

bool SteadyTimeline::sleepUntil(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // steady_clock waits are absolute waits on CLOCK_MONOTONIC.
    cv_.wait_until(lock, deadline, [&] { return aborted_ || Clock::now() >= deadline; });
    return !aborted_;
}

void SteadyTimeline::abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    cv_.notify_all();
}

void SteadyTimeline::resume() {
    std::lock_guard lock(mutex_);
    aborted_ = false;
}

bool SteadyTimeline::aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

bool Pacer::wait(std::chrono::milliseconds duration) {
    const auto earliest = timeline_.now() + kFloor;
    // With the deadline at t=100, the time t=130 and a duration of 20, max(120, 140) gives 140, so
    // lateness moves the schedule.
    deadline_ = std::max(deadline_ + duration, earliest);
    return timeline_.sleepUntil(deadline_);
}

} // namespace torvex::device
