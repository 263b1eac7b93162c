// Gives back the memory of a window nobody sees: some time after the window went to the tray,
// its decoded pictures and caches are released; they are decoded again on restore.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <functional>

namespace torvex::app {

// The delay after hiding before the pictures go: long enough that hiding and showing again
// soon after costs no decoding, short enough that a program living in the tray all day holds
// them only briefly.
inline constexpr std::chrono::milliseconds kDefaultTrayReleaseDelay{30'000};

// The delay from TORVEX_TRAY_RELEASE_MS (milliseconds, for tests and benchmarks), else the
// default; a value that is not a number of milliseconds from 0 on is ignored.
std::chrono::milliseconds trayReleaseDelay();

// Drops this process's resident pages of the files it has mapped read-only (the code of the
// libraries the shown window ran, font files), where nothing is lost: a later read brings the
// pages back from the page cache. A mapping with a page written in this process is left alone,
// and so is the program's own file.
// Returns the bytes of the mappings advised.
std::size_t releaseFilePages();

class TrayRelease : public QObject {
    Q_OBJECT
public:
    TrayRelease(std::chrono::milliseconds delay, std::function<void()> release);

    // The window went to the tray: the release comes after the delay unless it is shown again.
    void windowHidden();
    // The window is shown: a pending release is called off. True when the pictures were
    // released since the window was last shown (they need decoding again).
    bool windowShown();
    bool pending() const { return timer_.isActive(); }
    bool released() const { return released_; }

private:
    QTimer timer_;
    std::function<void()> release_;
    bool released_ = false;
};

} // namespace torvex::app
