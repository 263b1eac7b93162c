#include "common/ini_store.h"
#include "settings/config_store.h"
#include "settings/function_codes.h"
#include "settings/setting_keys.h"

#include <gtest/gtest.h>
#include <string>

namespace torvex {
namespace {
namespace fs = std::filesystem;

const fs::path kSkins = fs::path(TORVEX_SOURCE_DIR) / "data" / "skins";

TEST(SettingKeys, EachKeyIsItsOwnFieldInTheFileOrder) {
    // Written one at a time into an all-zero profile, each key changes its own entry and no
    // other: a row reading or writing another row's field shows here.
    const auto keys = settingKeys();
    const auto zero = configurationEntries(MouseSettings{});
    ASSERT_EQ(zero.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].name);
        EXPECT_EQ(zero[i].first, keys[i].name); // the file order is the table's
        const int value = keys[i].functionCode ? 41 : keys[i].max;
        MouseSettings s;
        keys[i].set(s, value);
        EXPECT_EQ(keys[i].get(s), value);
        auto expected = zero;
        expected[i].second = std::to_string(value);
        EXPECT_EQ(configurationEntries(s), expected);
    }
}

TEST(SettingKeys, ValidValuesAndHowAFileValueIsKept) {
    const struct {
        const char* key;
        int min;
        int max;
        int fromFile; // a value a hand-edited file may hold
        int kept;     // what the field keeps of it
    } cases[] = {
        {"DPI_LEVEL", 0, 3, 9, 9},     {"WHEEL_STATUS", 0, 1, 2, 2},
        {"MACRO_MODE2", 0, 1, -1, -1}, {"DPI_SET2", 0, 4, 260, 4},
        {"DPI_SET_EN1", 0, 1, 7, 1},   {"LED_STATUS", 0, 3, 259, 3},
        {"DPI_SPEED", 0, 9, -1, 255},  {"WHEEL_SPEED", 0, 9, 10, 10},
        {"USB_SPEED", 0, 255, 256, 0}, {"FIRE_TIME", 0, 300, 4000, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const SettingKey* key = findSettingKey(c.key);
        ASSERT_NE(key, nullptr);
        EXPECT_FALSE(key->functionCode);
        EXPECT_EQ(std::pair(key->min, key->max), std::pair(c.min, c.max));
        EXPECT_TRUE(key->accepts(c.min) && key->accepts(c.max));
        EXPECT_FALSE(key->accepts(c.min - 1) || key->accepts(c.max + 1));
        MouseSettings s;
        key->set(s, c.fromFile);
        EXPECT_EQ(key->get(s), c.kept);
    }
    EXPECT_EQ(findSettingKey("dpi_level"), nullptr); // callers give the stored spelling
    EXPECT_EQ(findSettingKey("K7"), nullptr);
    EXPECT_EQ(settingKeys().size(), 23u);
}

TEST(SettingKeys, ButtonsTakeTheFunctionCodes) {
    const SettingKey* k6 = findSettingKey("K6");
    ASSERT_NE(k6, nullptr);
    ASSERT_TRUE(k6->functionCode);
    for (int code = -2; code <= 60; ++code) {
        const bool valid = code == 0 || findFunctionCode(code) != nullptr;
        EXPECT_EQ(k6->accepts(code), valid) << code;
        EXPECT_EQ(isFunctionCode(code), valid) << code;
    }
    MouseSettings s;
    k6->set(s, 1234); // a file's value is kept as it is, for the profile check to report
    EXPECT_EQ(s.buttonFunction[6], 1234);
}

TEST(FunctionCodeNames, AreTheNamesTheSkinsShow) {
    // The function menus show the skins' FUN_STRING; the table carries the same names.
    const struct {
        fs::path file;
        std::string_view FunctionCode::*name;
    } skins[] = {
        {kSkins / "INI_EN" / "skin_main_en.ini", &FunctionCode::english},
        {kSkins / "INI_CN" / "skin_main.ini", &FunctionCode::chinese},
    };
    for (const auto& skin : skins) {
        SCOPED_TRACE(skin.file.string());
        for (const FunctionCode& f : functionCodes()) {
            EXPECT_EQ(ini::readString(skin.file, "FUN_STRING", std::to_string(f.code), 64),
                      f.*skin.name)
                << f.code;
        }
    }
    // The codes the table leaves out are the menus' headings and empty places.
    EXPECT_EQ(functionCodes().size(), 45u);
    EXPECT_EQ(findFunctionCode(7), nullptr);
    EXPECT_EQ(findFunctionCode(18), nullptr);
    EXPECT_EQ(findFunctionCode(53), nullptr);
}

} // namespace
} // namespace torvex
