/*
 * Carries out a full settings download: it may save the profile first, then fills each report in
 * the shared feature channel and sends it. Along the way it records in the result what the button
 * worker and the pages need. A file error is kept in the result while the reports are sent anyway,
 * and the repaint hook and the desktop pointer calls run between the lighting and rapid-fire
 * reports.
 */
#include "device/protocol/download.h"

#include "settings/config_store.h"
#include "settings/function_codes.h"

namespace torvex::device {
namespace {

constexpr std::array<uint8_t, 5> kDpiCodes{4, 6, 7, 11, 13};
constexpr std::array<uint8_t, 4> kLightingCodes{0, 3, 6, 7};

// Only the first failure is kept: once saved is false, later errors leave the recorded message
// alone.
void keepFirstError(DownloadResult& result, bool ok, const std::string& error) {
    if (!ok && result.saved) {
        result.saved = false;
        result.error = error;
    }
}

} // namespace

// Index lookup with a fallback: step 2 gives 7, and step 9 gives the last entry, 13.
uint8_t dpiDeviceCode(uint8_t dpiStep) {
    return dpiStep < kDpiCodes.size() ? kDpiCodes[dpiStep] : kDpiCodes.back();
}

// Mode 1 gives 3, and an out-of-range mode 9 falls back to the first entry, 0.
uint8_t lightingCode(uint8_t ledStatus) {
    return ledStatus < kLightingCodes.size() ? kLightingCodes[ledStatus] : kLightingCodes[0];
}

DownloadResult downloadSettings(const DownloadTarget& target, const MouseSettings& settings,
                                int curConfig) {
    DownloadResult result;
    std::string error;
    // One replacement: a download killed half way leaves the file as it was or as it is meant
    // to be, never the applied copy of one profile beside the old one.
    if (target.saveConfig) {
        keepFirstError(result, saveApplied(target.configPath, curConfig, settings, &error), error);
    }

    FeatureChannel& channel = target.channel;
    // Each button report is built under its own session. When the write handle is invalid the
    // buffer is still filled but nothing is sent, so those reports add nothing to the channel's
    // counts.
    for (std::size_t i = 0; i < kButtonCount; ++i) {
        const FunctionInfo info = functionInfo(settings.buttonFunction[i]);
        result.state.dpiTrackingButton[i] = info.category == FunctionCategory::DpiTracking;
        auto session = channel.lock();
        const auto b = session.buffer();
        b[0] = kFeatureReportId;
        b[1] = kCmdButtonFunction;
        b[2] = physicalButton[i];
        b[3] = info.deviceCode;
        if (!target.link.writeHandle().isInvalid()) {
            session.send();
        }
    }

    // Byte 0 is not written here: it still holds the report id that the button reports left.
    channel.send([&](FeatureChannel::Buffer b) {
        b[1] = kCmdWheel;
        b[2] = static_cast<uint8_t>(settings.wheelStatus);
        b[3] = 0;
    });

    // Bit j is set for each enabled level, so levels 0 and 2 enabled give 0b101 = 5.
    uint8_t mask = 0;
    for (std::size_t j = 0; j < kDpiLevelCount; ++j) {
        if (settings.dpiSetEnabled[j] != 0) {
            mask = static_cast<uint8_t>(mask | (1u << j));
        }
    }
    for (std::size_t j = 0; j < kDpiLevelCount; ++j) {
        result.state.dpiCode[j] = dpiDeviceCode(settings.dpiSet(j));
        channel.send([&](FeatureChannel::Buffer b) {
            b[0] = kFeatureReportId;
            b[1] = kCmdDpiLevel;
            b[2] = static_cast<uint8_t>(0x40 + settings.dpiLevel);
            // Device codes are at most 13, so the byte stays below 256: code 7 at level 2 gives
            // 7*16 + 8 + 2 = 122.
            b[3] = static_cast<uint8_t>(result.state.dpiCode[j] * 16 + 8 + static_cast<int>(j));
            b[4] = mask;
        });
    }

    result.state.ledStatusApplied = settings.ledStatus;
    channel.send([&](FeatureChannel::Buffer b) {
        b[0] = kFeatureReportId;
        b[1] = kCmdLighting;
        b[2] = 0x3F;
        b[3] = static_cast<uint8_t>(0x10 + lightingCode(settings.ledStatus));
    });

    if (target.repaint) {
        target.repaint();
    }
    // The desktop is changed only where its current value can be read. X11's wheelLines() is
    // always empty, so wheel lines are never set there.
    if (target.pointer.speed()) {
        target.pointer.setSpeed(desktop::systemPointerSpeed(settings.pointerSpeed));
    }
    if (target.pointer.wheelLines()) {
        target.pointer.setWheelLines(desktop::wheelScrollLines(settings.wheelSpeed));
    }

    // Integer division truncates toward zero, negative times included.
    const int units = settings.fireTime / 8;
    channel.send([&](FeatureChannel::Buffer b) {
        b[0] = kFeatureReportId;
        b[1] = kCmdFireTime;
        // Big-endian split of the unit count: fireTime 2000 gives 250 units, sent as 0x00 0xFA,
        // and 4100 gives 512, sent as 0x02 0x00.
        b[2] = static_cast<uint8_t>(units / 256);
        b[3] = static_cast<uint8_t>(units % 256);
        b[4] = b[5] = b[6] = b[7] = 0;
    });

    return result;
}

void sendExitReport(FeatureChannel& channel, const DeviceLink& link) {
    if (link.writeHandle().isInvalid()) {
        return;
    }
    channel.send([](FeatureChannel::Buffer b) {
        b[0] = kFeatureReportId;
        b[1] = kCmdExit;
        b[2] = 0;
        b[3] = 0;
    });
}

} // namespace torvex::device
