/*
 * Checks a MouseSettings against two profile-wide rules and against each key's row in
 * settingKeys(), then turns the findings into text. profileProblems gathers the list,
 * problemsIntroduced compares two such lists by value, and joinProblems with ProfileProblem::text
 * renders them.
 */
#include "settings/profile_check.h"

#include "settings/function_codes.h"
#include "settings/setting_keys.h"

#include <algorithm>

namespace torvex {

// The line is built from kind, key and value. OutOfRange falls out of the switch so that the key's
// row can supply its range, e.g. FIRE_TIME 500 gives "FIRE_TIME=500 is outside 0..300".
std::string ProfileProblem::text() const {
    const std::string v = std::to_string(value);
    switch (kind) {
    case Kind::NoLeftClick:
        return "no button keeps the left click (function 1)";
    case Kind::NoDpiLevelEnabled:
        return "no DPI level is enabled";
    case Kind::DpiLevelNotEnabled:
        return key + " " + v + " is not an enabled level";
    case Kind::UnknownFunction:
        return key + "=" + v + " is not a button function";
    case Kind::OutOfRange:
        break;
    }
    // A key with no row still gets a line, which then ends in "its range".
    const SettingKey* row = findSettingKey(key);
    return key + "=" + v + " is outside " +
           (row ? std::to_string(row->min) + ".." + std::to_string(row->max) : "its range");
}

std::vector<ProfileProblem> profileProblems(const MouseSettings& settings) {
    using Kind = ProfileProblem::Kind;
    std::vector<ProfileProblem> problems;
    const auto& f = settings.buttonFunction;
    // Any of the seven buttons holding kLeftClickCode meets the rule, and several holding it is
    // fine.
    if (std::find(f.begin(), f.end(), kLeftClickCode) == f.end()) {
        problems.push_back({Kind::NoLeftClick, {}, 0});
    }
    const auto& en = settings.dpiSetEnabled;
    if (std::all_of(en.begin(), en.end(), [](std::uint8_t e) { return e == 0; })) {
        problems.push_back({Kind::NoDpiLevelEnabled, {}, 0});
    } else if (settings.dpiLevel >= 0 && settings.dpiLevel < static_cast<int>(kDpiLevelCount) &&
               en[static_cast<std::size_t>(settings.dpiLevel)] == 0) {
        // A level outside 0..3 is reported once, as out of range, below.
        problems.push_back({Kind::DpiLevelNotEnabled, "DPI_LEVEL", settings.dpiLevel});
    }
    // Each value is read back through the row's getter, so a byte field reports its stored byte
    // and an enable flag reports 0 or 1.
    for (const SettingKey& key : settingKeys()) {
        const int value = key.get(settings);
        if (!key.accepts(value)) {
            problems.push_back({key.functionCode ? Kind::UnknownFunction : Kind::OutOfRange,
                                std::string(key.name), value});
        }
    }
    return problems;
}

std::vector<ProfileProblem> problemsIntroduced(const MouseSettings& before,
                                               const MouseSettings& after) {
    const auto old = profileProblems(before);
    auto now = profileProblems(after);
    // A problem with another value is a new one: moving DPI_LEVEL from one disabled level to
    // another is a change that breaks the rule, not the old breakage.
    std::erase_if(now, [&](const ProfileProblem& p) {
        // Matching uses the defaulted operator==, which compares kind, key and value together.
        return std::find(old.begin(), old.end(), p) != old.end();
    });
    return now;
}

std::string joinProblems(const std::vector<ProfileProblem>& problems) {
    std::string line;
    for (const auto& p : problems) {
        // The separator goes only between entries, so an empty list gives an empty string.
        line += (line.empty() ? "" : "; ") + p.text();
    }
    return line;
}

} // namespace torvex
