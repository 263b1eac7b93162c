/*
 * Simulates the mouse behind the device interfaces. VirtualMouse hands out VirtualDevice handles
 * and VirtualMonitor hotplug monitors, and all of them share one Core guarded by its mutex.
 * Feature reports sent to the feature interface are decoded into a DeviceState, logged and kept.
 * press and release build input reports, which fan out through per-handle ReaderQueues to the
 * handles of the input interface. unplug marks the queues dead, advances a generation that
 * invalidates old handles, and notifies monitors through their eventfds. serve() prepares a
 * private folder with a report log and starts the control server.
 */
#include "sim/virtual_mouse.h"

#include "common/unique_fd.h"
#include "device/protocol/mouse_protocol.h"
#include "device/protocol/report_trace.h"
#include "sim/control_server.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvex::sim {

using device::Access;
using device::DeviceChange;
using device::DeviceChangeKind;
using device::HidInterfaceInfo;
using device::ReadResult;
using device::ReadStatus;

namespace {

// The first byte of each input report that press and release build.
constexpr uint8_t kInputReportId = 0x06;
// Once a reader's queue holds this many reports, its oldest one is dropped to make room.
constexpr std::size_t kReaderQueueLimit = 64; // like the kernel's per-reader buffer
// This is the index in kInterfacePaths of the only handle that accepts feature reports;
// kInputInterface likewise picks out the handles that receive input reports.
constexpr int kFeatureInterface = 2;
// At this many typed entries, decode drops the oldest half.
constexpr std::size_t kTypedLogLimit = 100000;
// When 1 << 20 reports are kept, the oldest half, 524288 of them, is dropped.
constexpr std::size_t kReportKeepLimit = std::size_t{1} << 20;
constexpr int kInputInterface = 1;

// A per-handle inbox. pushInput fills it under its own mutex, and readInputReport waits on cv.
// woken is a one-shot wake request, and dead ends every wait with Failed.
struct ReaderQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::array<uint8_t, kVirtualReportLength>> reports;
    bool receivesInput = false; // only the input collection's handles get input reports
    bool woken = false;
    bool dead = false;
};

struct MonitorQueue {
    std::mutex mutex;
    std::deque<DeviceChange> changes;
    // A non-blocking counter. Each push adds one, so fd polls readable while changes are waiting.
    UniqueFd fd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    // Called from notifyMonitors with the Core mutex held; it takes only this queue's own mutex.
    void push(DeviceChange change) {
        std::lock_guard lock(mutex);
        changes.push_back(std::move(change));
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(fd.get(), &one, sizeof one);
    }
};

std::string hex2(unsigned v) {
    char buf[8];
    // Masks to one byte, so 0x1AB prints as "AB".
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

std::string hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Joins item(v) for each element with commas inside brackets; an empty range gives "[]".
template <typename Range, typename F>
std::string jsonArray(const Range& r, F item) {
    std::string out = "[";
    bool first = true;
    for (const auto& v : r) {
        if (!first) {
            out += ",";
        }
        first = false;
        out += item(v);
    }
    return out + "]";
}

} // namespace

// The state that handles, monitors and the control server share. Handles hold it by shared_ptr, so
// it lives as long as any of them. Its fields are used under mutex, except start, which never
// changes after construction.
struct VirtualMouse::Core {
    mutable std::mutex mutex;
    DeviceState state;
    std::vector<ReceivedReport> reports;
    unsigned generation = 0; // changes on every unplug: handles of an earlier one are dead
    // These are weak, so a destroyed handle drops out of the list; expired entries are erased in
    // pushInput.
    std::vector<std::weak_ptr<ReaderQueue>> readers;
    std::vector<std::weak_ptr<MonitorQueue>> monitors;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastOpen; // of any interface
    // Set by serve(); until then log() writes nothing.
    UniqueFd logFd;

    Core() {
        // Factory state: what a download of the default settings leaves in the mouse.
        state.buttonMap[1] = 1;
        state.buttonMap[2] = 2;
        state.buttonMap[3] = 3;
        state.buttonMap[4] = 4;
        state.buttonMap[5] = 5;
        state.buttonMap[6] = 12;
        state.buttonMap[8] = 11;
        state.dpiCode = {4, 6, 7, 13};
        state.fireUnits = 6;
    }
    void notifyMonitors(DeviceChangeKind kind) {
        // Every live monitor gets one change for each entry of kInterfacePaths, and dead monitors
        // are pruned afterwards.
        for (auto& weak : monitors) {
            if (auto m = weak.lock()) {
                for (const char* path : kInterfacePaths) {
                    m->push(DeviceChange{kind, path, true});
                }
            }
        }
        std::erase_if(monitors, [](const auto& w) { return w.expired(); });
    }

    void log(const ReceivedReport& r) {
        if (!logFd) {
            return;
        }
        // Each line holds the milliseconds since start, then the report's bytes in hex.
        const std::string line =
            device::millisecondsSince(start, r.time) + " " + device::hexBytes(r.bytes) + "\n";
        // One write per line on an O_APPEND descriptor: readers never see half a line.
        [[maybe_unused]] ssize_t ignored = ::write(logFd.get(), line.data(), line.size());
    }

    void decode(const std::vector<uint8_t>& bytes);
    void pushInput(const std::array<uint8_t, kVirtualReportLength>& report);
};

// Applies one feature report to state, chosen by its command byte b(1). b(i) reads zero past the
// end, so a short report never indexes out of bounds. A report of the wrong length that still has
// the feature ID is counted as malformed and decoded anyway; a report with any other ID is counted
// and ignored.
void VirtualMouse::Core::decode(const std::vector<uint8_t>& r) {
    DeviceState& s = state;
    // A long macro session must not grow the state without bound: keep the latest entries.
    if (s.typed.size() >= kTypedLogLimit) {
        // For example, at 100000 entries the first 50000 are removed before this report can add
        // more.
        s.typed.erase(s.typed.begin(), s.typed.begin() + kTypedLogLimit / 2);
    }
    auto b = [&](std::size_t i) -> uint8_t { return i < r.size() ? r[i] : 0; };
    if (r.size() != kVirtualReportLength || b(0) != device::kFeatureReportId) {
        ++s.malformedReports;
        if (b(0) != device::kFeatureReportId) {
            return;
        }
    }
    switch (b(1)) {
    case device::kCmdDpiLevel: {
        // The level arrives as 0x40 plus 0..3. The slot is the low nibble minus 8, and the code
        // sits in the high nibble. So b(2) 0x42 with b(3) 0x79 gives level 2 and dpiCode[1] = 7.
        // Each part that is out of range is ignored on its own.
        const int level = b(2) - 0x40;
        const int j = (b(3) & 0x0F) - 8;
        if (level >= 0 && level <= 3) {
            s.dpiLevel = static_cast<uint8_t>(level);
        }
        if (j >= 0 && j <= 3) {
            s.dpiCode[static_cast<std::size_t>(j)] = static_cast<uint8_t>(b(3) >> 4);
        }
        // Only the low four bits are kept, one bit per level.
        s.dpiMask = b(4) & 0x0F;
        break;
    }
    case device::kCmdButtonFunction:
        // An index past buttonMap is counted as malformed instead of being written.
        if (b(2) < s.buttonMap.size()) {
            s.buttonMap[b(2)] = b(3);
        } else {
            ++s.malformedReports;
        }
        break;
    case device::kCmdWheel:
        s.wheelStatus = b(2);
        break;
    case device::kCmdFireTime:
        // High byte first: 0x01, 0x2C gives 300.
        s.fireUnits = static_cast<uint16_t>(b(2) * 256 + b(3));
        break;
    case device::kCmdLighting:
        s.lightingCode = static_cast<uint8_t>(b(3) - 0x10);
        break;
    case device::kCmdKeys: {
        std::array<uint8_t, 6> keys{};
        for (std::size_t i = 0; i < 6; ++i) {
            keys[i] = b(2 + i);
        }
        // Comparing the old and new six-key sets logs releases before presses. If {4,5} is held
        // and then {5,6}, the log gets "up key 04" and then "down key 06".
        auto holds = [](const std::array<uint8_t, 6>& k, uint8_t code) {
            return std::find(k.begin(), k.end(), code) != k.end();
        };
        for (uint8_t k : s.keysHeld) {
            if (k != 0 && !holds(keys, k)) {
                s.typed.push_back("up key " + hex2(k));
            }
        }
        for (uint8_t k : keys) {
            if (k != 0 && !holds(s.keysHeld, k)) {
                s.typed.push_back("down key " + hex2(k));
            }
        }
        s.keysHeld = keys;
        break;
    }
    case device::kCmdMouseButtons: {
        static constexpr std::array<const char*, 3> names = {"left", "right", "middle"};
        // A cleared bit means the button is held. b(3) 0xFE gives held 1, so only the left button
        // is down.
        const auto held = static_cast<uint8_t>(~b(3) & 0x07);
        for (unsigned bit = 0; bit < 3; ++bit) {
            const bool was = s.buttonsHeld & (1u << bit);
            const bool is = held & (1u << bit);
            if (was != is) {
                s.typed.push_back(std::string(is ? "down " : "up ") + names[bit]);
            }
        }
        s.buttonsHeld = held;
        break;
    }
    case device::kCmdMediaKey: {
        // High byte first: 0x00, 0xE9 gives usage 0x00E9, logged as "media 00E9".
        const auto usage = static_cast<uint16_t>(b(2) << 8 | b(3));
        s.mediaKeys.push_back(usage);
        s.typed.push_back("media " + hex4(usage));
        break;
    }
    case device::kCmdExit:
        ++s.exitReports;
        break;
    default:
        ++s.malformedReports;
        break;
    }
}

// Called with the Core mutex held. Only input-collection queues receive the report, and a full
// queue loses its oldest entry rather than blocking the caller.
void VirtualMouse::Core::pushInput(const std::array<uint8_t, kVirtualReportLength>& report) {
    ++state.inputReportCount;
    for (auto& weak : readers) {
        if (auto q = weak.lock(); q && q->receivesInput) {
            std::lock_guard lock(q->mutex);
            if (q->reports.size() >= kReaderQueueLimit) {
                q->reports.pop_front();
            }
            q->reports.push_back(report);
            q->cv.notify_all();
        }
    }
    std::erase_if(readers, [](const auto& w) { return w.expired(); });
}

namespace {

class VirtualDevice final : public device::HidDevice {
public:
    VirtualDevice(std::shared_ptr<VirtualMouse::Core> core, int interface, unsigned generation,
                  std::shared_ptr<ReaderQueue> queue)
        : core_(std::move(core)), interface_(interface), generation_(generation),
          queue_(std::move(queue)) {}

    // The Core mutex is held for the whole call, so decode, the log and the kept list see reports
    // from all handles in one order.
    device::SendResult sendFeatureReport(std::span<const uint8_t> report) override {
        std::lock_guard lock(core_->mutex);
        if (!live()) {
            return {false, ENODEV}; // unplugged, as hidraw answers then
        }
        // Other interfaces refuse with EINVAL before anything is counted.
        if (interface_ != kFeatureInterface) {
            return {false, EINVAL};
        }
        ReceivedReport r{std::chrono::steady_clock::now(), {report.begin(), report.end()}};
        ++core_->state.reportCount;
        core_->decode(r.bytes);
        core_->log(r);
        auto& kept = core_->reports;
        if (kept.size() >= kReportKeepLimit) {
            kept.erase(kept.begin(), kept.begin() + kReportKeepLimit / 2);
        }
        kept.push_back(std::move(r));
        return {true, 0};
    }

    // Waits on the handle's own queue rather than the Core mutex, so press can keep filling it
    // meanwhile. A pending wake wins over dead and over queued reports, and it is cleared when
    // returned. A report longer than buffer is cut to buffer's size.
    ReadResult readInputReport(std::span<uint8_t> buffer) override {
        std::unique_lock lock(queue_->mutex);
        queue_->cv.wait(lock,
                        [&] { return queue_->woken || queue_->dead || !queue_->reports.empty(); });
        if (queue_->woken) {
            queue_->woken = false;
            return {ReadStatus::Woken, 0};
        }
        if (queue_->dead) {
            return {ReadStatus::Failed, 0};
        }
        const auto report = queue_->reports.front();
        queue_->reports.pop_front();
        const std::size_t n = std::min(buffer.size(), report.size());
        std::copy_n(report.begin(), n, buffer.begin());
        return {ReadStatus::Report, n};
    }

    // Lets a thread blocked in readInputReport return Woken once. A wake made while no reader is
    // waiting is kept for the next read.
    void wake() override {
        std::lock_guard lock(queue_->mutex);
        queue_->woken = true;
        queue_->cv.notify_all();
    }

private:
    // A handle opened before an unplug stays dead after a replug, because its generation no longer
    // matches.
    bool live() const { return core_->state.plugged && core_->generation == generation_; }

    std::shared_ptr<VirtualMouse::Core> core_;
    int interface_;
    unsigned generation_;
    std::shared_ptr<ReaderQueue> queue_;
};

class VirtualMonitor final : public device::HotplugMonitor {
public:
    explicit VirtualMonitor(std::shared_ptr<MonitorQueue> q) : q_(std::move(q)) {}
    int fd() const override { return q_->fd.get(); }
    // Once the queue is empty, reading the eventfd resets its counter, so fd stops polling
    // readable; while changes remain it stays readable.
    std::optional<DeviceChange> next() override {
        std::lock_guard lock(q_->mutex);
        if (q_->changes.empty()) {
            return std::nullopt;
        }
        DeviceChange c = std::move(q_->changes.front());
        q_->changes.pop_front();
        if (q_->changes.empty()) {
            uint64_t count;
            [[maybe_unused]] ssize_t ignored = ::read(q_->fd.get(), &count, sizeof count);
        }
        return c;
    }

private:
    std::shared_ptr<MonitorQueue> q_;
};

} // namespace

VirtualMouse::VirtualMouse() : core_(std::make_shared<Core>()) {}

VirtualMouse::~VirtualMouse() {
    server_.reset(); // stop answering before the model goes away
    std::lock_guard lock(core_->mutex);
    // Blocked readers wake with Failed. Handles still hold core_ through shared_ptr, so the Core
    // outlives this object.
    for (auto& weak : core_->readers) {
        if (auto q = weak.lock()) {
            std::lock_guard ql(q->mutex);
            q->dead = true;
            q->cv.notify_all();
        }
    }
}

// Returns nothing while unplugged. Otherwise it gives one entry per interface path, each with the
// mouse's vendor and product IDs, and caps that tell the three interfaces apart.
std::vector<HidInterfaceInfo> VirtualMouse::enumerate() {
    std::lock_guard lock(core_->mutex);
    if (!core_->state.plugged) {
        return {};
    }
    std::vector<HidInterfaceInfo> out(3);
    for (int i = 0; i < 3; ++i) {
        HidInterfaceInfo& e = out[static_cast<std::size_t>(i)];
        e.path = kInterfacePaths[static_cast<std::size_t>(i)];
        e.vendorId = device::kMouseVendorId;
        e.productId = device::kMouseProductId;
    }
    out[0].caps = {0x0001, 0x0002, 4, 0, 0};
    out[1].caps = {device::kReadUsagePage, device::kVendorUsage, kVirtualReportLength, 0, 0};
    out[2].caps = {device::kWriteUsagePage, device::kVendorUsage, 0, 0, kVirtualReportLength};
    return out;
}

// The interface index is the position of info.path in kInterfacePaths. An unknown path gives
// ENOENT and an unplugged mouse gives ENODEV; the access mode is not used.
device::OpenResult VirtualMouse::open(const HidInterfaceInfo& info, Access) {
    std::lock_guard lock(core_->mutex);
    if (!core_->state.plugged) {
        return {nullptr, ENODEV};
    }
    const auto it = std::find(kInterfacePaths.begin(), kInterfacePaths.end(), info.path);
    if (it == kInterfacePaths.end()) {
        return {nullptr, ENOENT};
    }
    const int interface = static_cast<int>(it - kInterfacePaths.begin());
    auto queue = std::make_shared<ReaderQueue>();
    // Handles of other interfaces still get a queue, so that unplug and wake reach them too.
    queue->receivesInput = interface == kInputInterface;
    core_->readers.push_back(queue); // every handle learns of an unplug
    core_->lastOpen = std::chrono::steady_clock::now();
    return {std::make_unique<VirtualDevice>(core_, interface, core_->generation, std::move(queue)),
            0};
}

std::unique_ptr<device::HotplugMonitor> VirtualMouse::createMonitor() {
    auto q = std::make_shared<MonitorQueue>();
    // A monitor without its eventfd could not be polled, so none is made.
    if (!q->fd) {
        return nullptr;
    }
    std::lock_guard lock(core_->mutex);
    core_->monitors.push_back(q);
    return std::make_unique<VirtualMonitor>(std::move(q));
}

// Arguments are checked before the lock is taken. With an explicit dpi the level is simply set.
// Otherwise the button's mapped code may move the level among the levels enabled in dpiMask.
// Either way one input report goes out, carrying the resulting level as its third byte.
bool VirtualMouse::press(int button, std::optional<int> dpi, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (button < 1 || button > 15) {
        return fail("button number out of range 1..15");
    }
    if (dpi && (*dpi < 0 || *dpi > 3)) {
        return fail("DPI level out of range 0..3");
    }
    std::lock_guard lock(core_->mutex);
    DeviceState& s = core_->state;
    if (!s.plugged) {
        return fail("the mouse is unplugged");
    }
    if (dpi) {
        s.dpiLevel = static_cast<uint8_t>(*dpi);
    } else {
        const uint8_t code = s.buttonMap[static_cast<std::size_t>(button)];
        auto enabled = [&](int level) { return (s.dpiMask >> level) & 1; };
        // Code 6 cycles upward with wrap-around. From level 3 with mask 0b0101, level 0 is tried
        // first and chosen. A mask with no bits set leaves the level as it is.
        if (code == 6) {
            for (int k = 1; k <= 4; ++k) {
                const int level = (s.dpiLevel + k) % 4;
                if (enabled(level)) {
                    s.dpiLevel = static_cast<uint8_t>(level);
                    break;
                }
            }
        } else if (code == 11) {
            // Code 11 steps up without wrapping, so at the highest enabled level the level stays.
            for (int level = s.dpiLevel + 1; level <= 3; ++level) {
                if (enabled(level)) {
                    s.dpiLevel = static_cast<uint8_t>(level);
                    break;
                }
            }
        } else if (code == 12) {
            // Code 12 steps down without wrapping, to the nearest enabled lower level.
            for (int level = s.dpiLevel - 1; level >= 0; --level) {
                if (enabled(level)) {
                    s.dpiLevel = static_cast<uint8_t>(level);
                    break;
                }
            }
        }
    }
    // For example, button 3 at level 2 sends 06 F3 02, with the remaining bytes zero.
    core_->pushInput({kInputReportId, static_cast<uint8_t>(0xF0 + button), s.dpiLevel});
    return true;
}

bool VirtualMouse::release(int button, std::string* error) {
    if (button < 1 || button > 15) {
        if (error) {
            *error = "button number out of range 1..15";
        }
        return false;
    }
    std::lock_guard lock(core_->mutex);
    if (!core_->state.plugged) {
        if (error) {
            *error = "the mouse is unplugged";
        }
        return false;
    }
    // A release carries 0x80 where a press carries the level.
    core_->pushInput({kInputReportId, static_cast<uint8_t>(0xF0 + button), 0x80});
    return true;
}

void VirtualMouse::unplug() {
    std::lock_guard lock(core_->mutex);
    if (!core_->state.plugged) {
        return;
    }
    core_->state.plugged = false;
    ++core_->generation;
    for (auto& weak : core_->readers) {
        if (auto q = weak.lock()) {
            std::lock_guard ql(q->mutex);
            q->dead = true;
            q->cv.notify_all();
        }
    }
    // The list is cleared, not left to expire, so later opens start a new list and pushInput never
    // reaches the dead queues.
    core_->readers.clear();
    core_->notifyMonitors(DeviceChangeKind::Removal);
}

void VirtualMouse::plug() {
    std::lock_guard lock(core_->mutex);
    if (core_->state.plugged) {
        return;
    }
    core_->state.plugged = true;
    // Plugging in does not revive old handles; callers enumerate and open again.
    core_->notifyMonitors(DeviceChangeKind::Arrival);
}

DeviceState VirtualMouse::state() const {
    std::lock_guard lock(core_->mutex);
    // A copy taken under the lock, so it shows one consistent moment.
    return core_->state;
}

std::vector<ReceivedReport> VirtualMouse::reports() const {
    std::lock_guard lock(core_->mutex);
    return core_->reports;
}

std::chrono::steady_clock::time_point VirtualMouse::startTime() const {
    // No lock is needed because start never changes after construction.
    return core_->start;
}

std::chrono::steady_clock::time_point VirtualMouse::lastOpenTime() const {
    std::lock_guard lock(core_->mutex);
    return core_->lastOpen;
}

bool VirtualMouse::serve(const std::filesystem::path& dir, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    // One server per VirtualMouse; a second call fails before touching the folder.
    if (server_) {
        return fail("the virtual mouse is already served");
    }
    // EEXIST is accepted, and the checks below then decide whether the existing path may be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot create " + dir.string() + ": " + std::strerror(errno));
    }
    // The folder is taken only as itself: a symlink (planted in a shared folder by someone else)
    // or a folder of another user would have this program chmod and write where it points.
    const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd) {
        if (errno == ELOOP || errno == ENOTDIR) {
            return fail(dir.string() + " is not a folder (a symlink is not taken)");
        }
        return fail("cannot open " + dir.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(dirFd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail(dir.string() + " is not a folder");
    }
    if (st.st_uid != ::geteuid()) {
        return fail(dir.string() + " belongs to another user");
    }
    // The socket drives the mouse: nobody else may reach it.
    if (::fchmod(dirFd.get(), 0700) != 0) {
        return fail("cannot make " + dir.string() + " private: " + std::strerror(errno));
    }
    const std::filesystem::path logPath = dir / "reports.log";
    // Never through a link, and never a FIFO or device left in its place (O_NONBLOCK keeps a
    // FIFO from blocking the open; it changes nothing for a regular file).
    UniqueFd fd(::openat(dirFd.get(), "reports.log",
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                         0600));
    if (!fd && (errno == ELOOP || errno == ENXIO)) { // a symlink; a FIFO nobody reads
        return fail("cannot write " + logPath.string() + ": it is not a regular file");
    }
    if (!fd) {
        return fail("cannot write " + logPath.string() + ": " + std::strerror(errno));
    }
    // fstat on the open descriptor checks the file actually opened, not whatever the path names
    // afterwards.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return fail("cannot write " + logPath.string() + ": it is not a regular file of this user");
    }
    auto server = std::make_unique<ControlServer>(*this);
    // start() fills error itself.
    if (!server->start(dir / "control", error)) {
        return false;
    }
    // Emptied only now: while another process serves the folder, the log is its own.
    if (::ftruncate(fd.get(), 0) != 0) {
        return fail("cannot write " + logPath.string() + ": " + std::strerror(errno));
    }
    {
        std::lock_guard lock(core_->mutex);
        // Set under the lock, because log() runs during feature-report sends on other threads.
        core_->logFd = std::move(fd);
    }
    // Set last, so a failed serve leaves no server behind and the call can be tried again.
    server_ = std::move(server);
    return true;
}

// Renders the state as one single-line JSON object, the text of the state command's reply. Buttons
// form an object keyed "1" to "8", and keysHeld leaves out empty slots. fireMs is fireUnits times
// 8, so the factory 6 units show as 48.
std::string toJson(const DeviceState& s) {
    auto num = [](auto v) { return std::to_string(v); };
    std::string buttons = "{";
    for (std::size_t i = 1; i <= 8; ++i) {
        buttons += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\":" + num(s.buttonMap[i]);
    }
    buttons += "}";
    std::vector<uint8_t> keys;
    for (uint8_t k : s.keysHeld) {
        if (k != 0) {
            keys.push_back(k);
        }
    }
    std::string out = "{";
    out += "\"plugged\":" + std::string(s.plugged ? "true" : "false");
    out += ",\"buttons\":" + buttons;
    out += ",\"wheel\":" + num(s.wheelStatus);
    out += ",\"dpi\":{\"level\":" + num(s.dpiLevel) + ",\"mask\":" + num(s.dpiMask) +
           ",\"codes\":" + jsonArray(s.dpiCode, num) + "}";
    out += ",\"lighting\":" + num(s.lightingCode);
    out += ",\"fireUnits\":" + num(s.fireUnits);
    out += ",\"fireMs\":" + num(s.fireUnits * 8);
    out += ",\"keysHeld\":" + jsonArray(keys, num);
    out += ",\"buttonsHeld\":" + num(s.buttonsHeld);
    out += ",\"mediaKeys\":" + jsonArray(s.mediaKeys, num);
    out += ",\"typed\":" + jsonArray(s.typed, jsonString);
    out += ",\"exitReports\":" + num(s.exitReports);
    out += ",\"malformedReports\":" + num(s.malformedReports);
    out += ",\"reports\":" + num(s.reportCount);
    out += ",\"inputReports\":" + num(s.inputReportCount);
    return out + "}";
}

} // namespace torvex::sim
