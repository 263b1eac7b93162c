/*
 * Checks traceLine formatting. The line shows the time since start in milliseconds with three
 * decimals, then the bytes in upper-case hex. A refused report adds "refused", plus the system's
 * error text when the error is nonzero.
 */
#include "device/protocol/report_trace.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace torvex::device {
namespace {

TEST(ReportTrace, LineShape) {
    using std::chrono::microseconds;
    // The start is nonzero, so the line must show the difference, not the raw clock value.
    const auto start = std::chrono::steady_clock::time_point{} + microseconds(5'000'000);
    const std::array<uint8_t, 9> bytes = {0x07, 0x12, 0x00, 0x06, 0, 0, 0, 0, 0xAB};
    struct Case {
        long long afterUs;
        bool accepted;
        int error;
        const char* line;
    };
    for (const Case c :
         {Case{0, true, 0, "report +0.000 07 12 00 06 00 00 00 00 AB"},
          Case{12'345, true, 0, "report +12.345 07 12 00 06 00 00 00 00 AB"},
          Case{1'000'007, true, 0, "report +1000.007 07 12 00 06 00 00 00 00 AB"},
          // A report the device did not take says so, with the reason when there is one.
          Case{3'000, false, ENODEV,
               "report +3.000 07 12 00 06 00 00 00 00 AB refused (No such device)"},
          Case{3'000, false, 0, "report +3.000 07 12 00 06 00 00 00 00 AB refused"}}) {
        const FeatureTrace t{start + microseconds(c.afterUs), bytes, c.accepted, c.error};
        EXPECT_EQ(traceLine(t, start), c.line);
    }
    // An empty span gives an empty string, with no stray space.
    EXPECT_EQ(hexBytes({}), "");
}

} // namespace
} // namespace torvex::device
