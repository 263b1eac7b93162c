#include "app/tray_release.h"

#include <QByteArray>
#include <QPixmapCache>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

// The number at the start of `text` (after blanks), or nothing: a line the kernel wrote in an
// unexpected form leaves its mapping alone instead of throwing from the tray's timer.
std::optional<std::uint64_t> leadingNumber(std::string_view text, int base = 10) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(text.data() + start, text.data() + text.size(), value, base);
    if (error != std::errc{} || end == text.data() + start) {
        return std::nullopt;
    }
    return value;
}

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
                current.anonymous =
                    leadingNumber(std::string_view(line).substr(10)).value_or(1) > 0;
            } else if (line.starts_with("Rss:")) {
                current.resident = leadingNumber(std::string_view(line).substr(4)).value_or(0) > 0;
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
        const auto start = leadingNumber(std::string_view(range).substr(0, dash), 16);
        const auto end = leadingNumber(std::string_view(range).substr(dash + 1), 16);
        if (!start || !end) {
            continue;
        }
        current.start = *start;
        current.end = *end;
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
