/*
 * Finds the mouse's read and write collections among the enumerated HID interfaces, keeps both
 * handles under one mutex and serves the single input reader. Discovery opens handles outside the
 * lock and installs them under it, waking a reader blocked on an older handle. readInputReport
 * drops the lock for the blocking read and records the device it reads from, so wakeReader() and a
 * new handle can interrupt it. A handle whose read failed is marked dead, and the reader then
 * sleeps on the condition variable instead of retrying.
 */
#include "device/transport/device_link.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>
#include <vector>

namespace torvex::device {
namespace {

// Keeps the node's path in both outcomes, so an Invalid handle still names the node its open
// failed on.
DeviceHandle openHandle(HidBackend& backend, const HidInterfaceInfo& info, Access access) {
    OpenResult opened = backend.open(info, access);
    if (!opened.device) {
        // A backend that forgot the reason still reports a failure, not success.
        return DeviceHandle{HandleState::Invalid, nullptr, info.path,
                            opened.error != 0 ? opened.error : EIO};
    }
    return DeviceHandle{HandleState::Open, std::move(opened.device), info.path, 0};
}

// tolower gets each byte as unsigned char, because a negative char value other than EOF is
// undefined behaviour for it.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

DeviceLink::DeviceLink(HidBackend& backend) : backend_(backend) {}

DeviceLink::~DeviceLink() = default;

bool DeviceLink::findDevice() {
    // One enumeration per discovery: the index order is the backend's stable order.
    const std::vector<HidInterfaceInfo> interfaces = backend_.enumerate();
    bool found = false;
    for (int index = 0; index < kMaxInterfaceIndexes; ++index) {
        if (static_cast<std::size_t>(index) >= interfaces.size()) {
            continue; // like a failed enumeration at this index: look at the next one
        }
        const HidInterfaceInfo& info = interfaces[static_cast<std::size_t>(index)];
        // Reset for each entry inside the enumeration, so the result reflects the last entry
        // examined: an entry of another device after the mouse's leaves it false.
        found = false;
        if (info.vendorId != kMouseVendorId || info.productId != kMouseProductId) {
            continue;
        }
        found = true;
        // A matching entry that is neither collection still sets found_ and the device path but
        // installs no handle, so the path ends as that of the last matching entry reached.
        const bool isRead =
            info.caps.usagePage == kReadUsagePage && info.caps.usage == kVendorUsage;
        const bool isWrite =
            info.caps.usagePage == kWriteUsagePage && info.caps.usage == kVendorUsage;
        // Open outside the lock: opening may be slow and the reader must not wait for it.
        DeviceHandle opened;
        if (isRead) {
            opened = openHandle(backend_, info, Access::Read);
        } else if (isWrite) {
            opened = openHandle(backend_, info, Access::Write);
        }
        std::lock_guard lock(mutex_);
        found_ = true;
        devicePath_ = info.path;
        if (isRead) {
            readCaps_ = info.caps;
            installReadHandle(std::move(opened));
        } else if (isWrite) {
            writeCaps_ = info.caps;
            write_ = std::move(opened);
        }
        // An Invalid handle counts as non-null here, so a failed open also ends the walk.
        if (!read_.isNull() && !write_.isNull()) {
            break;
        }
    }
    // Overrides the true set inside the loop when a later entry did not match.
    std::lock_guard lock(mutex_);
    found_ = found;
    return found;
}

void DeviceLink::installReadHandle(DeviceHandle handle) {
    read_ = std::move(handle);
    // Forgetting the dead device lets readInputReport use the new handle and report a later
    // failure again.
    deadRead_.reset();
    // A reader blocked on the old handle moves over to the new one.
    if (readingFrom_) {
        readingFrom_->wake();
    }
    changed_.notify_all();
}

bool DeviceLink::isOurDevice(const DeviceChange& change) const {
    if (!change.isInterface) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return equalsIgnoringCase(change.path, devicePath_);
}

bool DeviceLink::onDeviceChange(const DeviceChange& change) {
    switch (change.kind) {
    case DeviceChangeKind::Arrival:
        if (isOurDevice(change) && !deviceFound()) {
            findDevice();
        }
        break;
    case DeviceChangeKind::Removal:
        if (isOurDevice(change)) {
            // Copied under the lock and called after it is released, so the handler may call the
            // link's getters without deadlocking on the non-recursive mutex.
            std::function<void()> handler;
            {
                std::lock_guard lock(mutex_);
                found_ = false;
                handler = onRemoval_;
            }
            if (handler) {
                handler();
            }
        }
        break;
    case DeviceChangeKind::Other:
        break;
    }
    return true;
}

void DeviceLink::setRemovalHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onRemoval_ = std::move(handler);
}

std::size_t DeviceLink::pumpHotplug(HotplugMonitor& monitor) {
    std::size_t n = 0;
    while (std::optional<DeviceChange> change = monitor.next()) {
        onDeviceChange(*change);
        ++n;
    }
    return n;
}

// The copy's shared_ptr keeps the device alive for the caller even after discovery replaces the
// handle.
DeviceHandle DeviceLink::readHandle() const {
    std::lock_guard lock(mutex_);
    return read_;
}

DeviceHandle DeviceLink::writeHandle() const {
    std::lock_guard lock(mutex_);
    return write_;
}

HidCaps DeviceLink::readCaps() const {
    std::lock_guard lock(mutex_);
    return readCaps_;
}

HidCaps DeviceLink::writeCaps() const {
    std::lock_guard lock(mutex_);
    return writeCaps_;
}

std::string DeviceLink::devicePath() const {
    std::lock_guard lock(mutex_);
    return devicePath_;
}

bool DeviceLink::deviceFound() const {
    std::lock_guard lock(mutex_);
    return found_;
}

ReadResult DeviceLink::readInputReport(std::span<uint8_t, kReportBufferSize> buffer) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Checked before any read, so a wakeReader() that came while nobody was reading is not
        // lost.
        if (wakePending_) {
            wakePending_ = false;
            return {ReadStatus::Woken, 0};
        }
        const std::size_t length =
            std::min<std::size_t>(readCaps_.inputReportByteLength, kReportBufferSize);
        // A zero length would make every read return at once; wait for a better handle instead.
        if (read_.isOpen() && read_.device != deadRead_ && length > 0) {
            // The local copy keeps the device alive through the read even if discovery replaces
            // read_ meanwhile.
            std::shared_ptr<HidDevice> device = read_.device;
            readingFrom_ = device;
            lock.unlock();
            const ReadResult r = device->readInputReport(buffer.first(length));
            lock.lock();
            readingFrom_.reset();
            if (r.status == ReadStatus::Report) {
                return r;
            }
            if (r.status == ReadStatus::Failed) {
                // Failed is returned either way, but the device is marked dead only while it is
                // still current, so a replacement installed during the read is not skipped.
                if (read_.device == device) {
                    deadRead_ = device;
                }
                return r;
            }
            continue; // woken: either wakeReader() or a new handle
        }
        // Sleeps until installReadHandle() or wakeReader() notifies.
        changed_.wait(lock);
    }
}

void DeviceLink::wakeReader() {
    std::lock_guard lock(mutex_);
    // If a read is under way, it returns as woken, and the loop then finds this flag and returns
    // Woken.
    wakePending_ = true;
    if (readingFrom_) {
        readingFrom_->wake();
    }
    changed_.notify_all();
}

} // namespace torvex::device
