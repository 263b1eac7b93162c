// The words torvexctl takes and shows for a settings key's value besides its number: a button
// function's name for K0..K6, a DPI value for DPI_SET0..3.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {
struct SettingKey;
}

namespace torvex::cli {

// True for DPI_SET0..3, whose value is a DPI step.
bool isDpiStepKey(const SettingKey& key);

struct SettingValue {
    std::optional<int> value; // as stored in config.ini
    std::string error;        // what the key takes, when `value` is empty
};

// The stored value that `text` stands for: a number as stored, a function name (see
// findFunctionByName) for a button, or one of the DPI values for a DPI step. The error names
// the valid names when a name is unknown.
SettingValue parseSettingValue(const SettingKey& key, std::string_view text);

// What a stored value means, for `show --names`: "Forward", "800 dpi"; "" for keys whose number
// is its meaning.
std::string valueMeaning(const SettingKey& key, int value);

// The words a completion offers after KEY=: the function names, the DPI values, or the numbers
// of a short range; none for a long range.
std::vector<std::string> valueWords(const SettingKey& key);

} // namespace torvex::cli
