/*
 * These tests cover the profile check. profileProblems lists what is wrong with one MouseSettings,
 * giving each problem a kind, the key it concerns and the value found. ProfileProblem::text and
 * joinProblems turn problems into messages, and problemsIntroduced compares a profile before and
 * after a change. Each case starts from builtInDefaults, which has no problem, and applies its
 * change through the changed helper.
 */
#include "settings/profile_check.h"

#include <functional>
#include <gtest/gtest.h>

namespace torvex {
namespace {

using Kind = ProfileProblem::Kind;

MouseSettings changed(const std::function<void(MouseSettings&)>& change) {
    MouseSettings s = builtInDefaults();
    change(s);
    return s;
}

// Code 2 on every button leaves no button with the left click, which is code 1.
void noLeftClick(MouseSettings& s) {
    s.buttonFunction.fill(2);
}
void noDpiLevel(MouseSettings& s) {
    s.dpiSetEnabled.fill(0);
}

// The expected lists are compared as vectors, so their order is checked too: in the ranges case,
// DPI_SET0 comes before LED_STATUS and FIRE_TIME. An all-zero profile gives only two problems.
// With no level enabled, level 0 is not also reported as a level not enabled, and buttons holding
// 0 are not reported as unknown functions.
TEST(ProfileCheck, ListsEveryProblem) {
    const struct {
        const char* what;
        std::function<void(MouseSettings&)> change;
        std::vector<ProfileProblem> problems;
    } cases[] = {
        {"defaults", [](MouseSettings&) {}, {}},
        {"left click on the last button",
         [](MouseSettings& s) {
             noLeftClick(s);
             // One left click on the last button is enough for the whole profile.
             s.buttonFunction[6] = 1;
         },
         {}},
        {"no left click", noLeftClick, {{Kind::NoLeftClick, "", 0}}},
        {"no DPI level", noDpiLevel, {{Kind::NoDpiLevelEnabled, "", 0}}},
        {"level not enabled",
         [](MouseSettings& s) {
             s.dpiSetEnabled[2] = 0;
             s.dpiLevel = 2;
         },
         {{Kind::DpiLevelNotEnabled, "DPI_LEVEL", 2}}},
        {"level outside 0..3",
         [](MouseSettings& s) { s.dpiLevel = 7; },
         {{Kind::OutOfRange, "DPI_LEVEL", 7}}},
        {"unknown function",
         [](MouseSettings& s) { s.buttonFunction[3] = 9; },
         {{Kind::UnknownFunction, "K3", 9}}},
        {"ranges",
         [](MouseSettings& s) {
             s.ledStatus = 4;
             s.fireTime = -1;
             s.setDpiSet(0, 5);
         },
         {{Kind::OutOfRange, "DPI_SET0", 5},
          {Kind::OutOfRange, "LED_STATUS", 4},
          {Kind::OutOfRange, "FIRE_TIME", -1}}},
        {"all zeros",
         [](MouseSettings& s) { s = MouseSettings{}; },
         {{Kind::NoLeftClick, "", 0}, {Kind::NoDpiLevelEnabled, "", 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profileProblems(changed(c.change)), c.problems) << c.what;
    }
}

TEST(ProfileCheck, TextsNameTheKeyAndTheRule) {
    const struct {
        ProfileProblem problem;
        const char* text;
    } cases[] = {
        {{Kind::NoLeftClick, "", 0}, "no button keeps the left click (function 1)"},
        {{Kind::NoDpiLevelEnabled, "", 0}, "no DPI level is enabled"},
        {{Kind::DpiLevelNotEnabled, "DPI_LEVEL", 2}, "DPI_LEVEL 2 is not an enabled level"},
        {{Kind::OutOfRange, "LED_STATUS", 4}, "LED_STATUS=4 is outside 0..3"},
        {{Kind::UnknownFunction, "K3", 9}, "K3=9 is not a button function"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.problem.text(), c.text);
    }
    // Joined texts are separated by a semicolon and a space.
    EXPECT_EQ(joinProblems({cases[0].problem, cases[1].problem}),
              "no button keeps the left click (function 1); no DPI level is enabled");
}

// Only problems the change adds are reported, so breaking an already broken rule again, or mending
// one, adds none. A problem of the same kind with another value counts as new, as the move from
// disabled level 0 to disabled level 1 shows.
TEST(ProfileCheck, AChangeBreaksOnlyWhatWasKept) {
    const auto broken = [](MouseSettings& s) {
        noLeftClick(s);
        noDpiLevel(s);
    };
    const struct {
        const char* what;
        std::function<void(MouseSettings&)> before;
        std::function<void(MouseSettings&)> change;
        std::vector<ProfileProblem> introduced;
    } cases[] = {
        {"unrelated change to a broken profile",
         broken,
         [](MouseSettings& s) { s.pointerSpeed = 3; },
         {}},
        {"mending one rule of a broken profile",
         broken,
         [](MouseSettings& s) { s.buttonFunction[0] = 1; },
         {}},
        {"the last left click taken",
         [](MouseSettings&) {},
         [](MouseSettings& s) { s.buttonFunction[0] = 2; },
         {{Kind::NoLeftClick, "", 0}}},
        {"the level in use disabled",
         [](MouseSettings&) {},
         [](MouseSettings& s) { s.dpiSetEnabled[0] = 0; },
         {{Kind::DpiLevelNotEnabled, "DPI_LEVEL", 0}}},
        {"from one disabled level to another",
         [](MouseSettings& s) { s.dpiSetEnabled[0] = s.dpiSetEnabled[1] = 0; },
         [](MouseSettings& s) { s.dpiLevel = 1; },
         {{Kind::DpiLevelNotEnabled, "DPI_LEVEL", 1}}},
    };
    for (const auto& c : cases) {
        const MouseSettings before = changed(c.before);
        // The change is applied to a copy, so before keeps the unchanged profile for the
        // comparison.
        MouseSettings after = before;
        c.change(after);
        EXPECT_EQ(problemsIntroduced(before, after), c.introduced) << c.what;
    }
}

} // namespace
} // namespace torvex
