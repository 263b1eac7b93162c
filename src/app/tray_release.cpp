#include "app/tray_release.h"

#include <QByteArray>
#include <QPixmapCache>
#include <malloc.h>

namespace torvex::app {

std::chrono::milliseconds trayReleaseDelay() {
    bool ok = false;
    const qlonglong ms = qEnvironmentVariable("TORVEX_TRAY_RELEASE_MS").toLongLong(&ok);
    return ok && ms >= 0 ? std::chrono::milliseconds(ms) : kDefaultTrayReleaseDelay;
}

TrayRelease::TrayRelease(std::chrono::milliseconds delay, std::function<void()> release)
    : release_(std::move(release)) {
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (release_) {
            release_();
        }
        QPixmapCache::clear();
        // Freed pictures leave the heap's free pages with the process; give them back.
        malloc_trim(0);
        released_ = true;
    });
}

void TrayRelease::windowHidden() {
    timer_.start();
}

bool TrayRelease::windowShown() {
    timer_.stop();
    const bool was = released_;
    released_ = false;
    return was;
}

} // namespace torvex::app
