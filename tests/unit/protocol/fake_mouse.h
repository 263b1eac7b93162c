// A minimal in-memory mouse for protocol tests: one read and one write collection, every feature
// report recorded with the test timeline's time, input reports queued by the test.
#pragma once

#include "device/runtime/timeline.h"
#include "device/transport/device_link.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace torvex::test_support {

// Virtual time: sleeping moves the clock to the deadline at once. onSleep runs before each sleep,
// so a test can act "while" a macro pauses.
class ManualTimeline final : public device::Timeline {
public:
    Clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // onSleep runs before the lock is taken, so the callback can call advance, abort or now
    // without deadlocking. An abort set inside it makes this same sleep return false.
    bool sleepUntil(Clock::time_point deadline) override {
        if (onSleep) {
            onSleep();
        }
        std::lock_guard lock(mutex_);
        if (aborted_) {
            return false;
        }
        // std::max keeps the clock from moving backwards: a deadline already passed, say one that
        // advance has moved now_ beyond, leaves now_ unchanged.
        now_ = std::max(now_, deadline);
        return true;
    }
    void abort() override {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    void resume() override {
        std::lock_guard lock(mutex_);
        aborted_ = false;
    }
    void advance(std::chrono::milliseconds d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }
    std::function<void()> onSleep;

private:
    mutable std::mutex mutex_;
    Clock::time_point now_{};
    bool aborted_ = false;
};

// One feature report as the fake received it, stamped with the timeline's now() at the moment it
// was sent.
struct SentReport {
    device::Timeline::Clock::time_point time;
    std::vector<uint8_t> bytes;
};

// Every device it opens shares one state: each handle appends to the same sent log and takes from
// the same input queue, all guarded by one mutex and one condition variable.
class FakeMouse final : public device::HidBackend {
public:
    explicit FakeMouse(const device::Timeline& timeline) : timeline_(timeline) {}

    // Lists nothing while present is false. Otherwise it lists two interfaces with the same vendor
    // and product ids, told apart by path, usage page and which caps field holds 9.
    std::vector<device::HidInterfaceInfo> enumerate() override {
        std::vector<device::HidInterfaceInfo> list;
        if (!present) {
            return list;
        }
        device::HidInterfaceInfo read;
        read.path = "/dev/hidraw1";
        read.vendorId = device::kMouseVendorId;
        read.productId = device::kMouseProductId;
        read.caps = {device::kReadUsagePage, device::kVendorUsage, 9, 0, 0};
        device::HidInterfaceInfo write = read;
        write.path = "/dev/hidraw2";
        write.caps = {device::kWriteUsagePage, device::kVendorUsage, 0, 0, 9};
        list.push_back(read);
        list.push_back(write);
        return list;
    }

    // The interface and access asked for are ignored. Each call yields a fresh Handle on this
    // mouse, or a null device with EACCES when failOpen is set.
    device::OpenResult open(const device::HidInterfaceInfo&, device::Access) override {
        if (failOpen) {
            return {nullptr, EACCES};
        }
        return {std::make_unique<Handle>(*this), 0};
    }
    std::unique_ptr<device::HotplugMonitor> createMonitor() override { return nullptr; }

    // notify_all wakes a handle blocked in readInputReport.
    void pushInput(std::vector<uint8_t> report) {
        std::lock_guard lock(mutex_);
        input_.push_back(std::move(report));
        cv_.notify_all();
    }
    std::vector<SentReport> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::vector<uint8_t>> sentBytes() const {
        std::vector<std::vector<uint8_t>> out;
        // Copies the log under the lock through sent(), then drops the times.
        for (const auto& r : sent()) {
            out.push_back(r.bytes);
        }
        return out;
    }
    void clearSent() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    // Waits (in real time) until `count` reports were sent; false after two seconds.
    bool waitForSent(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Waits on the same condition variable that sendFeatureReport notifies. The two-second
        // limit is wall-clock time, independent of the timeline.
        return cv_.wait_for(lock, std::chrono::seconds(2), [&] { return sent_.size() >= count; });
    }

    bool present = true;
    bool failOpen = false;

private:
    // A Handle holds only a reference to its FakeMouse, so the mouse must outlive every handle it
    // opened.
    class Handle final : public device::HidDevice {
    public:
        explicit Handle(FakeMouse& mouse) : mouse_(mouse) {}
        device::SendResult sendFeatureReport(std::span<const uint8_t> report) override {
            std::lock_guard lock(mouse_.mutex_);
            // The time comes from the timeline passed to the FakeMouse constructor, held by
            // reference; with ManualTimeline it is the virtual time.
            mouse_.sent_.push_back({mouse_.timeline_.now(), {report.begin(), report.end()}});
            mouse_.cv_.notify_all();
            return {true, 0};
        }
        device::ReadResult readInputReport(std::span<uint8_t> buffer) override {
            std::unique_lock lock(mouse_.mutex_);
            // The wake flag is checked before the queue, so a pending wake is reported even while
            // reports are waiting. Each wake is consumed by exactly one read.
            mouse_.cv_.wait(lock, [&] { return woken_ || !mouse_.input_.empty(); });
            if (woken_) {
                woken_ = false;
                return {device::ReadStatus::Woken, 0};
            }
            auto report = std::move(mouse_.input_.front());
            mouse_.input_.pop_front();
            // A report longer than the buffer is cut to the buffer's size and the rest is dropped:
            // a 9-byte report read into a 4-byte buffer returns 4.
            const std::size_t n = std::min(report.size(), buffer.size());
            std::copy_n(report.begin(), n, buffer.begin());
            return {device::ReadStatus::Report, n};
        }
        void wake() override {
            std::lock_guard lock(mouse_.mutex_);
            woken_ = true;
            // notify_all is used because waitForSent and readInputReport wait on the same
            // condition variable; waking a single waiter could leave the reader asleep.
            mouse_.cv_.notify_all();
        }

    private:
        FakeMouse& mouse_;
        // Guarded by the mouse's mutex; it has no lock of its own.
        bool woken_ = false;
    };

    const device::Timeline& timeline_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<uint8_t>> input_;
    std::vector<SentReport> sent_;
};

// "07 10 01 01" -> bytes, padded with `fill` to `length` when given.
inline std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    // Reads two hex digits every three characters, so pairs must be separated by exactly one
    // character. For "07 10" it reads 0x07 at i=0 and 0x10 at i=3, and i=6 ends the loop, since
    // the bound is the same as i < size. Non-hex text makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < text.size() + 1; i += 3) {
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

} // namespace torvex::test_support
