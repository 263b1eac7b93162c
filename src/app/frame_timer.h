// For the benchmarks: how long after the window was shown (or asked back from the tray) its
// first frame was painted, and when each frame was painted, logged when TORVEX_FRAME_TIMES is
// set.
#pragma once

#include <QElapsedTimer>

namespace torvex::app {

class FrameTimer {
public:
    FrameTimer();
    // The window is about to be shown (`how`: "show", "restore"); a timing already running
    // (a restore that decodes first) goes on.
    void shown(const char* how);
    // A frame was painted: the first after shown() is logged, and every frame's end on the
    // monotonic clock (which the benchmark compares with when it moved the pointer).
    void painted();

private:
    bool enabled_;
    QElapsedTimer clock_;
    const char* how_ = nullptr;
};

} // namespace torvex::app
