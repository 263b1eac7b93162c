#include "app/tray_release.h"

#include <QByteArray>
#include <QPixmapCache>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <sys/mman.h>

namespace torvex::app {

std::chrono::milliseconds trayReleaseDelay() {
    bool ok = false;
    const qlonglong ms = qEnvironmentVariable("TORVEX_TRAY_RELEASE_MS").toLongLong(&ok);
    return ok && ms >= 0 ? std::chrono::milliseconds(ms) : kDefaultTrayReleaseDelay;
}

std::size_t releaseFontPages() {
    std::ifstream maps("/proc/self/maps");
    std::size_t advised = 0;
    for (std::string line; std::getline(maps, line);) {
        // start-end perms offset dev inode path
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        if (!(fields >> range >> perms >> offset >> dev >> inode >> path)) {
            continue;
        }
        const bool font = path.ends_with(".ttf") || path.ends_with(".ttc") ||
                          path.ends_with(".otf") || path.ends_with(".pfb");
        if (!font || perms.size() < 2 || perms[1] != '-') {
            continue; // only read-only mappings: advising a written private page would lose it
        }
        const auto dash = range.find('-');
        const auto start = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (end > start &&
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) {
            advised += end - start;
        }
    }
    return advised;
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
