// The one feature-report buffer through which everything the program tells the mouse passes.
//
// Byte 0 is the report id 0x07, byte 1 the command; a report writes only its own bytes, and every
// other byte keeps what an earlier report left there. The device receives the first
// writeCaps().featureReportByteLength bytes (at most 256). Building and sending happen under one
// lock, so reports from the window's thread and from the button worker never mix.
//
//   channel.send([&](FeatureChannel::Buffer b) { b[0] = 0x07; b[1] = 0x11; b[2] = wheel; });
//
// or, to send several reports without another thread's report in between:
//
//   auto s = channel.lock();
//   s.buffer()[1] = 0x10; ... s.send(); s.buffer()[1] = 0x11; ... s.send();
#pragma once

#include "device/protocol/mouse_protocol.h"
#include "device/transport/device_link.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace torvex::device {

// One report handed to an open write handle.
struct FeatureTrace {
    std::chrono::steady_clock::time_point time; // when it was handed over
    std::span<const uint8_t> bytes;             // exactly the declared length
    bool accepted = false;                      // the device took it
    int error = 0;                              // why it did not (an errno value)
};

class FeatureChannel {
public:
    using Buffer = std::span<uint8_t, kReportBufferSize>;
    using TraceHook = std::function<void(const FeatureTrace&)>;

    explicit FeatureChannel(DeviceLink& link);

    // Exclusive use of the buffer while it lives.
    class Session {
    public:
        Buffer buffer() const { return Buffer(channel_->buffer_); }
        // Hands the first declared-length bytes to the write handle. Not accepted when there is
        // no open write handle (the error of its failed open, else ENODEV) or the device refused
        // (the errno of the refusal); nothing is retried.
        SendResult send();

    private:
        friend class FeatureChannel;
        Session(FeatureChannel& channel, std::unique_lock<std::mutex> lock)
            : channel_(&channel), lock_(std::move(lock)) {}
        FeatureChannel* channel_;
        std::unique_lock<std::mutex> lock_;
    };

    Session lock();

    // Fills the buffer with `fill` and sends it, as one step.
    SendResult send(const std::function<void(Buffer)>& fill);

    // Sees every report handed to an open write handle, in order, on the sending thread (under
    // the channel lock: the hook must not send).
    void setTraceHook(TraceHook hook);

    // A copy of the buffer, for diagnostics and tests.
    std::array<uint8_t, kReportBufferSize> contents() const;

    // Every send so far: how many were tried and how many did not reach the mouse (no open
    // write handle, or the device refused). A command compares two of these to learn whether
    // what it sent arrived.
    struct Counts {
        std::size_t sent = 0;
        std::size_t refused = 0;
    };
    Counts counts() const;

private:
    SendResult sendLocked();

    DeviceLink& link_;
    mutable std::mutex mutex_;
    std::array<uint8_t, kReportBufferSize> buffer_{};
    TraceHook trace_;
    Counts counts_;
};

} // namespace torvex::device
