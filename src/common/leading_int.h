#pragma once

#include <optional>
#include <string_view>

namespace torvex {

// The one number reader for every value that comes from a file or an edit field: skip leading
// white space, take an optional sign, then decimal digits up to the first other character.
// No digits give 0. Values beyond the range of int saturate instead of overflowing.
int leadingInt(std::string_view text);
int leadingInt(std::u16string_view text);

// The strict reader for command-line and protocol words: the whole text is one decimal int
// (optional minus sign), or there is no value.
std::optional<int> wholeInt(std::string_view text);

} // namespace torvex
