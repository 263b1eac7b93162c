/*
 * Implements the HID backend on Linux hidraw nodes. LinuxHidBackend enumerates the nodes through
 * libudev, takes each node's ids and report descriptor from the node or, when it cannot be opened,
 * from sysfs, and lists one HidInterfaceInfo per top-level collection. open() wraps the node's
 * descriptor and a fresh eventfd in a LinuxHidDevice, which sends feature reports by ioctl and
 * blocks in poll() until a report of its collection arrives or wake() is called. createMonitor()
 * shares the udev context by reference count with a non-blocking UdevMonitor that classifies
 * hidraw add and remove events.
 */
#include "device/transport/linux_hid_backend.h"

#include "common/unique_fd.h"
#include "device/transport/report_descriptor.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace torvex::device {
namespace {

// One overload per libudev type, so UdevPtr<T> calls the matching unref when it is destroyed.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class LinuxHidDevice final : public HidDevice {
public:
    // Every id is a uint8_t, so each fits the 256-bit set without a range check.
    LinuxHidDevice(UniqueFd fd, UniqueFd wake, const HidInterfaceInfo& info)
        : fd_(std::move(fd)), wake_(std::move(wake)), unnumbered_(info.unnumbered) {
        for (uint8_t id : info.inputReportIds) {
            ours_.set(id);
        }
    }

    SendResult sendFeatureReport(std::span<const uint8_t> report) override {
        // Empty reports and reports over kMaxReport bytes are refused before any ioctl, which
        // keeps the copy inside the fixed buffer.
        if (report.empty() || report.size() > kMaxReport) {
            return {false, EINVAL};
        }
        // The ioctl takes a writable buffer.
        std::array<uint8_t, kMaxReport> copy{};
        std::copy(report.begin(), report.end(), copy.begin());
        int r;
        // Retries only on EINTR; any other errno is handed back to the caller.
        do {
            // HIDIOCSFEATURE encodes the report length in the request number, so only the report's
            // own bytes are sent, not the whole buffer.
            r = ::ioctl(fd_.get(), HIDIOCSFEATURE(report.size()), copy.data());
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            return {false, errno};
        }
        // The ioctl answers with the bytes it passed on: fewer than the report's length means
        // the mouse got a truncated report, which is no delivery.
        if (static_cast<std::size_t>(r) < report.size()) {
            return {false, EIO};
        }
        return {true, 0};
    }

    ReadResult readInputReport(std::span<uint8_t> buffer) override {
        // An empty buffer fails at once instead of blocking.
        if (buffer.empty()) {
            return {ReadStatus::Failed, 0};
        }
        for (;;) {
            // The eventfd comes first and is tested first below, so a pending wake wins even when
            // a report is ready at the same time.
            std::array<pollfd, 2> fds{{{wake_.get(), POLLIN, 0}, {fd_.get(), POLLIN, 0}}};
            // A timeout of -1 waits indefinitely: only a report, a wake, a hang-up or an error
            // ends the wait.
            const int n = ::poll(fds.data(), fds.size(), -1);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return {ReadStatus::Failed, 0, errno};
            }
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                // Reading the eventfd resets its counter to zero, so several wake() calls before
                // this read give a single Woken result.
                [[maybe_unused]] ssize_t ignored = ::read(wake_.get(), &count, sizeof count);
                return {ReadStatus::Woken, 0};
            }
            if (fds[1].revents & POLLIN) {
                // Nodes without report ids deliver the data alone; callers always find the
                // report id in byte 0, so put a zero there.
                const std::size_t skip = unnumbered_ ? 1 : 0;
                // An unnumbered read needs at least two bytes: byte 0 for the inserted zero and
                // one for data.
                if (buffer.size() <= skip) {
                    return {ReadStatus::Failed, 0};
                }
                const ssize_t got = ::read(fd_.get(), buffer.data() + skip, buffer.size() - skip);
                if (got < 0) {
                    // Either error sends the loop back to poll() for the next event.
                    if (errno == EINTR || errno == EAGAIN) {
                        continue;
                    }
                    return {ReadStatus::Failed, 0, errno};
                }
                // A zero-byte read counts as a failure, not as an empty report.
                if (got == 0) {
                    return {ReadStatus::Failed, 0};
                }
                if (unnumbered_) {
                    buffer[0] = 0;
                } else if (!ours_.test(buffer[0])) {
                    // Another collection's report on the same node: a handle on our collection
                    // would never see it, and its bytes could pass for a button event.
                    continue;
                }
                // The length counts the inserted zero: an unnumbered read of 8 bytes returns 9.
                return {ReadStatus::Report, static_cast<std::size_t>(got) + skip};
            }
            // Reached only when the node has no data ready; a hang-up or error on it ends the
            // read, while any other event loops back to poll().
            if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                return {ReadStatus::Failed, 0};
            }
        }
    }

    // Adds 1 to the eventfd counter, which makes the current or next poll() in readInputReport
    // return Woken.
    void wake() override {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    }

private:
    static constexpr std::size_t kMaxReport = 4096;
    UniqueFd fd_;
    UniqueFd wake_;
    // True when the node's descriptor declares no Report ID; decides whether reads are shifted by
    // one byte.
    bool unnumbered_;
    // Input report ids of the opened collection, used only on a numbered node: there every
    // report starts with its id. A node without ids may hold only one collection, so there is
    // nothing to tell apart.
    std::bitset<256> ours_;
};

class UdevMonitor final : public HotplugMonitor {
public:
    UdevMonitor(UdevPtr<udev> u, UdevPtr<udev_monitor> m)
        : udev_(std::move(u)), mon_(std::move(m)) {}

    // The descriptor a caller can poll before calling next().
    int fd() const override { return udev_monitor_get_fd(mon_.get()); }

    std::optional<DeviceChange> next() override {
        // On the non-blocking monitor socket this yields null when nothing is queued as well as on
        // error; both give nullopt.
        UdevPtr<udev_device> dev(udev_monitor_receive_device(mon_.get()));
        if (!dev) {
            return std::nullopt;
        }
        DeviceChange change;
        const char* action = udev_device_get_action(dev.get());
        const std::string_view a = action ? action : "";
        // Only "add" and "remove" are told apart; every other action, or a missing one, becomes
        // Other.
        change.kind = a == "add"      ? DeviceChangeKind::Arrival
                      : a == "remove" ? DeviceChangeKind::Removal
                                      : DeviceChangeKind::Other;
        const char* node = udev_device_get_devnode(dev.get());
        change.path = node ? node : "";
        // An event without a device node leaves path empty and isInterface false.
        change.isInterface = node != nullptr;
        return change;
    }

private:
    UdevPtr<udev> udev_;
    UdevPtr<udev_monitor> mon_;
};

// Facts gathered per hidraw node during enumeration; the have flags record which fields are
// filled, so the sysfs pass fills only the rest.
struct NodeInfo {
    std::string devnode;
    dev_t devnum = 0;
    bool haveIds = false;
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::vector<uint8_t> descriptor;
    bool haveDescriptor = false;
};

// Vendor, product and descriptor through the node itself.
void queryNode(NodeInfo& info) {
    // Read-only and non-blocking; when the node cannot be opened both flags stay false and
    // querySysfs supplies the facts.
    UniqueFd fd(::open(info.devnode.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        return;
    }
    hidraw_devinfo di{};
    if (::ioctl(fd.get(), HIDIOCGRAWINFO, &di) >= 0) {
        info.haveIds = true;
        // hidraw_devinfo holds the ids as signed 16-bit values; the cast keeps the bit pattern, so
        // -1 becomes 0xFFFF.
        info.vendor = static_cast<uint16_t>(di.vendor);
        info.product = static_cast<uint16_t>(di.product);
    }
    int size = 0;
    // A size outside 0..HID_MAX_DESCRIPTOR_SIZE is skipped, so the ioctl never asks for more than
    // the value array holds.
    if (::ioctl(fd.get(), HIDIOCGRDESCSIZE, &size) >= 0 && size >= 0 &&
        size <= HID_MAX_DESCRIPTOR_SIZE) {
        hidraw_report_descriptor rd{};
        rd.size = static_cast<__u32>(size);
        if (::ioctl(fd.get(), HIDIOCGRDESC, &rd) >= 0) {
            info.descriptor.assign(rd.value,
                                   rd.value + std::min<__u32>(rd.size, HID_MAX_DESCRIPTOR_SIZE));
            info.haveDescriptor = true;
        }
    }
}

// The same facts from sysfs, for nodes this user may not open.
void querySysfs(udev_device* hidraw, NodeInfo& info) {
    // The hidraw device's parent in the hid subsystem carries the HID_ID property and the
    // report_descriptor file.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (!hid) {
        return;
    }
    if (!info.haveIds) {
        if (const char* id = udev_device_get_property_value(hid, "HID_ID")) {
            unsigned bus = 0, vendor = 0, product = 0;
            // HID_ID is bus:vendor:product in hex, and all three fields must parse; vendor and
            // product are then cut to 16 bits.
            if (std::sscanf(id, "%x:%x:%x", &bus, &vendor, &product) == 3) {
                info.haveIds = true;
                info.vendor = static_cast<uint16_t>(vendor);
                info.product = static_cast<uint16_t>(product);
            }
        }
    }
    if (!info.haveDescriptor) {
        if (const char* syspath = udev_device_get_syspath(hid)) {
            std::ifstream in(std::string(syspath) + "/report_descriptor", std::ios::binary);
            if (in) {
                std::vector<uint8_t> bytes;
                char c;
                // Reads at most one byte beyond the limit, so an oversized file is rejected below
                // instead of being kept cut short.
                while (bytes.size() <= HID_MAX_DESCRIPTOR_SIZE && in.get(c)) {
                    bytes.push_back(static_cast<uint8_t>(c));
                }
                // An empty file gives no descriptor.
                if (!bytes.empty() && bytes.size() <= HID_MAX_DESCRIPTOR_SIZE) {
                    info.descriptor = std::move(bytes);
                    info.haveDescriptor = true;
                }
            }
        }
    }
}

class LinuxHidBackend final : public HidBackend {
public:
    explicit LinuxHidBackend(UdevPtr<udev> u) : udev_(std::move(u)) {}

    // Gathers NodeInfo for every hidraw node, sorts the nodes, then expands each into one entry
    // per top-level collection of its parsed descriptor.
    std::vector<HidInterfaceInfo> enumerate() override {
        std::vector<NodeInfo> nodes;
        UdevPtr<udev_enumerate> en(udev_enumerate_new(udev_.get()));
        if (!en) {
            return {};
        }
        udev_enumerate_add_match_subsystem(en.get(), "hidraw");
        udev_enumerate_scan_devices(en.get());
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
            UdevPtr<udev_device> dev(
                udev_device_new_from_syspath(udev_.get(), udev_list_entry_get_name(entry)));
            if (!dev) {
                continue;
            }
            const char* node = udev_device_get_devnode(dev.get());
            // Nodes with no device node cannot be opened later, so they are left out entirely.
            if (!node) {
                continue;
            }
            NodeInfo info;
            info.devnode = node;
            info.devnum = udev_device_get_devnum(dev.get());
            queryNode(info);
            // Sysfs is consulted only for facts the node itself did not give.
            if (!info.haveIds || !info.haveDescriptor) {
                querySysfs(dev.get(), info);
            }
            nodes.push_back(std::move(info));
        }
        // Device numbers give the same order for the same set of nodes on every call.
        std::sort(nodes.begin(), nodes.end(), [](const NodeInfo& a, const NodeInfo& b) {
            // Ties on device number fall back to the path, keeping the order total.
            return a.devnum != b.devnum ? a.devnum < b.devnum : a.devnode < b.devnode;
        });

        std::vector<HidInterfaceInfo> out;
        for (const NodeInfo& n : nodes) {
            HidInterfaceInfo base;
            base.path = n.devnode;
            base.vendorId = n.vendor;
            base.productId = n.product;
            // Parsed even without a descriptor: an empty one yields no collections and no report
            // ids, so the entry is marked unnumbered.
            const ParsedDescriptor parsed = parseReportDescriptor(n.descriptor);
            base.unnumbered = !parsed.usesReportIds;
            // A descriptor with an error lands here too, even when some collections closed before
            // the fault.
            if (!n.haveDescriptor || !parsed.ok() || parsed.collections.empty()) {
                // Still listed, so that indexes stay put; it matches no collection.
                out.push_back(base);
                continue;
            }
            for (std::size_t i = 0; i < parsed.collections.size(); ++i) {
                HidInterfaceInfo e = base;
                e.caps = parsed.collections[i].caps;
                // The index within the node: a node with two top-level collections gives two
                // entries with the same path and collection 0 and 1.
                e.collection = static_cast<int>(i);
                e.inputReportIds = parsed.collections[i].inputReportIds;
                out.push_back(std::move(e));
            }
        }
        return out;
    }

    OpenResult open(const HidInterfaceInfo& info, Access access) override {
        // Read access opens read-only, any other access read-write; the descriptor stays blocking
        // because poll() guards every read.
        const int flags = (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
        UniqueFd fd(::open(info.path.c_str(), flags));
        if (!fd) {
            // The open's errno goes back with the result, so callers can tell EACCES or EPERM from
            // other failures.
            return {nullptr, errno};
        }
        UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake) {
            return {nullptr, errno};
        }
        return {std::make_unique<LinuxHidDevice>(std::move(fd), std::move(wake), info), 0};
    }

    std::unique_ptr<HotplugMonitor> createMonitor() override {
        // udev_ref adds a reference, so the backend and the monitor each release their own and the
        // context lives until both are gone.
        UdevPtr<udev> u(udev_ref(udev_.get()));
        // The "udev" source delivers events after udev has processed them, so device nodes and
        // their permissions are in place.
        UdevPtr<udev_monitor> m(udev_monitor_new_from_netlink(u.get(), "udev"));
        if (!m) {
            return nullptr;
        }
        if (udev_monitor_filter_add_match_subsystem_devtype(m.get(), "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m.get()) < 0) {
            return nullptr;
        }
        // receive_device must never block the caller's loop.
        const int fd = udev_monitor_get_fd(m.get());
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return std::make_unique<UdevMonitor>(std::move(u), std::move(m));
    }

private:
    UdevPtr<udev> udev_;
};

} // namespace

// nullptr when udev_new() fails; otherwise the backend owns the only reference to the context.
std::unique_ptr<HidBackend> createLinuxHidBackend() {
    UdevPtr<udev> u(udev_new());
    if (!u) {
        return nullptr;
    }
    return std::make_unique<LinuxHidBackend>(std::move(u));
}

} // namespace torvex::device
