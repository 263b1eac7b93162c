// The nearest of a few known words to a mistyped one, for "did you mean" in messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvex::cli {

// " (did you mean 'show'?)" for the nearest of `candidates` when it is near enough to be a
// typo of `word` (compared in lower case), else "".
std::string suggestion(std::string_view word, const std::vector<std::string>& candidates);

} // namespace torvex::cli
