// Checks the factory config.ini that comes with the program against the macro files it refers to.

#include "macro/macro_file.h"
#include "settings/config_store.h"
#include "settings/function_codes.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace torvex {
namespace {
namespace fs = std::filesystem;

const fs::path kData = fs::path(TORVEX_SOURCE_DIR) / "data";

// Loads a macro table of the given kind from a file. A missing file is reported with EXPECT rather
// than ASSERT, because ASSERT can only be used in a function returning void, so the test goes on
// with the table as loadMacroFile left it.
MacroTable loadTable(const fs::path& file, MacroTableKind kind) {
    MacroTable table(kind);
    EXPECT_TRUE(loadMacroFile(file, table).fileFound) << file;
    return table;
}

// Reads one section of the factory config.ini into a fresh MouseSettings. The profile number comes
// from the section name: "CfgReset3".substr(8) gives 3, and "Config2".substr(6) gives 2.
MouseSettings load(const std::string& section) {
    // Section names are "Config<n>" or "CfgReset<n>"; CfgReset_EN5 is the reset of 5 in English.
    MouseSettings s;
    // This is checked before the general CfgReset case because substr(8) of this name is "_EN5",
    // which std::stoi rejects by throwing. It is the only section loaded with 1 as the fourth
    // argument.
    if (section == "CfgReset_EN5") {
        loadConfiguration(kData / "config.ini", 5, true, 1, s);
    } else if (section.starts_with("CfgReset")) {
        loadConfiguration(kData / "config.ini", std::stoi(section.substr(8)), true, 0, s);
    } else {
        loadConfiguration(kData / "config.ini", std::stoi(section.substr(6)), false, 0, s);
    }
    return s;
}

TEST(FactoryConfig, StartsInChineseOnProfileOne) {
    EXPECT_EQ(readCurConfig(kData / "config.ini"), 1);
    EXPECT_EQ(readLanguage(kData / "config.ini"), 0);
}

// The defaults are restored on a copy so the shipped file stays as it is. Restoring must then
// rewrite every Config<n> profile exactly as the shipped file holds it, and the first reset
// section must equal the built-in defaults.
TEST(FactoryConfig, ProfilesAreWhatRestoreDefaultsWouldWrite) {
    const test_support::TempDir tmp("torvex-factory");
    const fs::path copy = tmp.path() / "config.ini";
    fs::copy_file(kData / "config.ini", copy);
    MouseSettings s;
    ASSERT_TRUE(restoreFactorySettings(copy, 1, 0, s));
    for (int n = 1; n <= kProfileCount; ++n) {
        MouseSettings restored;
        loadConfiguration(copy, n, false, 0, restored);
        EXPECT_EQ(load("Config" + std::to_string(n)), restored) << n;
    }
    EXPECT_EQ(load("CfgReset1"), builtInDefaults());
}

TEST(FactoryConfig, EveryFactoryProfileIsUsableAndDistinct) {
    const MacroTable fixed = loadTable(kData / "constMacro.dat", MacroTableKind::Fixed);
    const MacroTable userCn =
        loadTable(kData / "skins" / "INI_CN" / "defMacro.dat", MacroTableKind::User);
    const MacroTable userEn =
        loadTable(kData / "skins" / "INI_EN" / "defMacro.dat", MacroTableKind::User);

    std::vector<MouseSettings> profiles;
    for (const std::string section :
         {"CfgReset1", "CfgReset2", "CfgReset3", "CfgReset4", "CfgReset5", "CfgReset_EN5"}) {
        SCOPED_TRACE(section);
        const MouseSettings s = load(section);
        const MacroTable& user = section == "CfgReset_EN5" ? userEn : userCn;
        // Counting before the push compares each section only with the earlier ones, so a pair of
        // equal profiles fails exactly once.
        EXPECT_EQ(std::count(profiles.begin(), profiles.end(), s), 0);
        profiles.push_back(s);

        EXPECT_NE(std::count(s.buttonFunction.begin(), s.buttonFunction.end(), kLeftClickCode), 0);
        for (const int code : s.buttonFunction) {
            const FunctionInfo info = functionInfo(code);
            EXPECT_NE(info.category, FunctionCategory::None) << code;
            // A macro code must point at a slot the loaded table holds. User macros are checked
            // against the table for the section's language, and fixed macros against the one
            // shared table.
            if (info.category == FunctionCategory::FixedMacro) {
                EXPECT_LT(info.slot, fixed.count) << code;
            }
            if (info.category == FunctionCategory::UserMacro) {
                EXPECT_LT(info.slot, user.count) << code;
            }
        }
        // This is an ASSERT, not an EXPECT, because the next line indexes dpiSetEnabled with this
        // level, so an out-of-range level must end the test first.
        ASSERT_TRUE(s.dpiLevel >= 0 && s.dpiLevel < 4);
        EXPECT_EQ(s.dpiSetEnabled[static_cast<std::size_t>(s.dpiLevel)], 1);
        for (std::size_t j = 0; j < kDpiLevelCount; ++j) {
            EXPECT_LE(s.dpiSet(j), 4);
            EXPECT_LE(s.dpiSetEnabled[j], 1);
        }
        EXPECT_LE(s.ledStatus, 3);
        EXPECT_LE(s.pointerSpeed, 9);
        EXPECT_LE(s.wheelSpeed, 9);
        EXPECT_TRUE(s.fireTime >= 0 && s.fireTime <= 300);
        // A rapid-fire interval of its own only matters where a button fires with it.
        constexpr int rapidFireCode = 11;
        if (s.fireTime != builtInDefaults().fireTime) {
            EXPECT_NE(std::count(s.buttonFunction.begin(), s.buttonFunction.end(), rapidFireCode),
                      0);
        }
        EXPECT_TRUE(s.wheelStatus == 0 || s.wheelStatus == 1);
        EXPECT_EQ(s.macroMode, 0);
    }

    // Profile 5 plays the same example macros whichever language's set is loaded.
    const MouseSettings cn = load("CfgReset5");
    const MouseSettings en = load("CfgReset_EN5");
    // Button by button, the two profiles must agree in category. User-macro slots may differ
    // between the two languages' macro files, so those buttons are compared by the records they
    // point at, and every other button by its code.
    for (std::size_t i = 0; i < kButtonCount; ++i) {
        const FunctionInfo a = functionInfo(cn.buttonFunction[i]);
        const FunctionInfo b = functionInfo(en.buttonFunction[i]);
        // This is an ASSERT because, once the categories differ, the slot lookups below would
        // compare unrelated records.
        ASSERT_EQ(a.category, b.category) << i;
        if (a.category == FunctionCategory::UserMacro) {
            const auto& ra = userCn.records[static_cast<std::size_t>(a.slot)];
            const auto& rb = userEn.records[static_cast<std::size_t>(b.slot)];
            EXPECT_EQ(ra.events, rb.events) << i;
            EXPECT_EQ(ra.repeatMode, rb.repeatMode) << i;
            EXPECT_EQ(ra.repeatCount(), rb.repeatCount()) << i;
        } else {
            EXPECT_EQ(cn.buttonFunction[i], en.buttonFunction[i]) << i;
        }
    }
}

} // namespace
} // namespace torvex
