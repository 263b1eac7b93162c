/*
 * Serialises every feature report through one mutex-guarded buffer. A Session or the one-shot send
 * fills it, and sendLocked hands its leading bytes to the link's write handle, counts tries and
 * refusals, and feeds the trace hook.
 */
#include "device/protocol/feature_channel.h"

#include <algorithm>
#include <cerrno>

namespace torvex::device {

FeatureChannel::FeatureChannel(DeviceLink& link) : link_(link) {}

FeatureChannel::Session FeatureChannel::lock() {
    // The session owns the lock, so the buffer stays exclusive until the session is destroyed.
    return Session(*this, std::unique_lock(mutex_));
}

SendResult FeatureChannel::Session::send() {
    return channel_->sendLocked();
}

SendResult FeatureChannel::send(const std::function<void(Buffer)>& fill) {
    std::lock_guard lock(mutex_);
    fill(Buffer(buffer_));
    return sendLocked();
}

SendResult FeatureChannel::sendLocked() {
    const DeviceHandle handle = link_.writeHandle();
    // Counted before the handle check, so a report with no open handle counts as both sent and
    // refused.
    ++counts_.sent;
    if (!handle.isOpen()) {
        ++counts_.refused;
        // Null or failed handle: the report is lost, as with a failed send.
        return {false, handle.isInvalid() ? handle.error : ENODEV};
    }
    // A declared length beyond the buffer would read past it: cut it to the buffer.
    const std::size_t length =
        std::min<std::size_t>(link_.writeCaps().featureReportByteLength, buffer_.size());
    // A declared length of 300 sends 256 bytes, and a declared length of 9 sends 9.
    const std::span<const uint8_t> bytes(buffer_.data(), length);
    const auto time = std::chrono::steady_clock::now();
    const SendResult result = handle.device->sendFeatureReport(bytes);
    if (!result.accepted) {
        ++counts_.refused;
    }
    if (trace_) {
        // The span points into the buffer, so a hook that keeps the bytes past this call must copy
        // them.
        trace_(FeatureTrace{time, bytes, result.accepted, result.error});
    }
    return result;
}

void FeatureChannel::setTraceHook(TraceHook hook) {
    std::lock_guard lock(mutex_);
    trace_ = std::move(hook);
}

std::array<uint8_t, kReportBufferSize> FeatureChannel::contents() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

FeatureChannel::Counts FeatureChannel::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

} // namespace torvex::device
