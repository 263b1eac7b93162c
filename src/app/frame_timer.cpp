/*
 * Logs paint times only when TORVEX_FRAME_TIMES is set: shown() starts the clock once, and the
 * next painted() reports the delay and clears the label.
 */
#include "app/frame_timer.h"

#include "app/app_log.h"

#include <QByteArray>
#include <chrono>

namespace torvex::app {

FrameTimer::FrameTimer() : enabled_(qEnvironmentVariableIsSet("TORVEX_FRAME_TIMES")) {}

void FrameTimer::shown(const char* how) {
    // A second shown() before the first frame keeps the earlier start and label.
    if (!enabled_ || how_ != nullptr) {
        return;
    }
    how_ = how;
    clock_.start();
}

void FrameTimer::painted() {
    if (!enabled_) {
        return;
    }
    qCInfo(lcWindow, "frame painted at %lld ns",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count()));
    if (how_ == nullptr) {
        return;
    }
    qCInfo(lcWindow, "first frame after %s: %.2f ms", how_,
           static_cast<double>(clock_.nsecsElapsed()) / 1e6);
    how_ = nullptr;
}

} // namespace torvex::app
