/*
 * Supplies the default PointerSettings behaviour and the INI-file backend. Speeds are kept and put
 * back as the decimal text of the system speed. FilePointerSettings reads and writes keys of the
 * Pointer section through the INI store, and an empty read gives the desktop default.
 */
#include "desktop/pointer_settings.h"

#include "common/ini_store.h"
#include "common/leading_int.h"

#include <array>
#include <charconv>

namespace torvex::desktop {
namespace {

constexpr std::array<int, 10> kSystemSpeeds{1, 2, 4, 6, 8, 10, 12, 14, 16, 18};
constexpr std::string_view kSection = "Pointer";

std::optional<int> readOr(const std::filesystem::path& file, std::string_view key, int fallback) {
    const std::string text = ini::readString(file, kSection, key, 16);
    // An empty read gives the fallback, e.g. 10 for Speed, and any other text goes through
    // leadingInt.
    return text.empty() ? fallback : leadingInt(text);
}

} // namespace

std::optional<std::string> PointerSettings::storedSpeed() {
    const auto now = speed();
    return now ? std::optional(std::to_string(*now)) : std::nullopt;
}

bool PointerSettings::restoreStoredSpeed(const std::string& stored) {
    int value = 0;
    const auto [end, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
    // The whole text must be a decimal int: "12" sets 12, while "12x" or "" fail before setSpeed
    // is called.
    return ec == std::errc{} && end == stored.data() + stored.size() && setSpeed(value);
}

void PointerSettings::putBackAtExit() {
    // As in the download: a desktop whose speed cannot be read is left alone.
    if (speed()) {
        setSpeed(kExitPointerSpeed);
    }
}

int systemPointerSpeed(uint8_t pointerSpeed) {
    // Choice 3 gives 6, and choice 200 gives 18.
    return pointerSpeed < kSystemSpeeds.size() ? kSystemSpeeds[pointerSpeed] : kSystemSpeeds.back();
}

int wheelScrollLines(uint8_t wheelSpeed) {
    // Choice 2 gives 3, and choice 255 wraps to 0.
    return (wheelSpeed + 1) % 256;
}

std::optional<int> FilePointerSettings::speed() {
    return readOr(file_, "Speed", 10);
}

bool FilePointerSettings::setSpeed(int systemSpeed) {
    return ini::writeString(file_, kSection, "Speed", std::to_string(systemSpeed));
}

std::optional<int> FilePointerSettings::wheelLines() {
    return readOr(file_, "WheelLines", 3);
}

bool FilePointerSettings::setWheelLines(int lines) {
    return ini::writeString(file_, kSection, "WheelLines", std::to_string(lines));
}

} // namespace torvex::desktop
