/*
 * Turns the text a user gives for a settings key into the number stored for it, and turns stored
 * numbers back into words for display and completion. parseSettingValue picks a path by the kind
 * of key. Button-function keys go through functionValue, which takes a code or a function name.
 * DPI step keys go through dpiStepValue, which takes a step index or a listed DPI value. Other
 * keys take a whole number within the key's min..max. Each failure carries a message built with
 * listOf, plus suggestion's nearest name for an unknown function.
 */
#include "cli/setting_values.h"

#include "cli/suggest.h"
#include "common/leading_int.h"
#include "settings/function_codes.h"
#include "settings/mouse_settings.h"
#include "settings/setting_keys.h"

#include <algorithm>

namespace torvex::cli {
namespace {

// "a, b or c".
std::string listOf(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The separator is empty before the first word, " or " before the last and ", " otherwise,
        // so {"a","b","c"} gives "a, b or c" and a single word stands alone.
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

// The button functions as ranges, "0..6, 11..17 or 21..52".
std::string functionCodeRanges() {
    std::vector<std::string> ranges;
    int first = 0;
    int last = 0; // 0, no function, is a valid code
    const auto close = [&] {
        ranges.push_back(std::to_string(first) + ".." + std::to_string(last));
    };
    for (const FunctionCode& f : functionCodes()) {
        // The run starts as 0..0, and any code that is not one past the previous one closes the
        // run so far and opens a new one. If the listed codes are 1..6 and then 11, the run "0..6"
        // is pushed and a new run starts at 11.
        if (f.code != last + 1) {
            close();
            first = f.code;
        }
        last = f.code;
    }
    close();
    return listOf(ranges);
}

std::vector<std::string> functionArguments() {
    std::vector<std::string> words;
    for (const FunctionCode& f : functionCodes()) {
        words.push_back(functionArgument(f));
    }
    return words;
}

std::vector<std::string> dpiValueWords() {
    std::vector<std::string> words;
    for (const int dpi : kDpiStepValues) {
        words.push_back(std::to_string(dpi));
    }
    return words;
}

SettingValue functionValue(std::string_view text) {
    if (const auto code = wholeInt(text)) {
        if (isFunctionCode(*code)) {
            return {*code, {}};
        }
        return {std::nullopt,
                std::to_string(*code) + " is not a button function (" + functionCodeRanges() + ")"};
    }
    if (const FunctionCode* row = findFunctionByName(text)) {
        return {row->code, {}};
    }
    const auto names = functionArguments();
    return {std::nullopt, "unknown button function '" + std::string(text) + "'" +
                              suggestion(text, names) + "; the functions are " + listOf(names) +
                              " (torvexctl functions lists them with their codes)"};
}

SettingValue dpiStepValue(const SettingKey& key, std::string_view text) {
    const auto number = wholeInt(text);
    // A number within the key's range is read as a step index first, so a text that is both a
    // valid step and a listed DPI value counts as the step.
    if (number && key.accepts(*number)) {
        return {*number, {}};
    }
    // Otherwise the DPI value's position in the list becomes the step; a text that is not a number
    // is searched for as -1.
    const auto* dpi = std::find(kDpiStepValues.begin(), kDpiStepValues.end(), number.value_or(-1));
    if (dpi != kDpiStepValues.end()) {
        return {static_cast<int>(dpi - kDpiStepValues.begin()), {}};
    }
    return {std::nullopt, std::string(key.name) + " must be a step " + std::to_string(key.min) +
                              ".." + std::to_string(key.max) + " or a DPI value " +
                              listOf(dpiValueWords())};
}

} // namespace

bool isDpiStepKey(const SettingKey& key) {
    // The DPI_SET_EN keys share the DPI_SET prefix, so they are excluded by name here.
    return key.name.starts_with("DPI_SET") && !key.name.starts_with("DPI_SET_EN");
}

SettingValue parseSettingValue(const SettingKey& key, std::string_view text) {
    // The function-code flag is checked first, so it decides the parsing even for a key that also
    // matches the DPI step names.
    if (key.functionCode) {
        return functionValue(text);
    }
    if (isDpiStepKey(key)) {
        return dpiStepValue(key, text);
    }
    const auto number = wholeInt(text);
    if (!number) {
        return {std::nullopt, "the value must be a whole number"};
    }
    if (!key.accepts(*number)) {
        return {std::nullopt, std::string(key.name) + " must be " + std::to_string(key.min) + ".." +
                                  std::to_string(key.max)};
    }
    return {*number, {}};
}

std::string valueMeaning(const SettingKey& key, int value) {
    if (key.functionCode) {
        if (const FunctionCode* row = findFunctionCode(value)) {
            return std::string(row->english);
        }
        // Code 0 without a row in the table reads as "no function", while any other unknown code
        // reads as "not a function".
        return value == 0 ? "no function" : "not a function";
    }
    if (isDpiStepKey(key)) {
        return value >= 0 && static_cast<std::size_t>(value) < kDpiStepValues.size()
                   ? std::to_string(kDpiStepValues[static_cast<std::size_t>(value)]) + " dpi"
                   : "not a step";
    }
    return "";
}

std::vector<std::string> valueWords(const SettingKey& key) {
    if (key.functionCode) {
        return functionArguments();
    }
    if (isDpiStepKey(key)) {
        return dpiValueWords();
    }
    std::vector<std::string> words;
    constexpr int kLongestListed = 10;
    // Only short ranges are listed: 0..9 gives ten words, while 0..10 gives none.
    if (key.max - key.min < kLongestListed) {
        for (int v = key.min; v <= key.max; ++v) {
            words.push_back(std::to_string(v));
        }
    }
    return words;
}

} // namespace torvex::cli
