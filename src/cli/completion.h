// The shells' completion scripts for torvexctl, written from the command table, so that a new
// command, option or settings key reaches all three shells without an edit to any script.
#pragma once

#include <string>
#include <string_view>

namespace torvex::cli {

// The script for `shell` ("bash", "zsh" or "fish"); "" for another shell.
std::string completionScript(std::string_view shell);

} // namespace torvex::cli
