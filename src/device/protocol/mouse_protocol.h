// Every fixed number of the mouse's protocol in one place: how the mouse is recognised, the
// feature report that carries every command, and the command bytes. Header-only and free of
// dependencies, so that discovery (transport) and the virtual mouse can use the same numbers as
// the encoders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvex::device {

// Recognition: the mouse's ids and its two vendor-defined collections.
inline constexpr uint16_t kMouseVendorId = 0x18F8;
inline constexpr uint16_t kMouseProductId = 0x1286;
inline constexpr uint16_t kReadUsagePage = 0xFF00;  // button events arrive here
inline constexpr uint16_t kWriteUsagePage = 0xFF01; // feature reports go here
inline constexpr uint16_t kVendorUsage = 0x0001;

// Size of the report buffers on both directions; longer declared lengths are cut to it.
inline constexpr std::size_t kReportBufferSize = 256;

// Byte 0 of every feature report; byte 1 is one of the commands below.
inline constexpr uint8_t kFeatureReportId = 0x07;

// Settings download.
inline constexpr uint8_t kCmdDpiLevel = 0x09;
inline constexpr uint8_t kCmdButtonFunction = 0x10;
inline constexpr uint8_t kCmdWheel = 0x11;
inline constexpr uint8_t kCmdFireTime = 0x12;
inline constexpr uint8_t kCmdLighting = 0x13;
inline constexpr uint8_t kCmdExit = 0x20;

// Emulated input.
inline constexpr uint8_t kCmdKeys = 0x15;
inline constexpr uint8_t kCmdMouseButtons = 0x16;
inline constexpr uint8_t kCmdMediaKey = 0x17;

} // namespace torvex::device
