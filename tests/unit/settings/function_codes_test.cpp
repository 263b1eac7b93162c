/*
 * These tests pin the mapping from a button's function code to its category, the code sent to the
 * mouse, and a macro or key slot. They also cover lookup by name and the lowercase argument word
 * each function is given. The table test walks each range and both of its ends, and the default
 * test checks what the seven built-in buttons send. The name tests check that lookup ignores case
 * and separators and that each argument word leads back to its own row.
 */
#include "settings/function_codes.h"
#include "settings/mouse_settings.h"

#include <gtest/gtest.h>

namespace torvex {
namespace {

using enum FunctionCategory;

// Each row gives a code, then its category, device code and slot. For example, 31 and 38 are the
// first and last fixed macros (slots 0 and 7), 41 and 52 are user macros 0 and 11, and 11 is sent
// as 7. The code 297 shows that a code above 255 is not folded to its low byte.
TEST(FunctionCodes, EveryRangeAndItsBoundaries) {
    const struct {
        int code;
        FunctionInfo info;
    } cases[] = {
        {-1, {None, 0xFF, -1}}, // only from a hand-edited file: its low byte is sent
        {0, {None, 0, -1}},          {1, {Native, 1, -1}},      {5, {Native, 5, -1}},
        {6, {DpiTracking, 6, -1}},   {7, {None, 0, -1}},        {10, {None, 0, -1}},
        {11, {Native, 7, -1}},       {14, {Native, 10, -1}},    {15, {DpiTracking, 11, -1}},
        {16, {DpiTracking, 12, -1}}, {17, {Native, 13, -1}},    {18, {None, 0, -1}},
        {20, {None, 0, -1}},         {21, {MediaKey, 0, 0}},    {30, {MediaKey, 0, 9}},
        {31, {FixedMacro, 0, 0}},    {38, {FixedMacro, 0, 7}},  {39, {Calculator, 0, -1}},
        {40, {Terminal, 0, -1}},     {41, {UserMacro, 0, 0}},   {52, {UserMacro, 0, 11}},
        {53, {None, 0, -1}},         {256 + 41, {None, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(functionInfo(c.code), c.info);
        // isDpiTracking must agree with the category for every row, the unknown codes included.
        EXPECT_EQ(isDpiTracking(c.code), c.info.category == DpiTracking);
    }
}

TEST(FunctionCodes, DefaultButtonsAsTheMouseIsTold) {
    // The built-in buttons go out as 1, 2, 3, 5, 4, 0x0C, 0x0B; the last two follow the DPI level.
    const MouseSettings defaults = builtInDefaults();
    const std::uint8_t expected[kButtonCount] = {1, 2, 3, 5, 4, 0x0C, 0x0B};
    for (std::size_t i = 0; i < kButtonCount; ++i) {
        const FunctionInfo info = functionInfo(defaults.buttonFunction[i]);
        EXPECT_EQ(info.deviceCode, expected[i]) << i;
        EXPECT_EQ(info.category == DpiTracking, i >= 5) << i;
        EXPECT_FALSE(info.performedByProgram()) << i;
    }
}

// A name is the English one in any case, with its separators written as dashes, underscores,
// spaces or not at all; nothing else names a function.
TEST(FunctionCodes, NamesAreFoundWhateverTheirCaseAndSeparators) {
    const struct {
        const char* name;
        int code; // 0: no function has the name
    } cases[] = {
        {"Forward", 4},
        {"forward", 4},
        {"FORWARD", 4},
        {"left-click", 1},
        {"Left click", 1},
        {"left_click", 1},
        {"LEFTCLICK", 1},
        {"play-pause", 29},
        {"Play/Pause", 29},
        {"e-mail", 23},
        {"email", 23},
        {"macro-1", 41},
        {"macro-12", 52},
        {"Macro 10", 50},
        {"dpi-cycle", 6},
        {"calculator", 39},
        {"calculator-key", 30},
        {"forwrd", 0},
        {"macro-13", 0},
        {"", 0},
        {"--", 0},
        {"left-click-x", 0},
        {"前进", 0},
    };
    // A null row stands for 0, so each unknown name is expected as 0.
    for (const auto& c : cases) {
        const FunctionCode* row = findFunctionByName(c.name);
        EXPECT_EQ(row ? row->code : 0, c.code) << c.name;
    }
}

TEST(FunctionCodes, EveryArgumentNamesItsOwnCodeAndNoOther) {
    for (const FunctionCode& f : functionCodes()) {
        const std::string word = functionArgument(f);
        SCOPED_TRACE(word);
        // The argument word holds no space, slash, underscore or capital letter. Both it and the
        // English name must lead back to this same row, compared as a pointer.
        EXPECT_EQ(word.find_first_of(" /_ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
        const FunctionCode* back = findFunctionByName(word);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->code, f.code);
        EXPECT_EQ(findFunctionByName(f.english), back);
    }
    EXPECT_EQ(functionArgument(*findFunctionCode(29)), "play-pause");
    EXPECT_EQ(functionArgument(*findFunctionCode(23)), "e-mail");
}

} // namespace
} // namespace torvex
