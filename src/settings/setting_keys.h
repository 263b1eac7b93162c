// The keys of a configuration section: one row each, used by the store, the profile checks and
// torvexctl. Adding a key means adding its row.
#pragma once

#include "settings/mouse_settings.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace torvex {

struct SettingKey {
    std::string_view name;
    // Valid values: min..max, or for a button the function codes (see isFunctionCode).
    int min = 0;
    int max = 0;
    bool functionCode = false;
    // Characters of the value read from a file; longer values are cut.
    std::size_t readWidth = 4;
    // The value as written to a file.
    int (*get)(const MouseSettings&) = nullptr;
    // Stores a value read from a file, as the field keeps it (a byte field its low byte, an
    // enable flag 0 or 1); a valid value is stored unchanged.
    void (*set)(MouseSettings&, int) = nullptr;

    bool accepts(int value) const;
};

// Every key in the order a section is written.
std::span<const SettingKey> settingKeys();

// The row named `name` (exact spelling), or null.
const SettingKey* findSettingKey(std::string_view name);

} // namespace torvex
