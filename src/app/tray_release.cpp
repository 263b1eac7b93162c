#include "app/tray_release.h"

#include <QByteArray>
#include <QPixmapCache>
#include <cstdint>
#include <filesystem>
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

namespace {

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool candidate = false; // a file, mapped read-only
    bool anonymous = false; // some of its pages were written (copied on write) in this process
    bool resident = false;
};

bool advise(const Mapping& m) {
    return m.candidate && !m.anonymous && m.resident && m.end > m.start &&
           ::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) == 0;
}

} // namespace

std::size_t releaseFilePages() {
    // The program's own code stays: its mouse and macro threads run it in the tray all day.
    std::error_code ignored;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
    std::ifstream smaps("/proc/self/smaps");
    std::size_t advised = 0;
    Mapping current;
    const auto finish = [&] {
        if (advise(current)) {
            advised += current.end - current.start;
        }
        current = Mapping{};
    };
    for (std::string line; std::getline(smaps, line);) {
        if (line.empty()) {
            continue;
        }
        // A mapping's first line is "start-end perms offset dev inode [path]"; the lines after it
        // are "Name:   value kB".
        if (line.find(':') < line.find(' ')) {
            if (line.starts_with("Anonymous:")) {
                current.anonymous = std::stoull(line.substr(10)) > 0;
            } else if (line.starts_with("Rss:")) {
                current.resident = std::stoull(line.substr(4)) > 0;
            }
            continue;
        }
        finish();
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        if (!(fields >> range >> perms >> offset >> dev >> inode)) {
            continue;
        }
        std::getline(fields >> std::ws, path);
        const auto dash = range.find('-');
        if (dash == std::string::npos) {
            continue;
        }
        current.start = std::stoull(range.substr(0, dash), nullptr, 16);
        current.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Only read-only mappings of files still on disk: a written private page (a library's
        // relocated data made read-only afterwards) exists nowhere else, and is told by its
        // anonymous pages; everything else comes back from the page cache on the next read.
        current.candidate = path.starts_with('/') && !path.ends_with(" (deleted)") &&
                            path != program && perms.size() >= 2 && perms[1] == '-';
    }
    finish();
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
