/*
 * Lists every meaningful button function code in one sorted table and answers lookups on it: by
 * code through binary search, by English name through a case- and separator-blind compare, and as
 * a command-line word. functionInfo classifies any int, deriving a slot from the category's first
 * code and giving unlisted values a fallback.
 */
#include "settings/function_codes.h"

#include <algorithm>
#include <array>

namespace torvex {

namespace {

using enum FunctionCategory;

// The first code of each category that has slots: a code's slot is its distance from it.
constexpr int slotBase(FunctionCategory category) {
    switch (category) {
    case MediaKey:
        return kFirstMediaKeyCode;
    case FixedMacro:
        return kFirstFixedMacroCode;
    case UserMacro:
        return kFirstUserMacroCode;
    default:
        return -1;
    }
}

// Only Native and DpiTracking rows carry a nonzero device code (1..13 in table order); codes the
// program performs are sent as 0. Codes 7..10 and 18..20 have no row.
constexpr std::array<FunctionCode, 45> kFunctionCodes{{
    {1, Native, 1, "Left click", "左键"},
    {2, Native, 2, "Right click", "右键"},
    {3, Native, 3, "Middle click", "中键"},
    {4, Native, 4, "Forward", "前进"},
    {5, Native, 5, "Back", "后退"},
    {6, DpiTracking, 6, "DPI cycle", "DPI 循环"},
    {11, Native, 7, "Rapid fire", "连发"},
    {12, Native, 8, "Double click", "双击"},
    {13, Native, 9, "Scroll up", "向上滚动"},
    {14, Native, 10, "Scroll down", "向下滚动"},
    {15, DpiTracking, 11, "DPI up", "DPI 加"},
    {16, DpiTracking, 12, "DPI down", "DPI 减"},
    {17, Native, 13, "Disabled", "禁用按键"},
    {21, MediaKey, 0, "Home page", "主页"},
    {22, MediaKey, 0, "Media player", "媒体播放器"},
    {23, MediaKey, 0, "E-mail", "邮件"},
    {24, MediaKey, 0, "Volume up", "音量加"},
    {25, MediaKey, 0, "Volume down", "音量减"},
    {26, MediaKey, 0, "Previous track", "上一曲"},
    {27, MediaKey, 0, "Next track", "下一曲"},
    {28, MediaKey, 0, "Mute", "静音"},
    {29, MediaKey, 0, "Play/Pause", "播放/暂停"},
    {30, MediaKey, 0, "Calculator key", "计算器键"},
    {31, FixedMacro, 0, "Copy", "复制"},
    {32, FixedMacro, 0, "Paste", "粘贴"},
    {33, FixedMacro, 0, "Cut", "剪切"},
    {34, FixedMacro, 0, "Undo", "撤销"},
    {35, FixedMacro, 0, "Select all", "全选"},
    {36, FixedMacro, 0, "Save", "保存"},
    {37, FixedMacro, 0, "Close window", "关闭窗口"},
    {38, FixedMacro, 0, "Show desktop", "显示桌面"},
    {39, Calculator, 0, "Calculator", "计算器"},
    {40, Terminal, 0, "Terminal", "终端"},
    {41, UserMacro, 0, "Macro 1", "宏 1"},
    {42, UserMacro, 0, "Macro 2", "宏 2"},
    {43, UserMacro, 0, "Macro 3", "宏 3"},
    {44, UserMacro, 0, "Macro 4", "宏 4"},
    {45, UserMacro, 0, "Macro 5", "宏 5"},
    {46, UserMacro, 0, "Macro 6", "宏 6"},
    {47, UserMacro, 0, "Macro 7", "宏 7"},
    {48, UserMacro, 0, "Macro 8", "宏 8"},
    {49, UserMacro, 0, "Macro 9", "宏 9"},
    {50, UserMacro, 0, "Macro 10", "宏 10"},
    {51, UserMacro, 0, "Macro 11", "宏 11"},
    {52, UserMacro, 0, "Macro 12", "宏 12"},
}};

// findFunctionCode's binary search needs this order, so an unsorted row fails the build instead of
// hiding lookups.
static_assert(std::is_sorted(kFunctionCodes.begin(), kFunctionCodes.end(),
                             [](const FunctionCode& a, const FunctionCode& b) {
                                 return a.code < b.code;
                             }));

} // namespace

std::span<const FunctionCode> functionCodes() {
    return kFunctionCodes;
}

const FunctionCode* findFunctionCode(int code) {
    const auto it =
        std::lower_bound(kFunctionCodes.begin(), kFunctionCodes.end(), code,
                         [](const FunctionCode& row, int wanted) { return row.code < wanted; });
    // lower_bound lands on the first row at or above the code, so a gap needs the equality check:
    // 7 lands on row 11 and gives null.
    return it != kFunctionCodes.end() && it->code == code ? &*it : nullptr;
}

namespace {

bool isNameSeparator(char ch) {
    return ch == ' ' || ch == '-' || ch == '_' || ch == '/';
}

char lowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// The name without separators, in lower case: the form two spellings are compared in.
std::string nameKey(std::string_view name) {
    std::string key;
    for (const char ch : name) {
        if (!isNameSeparator(ch)) {
            key += lowerAscii(ch);
        }
    }
    return key;
}

} // namespace

const FunctionCode* findFunctionByName(std::string_view name) {
    const std::string wanted = nameKey(name);
    // A name made only of separators, or empty, matches nothing.
    if (wanted.empty()) {
        return nullptr;
    }
    const auto it =
        std::find_if(kFunctionCodes.begin(), kFunctionCodes.end(),
                     [&](const FunctionCode& row) { return nameKey(row.english) == wanted; });
    return it != kFunctionCodes.end() ? &*it : nullptr;
}

std::string functionArgument(const FunctionCode& row) {
    std::string word;
    // Runs of separators become one dash and leading ones none, so "Calculator key" gives
    // "calculator-key".
    for (const char ch : row.english) {
        if (!isNameSeparator(ch)) {
            word += lowerAscii(ch);
        } else if (!word.empty() && word.back() != '-') {
            word += '-';
        }
    }
    return word;
}

bool isFunctionCode(int code) {
    // 0 is allowed although it has no row.
    return code == 0 || findFunctionCode(code) != nullptr;
}

FunctionInfo functionInfo(int code) {
    if (const FunctionCode* row = findFunctionCode(code)) {
        const int base = slotBase(row->category);
        // The slot is the distance from the category's first code: 24 gives media slot 3 and 45
        // gives user macro slot 4; categories without a base, such as 6, give -1.
        return {row->category, row->deviceCode, base < 0 ? -1 : code - base};
    }
    // 0 and negative values come only from a file; the mouse is still sent the low byte, as it
    // has always been told.
    if (code < 6) {
        // -2 is sent as 254 and 0 as 0; listed codes never reach here, since 1..5 have rows.
        return {None, static_cast<std::uint8_t>(code & 0xFF), -1};
    }
    // Unlisted codes from 6 up, such as 7 or 99, get category None, device code 0 and slot -1.
    return {};
}

} // namespace torvex
