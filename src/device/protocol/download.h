// Putting a configuration into effect: saving it, sending it to the mouse as its fourteen
// reports, and setting the desktop's pointer speed and wheel lines.
#pragma once

#include "desktop/pointer_settings.h"
#include "device/protocol/feature_channel.h"
#include "device/protocol/mouse_protocol.h"
#include "device/transport/device_link.h"
#include "settings/mouse_settings.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace torvex::device {

// Device code of each DPI step 0..4 (800, 1200, 1600, 2400, 3200 dpi); other steps send 3200's.
uint8_t dpiDeviceCode(uint8_t dpiStep);
// Lighting code of each lighting mode 0..3. A mode outside that range (only a hand-edited file
// holds one) is sent as mode 0's code, the factory lighting.
uint8_t lightingCode(uint8_t ledStatus);

// What a download worked out, for the button worker, painting and the colour page.
struct DownloadState {
    std::array<bool, kButtonCount> dpiTrackingButton{};
    std::array<uint8_t, kDpiLevelCount> dpiCode{};
    uint8_t ledStatusApplied = 0;
};

struct DownloadTarget {
    std::filesystem::path configPath;
    FeatureChannel& channel;
    const DeviceLink& link;
    desktop::PointerSettings& pointer;
    std::function<void()> repaint; // may be empty
    // False when the caller has already saved what the download would (under the same lock as
    // its read of the profile); the download then only sends.
    bool saveConfig = true;
};

struct DownloadResult {
    DownloadState state;
    bool saved = true; // every file write succeeded
    std::string error; // the first file error, for the caller to report
};

// The whole download, in its fixed order: CurConfig, Config6 and Config<curConfig> saved as one
// replacement of the file, seven button reports, wheel, four DPI reports, lighting, repaint,
// pointer speed, wheel lines, rapid fire.
// Send failures are not examined; a file error is reported in the result, and the reports are
// sent regardless.
DownloadResult downloadSettings(const DownloadTarget& target, const MouseSettings& settings,
                                int curConfig);

// The report that tells the mouse the program ends (skipped when the write handle failed to open).
void sendExitReport(FeatureChannel& channel, const DeviceLink& link);

} // namespace torvex::device
