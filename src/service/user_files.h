// The user's settings folder as a front end opens it: seeded, config.ini readable, with the
// interface language and the current profile read from it.
#pragma once

#include "common/paths.h"

#include <optional>
#include <string>

namespace torvex::service {

struct UserFiles {
    AppPaths paths;
    int language = 0;  // 0 Chinese, 1 English
    int curConfig = 0; // [Init] CurConfig as stored, unchecked
};

// Seeds the folder and reads config.ini. A config.ini that cannot be read would look like an
// empty one, so it is refused (and left as it is for the user to look at): nullopt with the
// reason in `error`.
std::optional<UserFiles> openUserFiles(const PathOptions& options, std::string* error);

// The profile a command works on: the one asked for, else the current one when it is 1..5.
std::optional<int> chosenProfile(std::optional<int> requested, int curConfig);

} // namespace torvex::service
