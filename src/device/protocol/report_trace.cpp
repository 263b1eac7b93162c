/*
 * Turns channel traces into text. traceLine joins the elapsed time from millisecondsSince with the
 * bytes from hexBytes and marks any report the device refused.
 */
#include "device/protocol/report_trace.h"

#include <cstdio>
#include <system_error>

namespace torvex::device {

std::string hexBytes(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        // The high nibble comes first, then the low one, so 0x7A gives "7A".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string millisecondsSince(std::chrono::steady_clock::time_point start,
                              std::chrono::steady_clock::time_point time) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(time - start).count();
    // The sign is handled apart from the value, so -1500 µs gives "-1.500" and -500 µs gives
    // "-0.500" rather than a minus inside the fraction.
    const bool negative = us < 0;
    const auto abs = negative ? -us : us;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%lld.%03lld", negative ? "-" : "",
                  static_cast<long long>(abs / 1000), static_cast<long long>(abs % 1000));
    return buf;
}

std::string traceLine(const FeatureTrace& trace, std::chrono::steady_clock::time_point start) {
    std::string line =
        "report +" + millisecondsSince(start, trace.time) + " " + hexBytes(trace.bytes);
    if (!trace.accepted) {
        // The bytes were handed over but never reached the mouse: the trace must not read as a
        // delivery.
        line += " refused";
        // An error of 0 adds no reason, leaving just " refused".
        if (trace.error != 0) {
            line += " (" + std::error_code(trace.error, std::generic_category()).message() + ")";
        }
    }
    return line;
}

} // namespace torvex::device
