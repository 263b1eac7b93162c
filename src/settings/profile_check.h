// What is wrong with a profile: the one check that every path building a profile uses.
#pragma once

#include "settings/mouse_settings.h"

#include <string>
#include <vector>

namespace torvex {

struct ProfileProblem {
    enum class Kind {
        NoLeftClick,        // no button keeps the left click (function 1)
        NoDpiLevelEnabled,  // every DPI_SET_EN is 0
        DpiLevelNotEnabled, // DPI_LEVEL names a level that is not enabled
        OutOfRange,         // a key's value outside its valid values
        UnknownFunction,    // a button's function code that means nothing
    };
    Kind kind = Kind::NoLeftClick;
    std::string key; // the key concerned; empty for NoLeftClick and NoDpiLevelEnabled
    int value = 0;   // its value

    // One line naming the problem, e.g. "DPI_LEVEL 2 is not an enabled level".
    std::string text() const;
    bool operator==(const ProfileProblem&) const = default;
};

// Every problem of `settings`, in key order after the two profile-wide rules; empty when the
// profile can be used as it is.
std::vector<ProfileProblem> profileProblems(const MouseSettings& settings);

// The problems of `after` that `before` did not have: what a change broke.
std::vector<ProfileProblem> problemsIntroduced(const MouseSettings& before,
                                               const MouseSettings& after);

// The problems as one line: "a; b; c".
std::string joinProblems(const std::vector<ProfileProblem>& problems);

} // namespace torvex
