#include "macro/evdev_keys.h"
#include "macro/key_codes.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace torvex {
namespace {

TEST(EvdevKeys, X11KeycodesOfTheRecordingKeys) {
    // X keycodes as a grab reports them (evdev + 8), with the key each must record as.
    const struct {
        int x11;
        int vk;
        const char* keyName; // what the event list then shows
    } cases[] = {
        {38, 65, "A"},         {50, 160, "LSHIFT"},    {37, 162, "LCONTROL"}, {67, 112, "F1"},
        {87, 97, "NUMPAD1"},   {133, 91, "LWIN"},      {107, 44, "SNAPSHOT"}, {9, 27, "ESCAPE"},
        {10, 49, "1"},         {19, 48, "0"},          {36, 13, "RETURN"},    {104, 13, "RETURN"},
        {62, 161, "RSHIFT"},   {105, 163, "RCONTROL"}, {64, 164, "LMENU"},    {108, 165, "RMENU"},
        {134, 92, "RWIN"},     {135, 93, "APPS"},      {96, 123, "F12"},      {191, 124, "F13"},
        {202, 135, "F24"},     {90, 96, "NUMPAD0"},    {91, 110, "DECIMAL"},  {106, 111, "DIVIDE"},
        {63, 106, "MULTIPLY"}, {82, 109, "SUBTRACT"},  {86, 107, "ADD"},      {77, 144, "NUMLOCK"},
        {78, 145, "SCROLL"},   {127, 19, "PAUSE"},     {118, 45, "INSERT"},   {119, 46, "DELETE"},
        {110, 36, "HOME"},     {115, 35, "END"},       {112, 33, "PRIOR"},    {117, 34, "NEXT"},
        {113, 37, "LEFT"},     {111, 38, "UP"},        {114, 39, "RIGHT"},    {116, 40, "DOWN"},
        {22, 8, "BACK"},       {23, 9, "TAB"},         {65, 32, "SPACE"},     {66, 20, "CAPITAL"},
        {20, 189, "-"},        {21, 187, "+"},         {34, 219, "[{"},       {35, 221, "]}"},
        {47, 186, ";:"},       {48, 222, " ' "},       {49, 192, "`~"},       {51, 220, "\\|"},
        {59, 188, ","},        {60, 190, "."},         {61, 191, "/?"},       {94, 226, "<>"},
    };
    for (const auto& c : cases) {
        const auto vk = x11KeycodeToVirtualKey(c.x11);
        ASSERT_TRUE(vk.has_value()) << c.x11;
        EXPECT_EQ(*vk, c.vk) << c.x11;
        EXPECT_EQ(keyName(virtualKeyToHid(*vk)), c.keyName) << c.x11;
    }
}

TEST(EvdevKeys, LettersAndDigitsAreComplete) {
    std::set<int> letters;
    std::set<int> digits;
    for (int evdev = 0; evdev < 0x300; ++evdev) {
        if (const auto vk = evdevToVirtualKey(evdev)) {
            if (*vk >= 'A' && *vk <= 'Z') {
                letters.insert(*vk);
            } else if (*vk >= '0' && *vk <= '9') {
                digits.insert(*vk);
            }
        }
    }
    EXPECT_EQ(letters.size(), 26u);
    EXPECT_EQ(digits.size(), 10u);
}

TEST(EvdevKeys, UnmappedCodesGiveNothing) {
    // Reserved, power, codes out of range; and the keys whose virtual key would come back as
    // another key or as none: Sleep, Calculator, My Computer (as keypad keys) and the media and
    // browser keys.
    for (int evdev :
         {0,   84,  116, 240, 0x2ff, -1,  -8,  100000, 142, 140, 157, 113, 114, 115, 163,
          165, 166, 164, 155, 226,   158, 159, 173,    128, 217, 156, 172, 353, 355}) {
        EXPECT_FALSE(evdevToVirtualKey(evdev).has_value()) << evdev;
    }
    EXPECT_FALSE(x11KeycodeToVirtualKey(0).has_value());
    EXPECT_FALSE(x11KeycodeToVirtualKey(8).has_value());
}

// What the Linux kernel makes of each keyboard usage the mouse may send (its HID keyboard
// usage to key code table), written down as facts; a usage missing here gives no key.
const std::map<int, int> kKernelKeyOfUsage = {
    // Letters a..z.
    {0x04, 30},
    {0x05, 48},
    {0x06, 46},
    {0x07, 32},
    {0x08, 18},
    {0x09, 33},
    {0x0a, 34},
    {0x0b, 35},
    {0x0c, 23},
    {0x0d, 36},
    {0x0e, 37},
    {0x0f, 38},
    {0x10, 50},
    {0x11, 49},
    {0x12, 24},
    {0x13, 25},
    {0x14, 16},
    {0x15, 19},
    {0x16, 31},
    {0x17, 20},
    {0x18, 22},
    {0x19, 47},
    {0x1a, 17},
    {0x1b, 45},
    {0x1c, 21},
    {0x1d, 44},
    // Digits 1..0.
    {0x1e, 2},
    {0x1f, 3},
    {0x20, 4},
    {0x21, 5},
    {0x22, 6},
    {0x23, 7},
    {0x24, 8},
    {0x25, 9},
    {0x26, 10},
    {0x27, 11},
    // Enter, Esc, Backspace, Tab, Space, punctuation; both 0x31 and 0x32 give backslash.
    {0x28, 28},
    {0x29, 1},
    {0x2a, 14},
    {0x2b, 15},
    {0x2c, 57},
    {0x2d, 12},
    {0x2e, 13},
    {0x2f, 26},
    {0x30, 27},
    {0x31, 43},
    {0x32, 43},
    {0x33, 39},
    {0x34, 40},
    {0x35, 41},
    {0x36, 51},
    {0x37, 52},
    {0x38, 53},
    {0x39, 58},
    // F1..F12.
    {0x3a, 59},
    {0x3b, 60},
    {0x3c, 61},
    {0x3d, 62},
    {0x3e, 63},
    {0x3f, 64},
    {0x40, 65},
    {0x41, 66},
    {0x42, 67},
    {0x43, 68},
    {0x44, 87},
    {0x45, 88},
    // Print, Scroll Lock, Pause, the navigation block, arrows.
    {0x46, 99},
    {0x47, 70},
    {0x48, 119},
    {0x49, 110},
    {0x4a, 102},
    {0x4b, 104},
    {0x4c, 111},
    {0x4d, 107},
    {0x4e, 109},
    {0x4f, 106},
    {0x50, 105},
    {0x51, 108},
    {0x52, 103},
    // Keypad: Num Lock, / * - + Enter, 1..9, 0, the dot.
    {0x53, 69},
    {0x54, 98},
    {0x55, 55},
    {0x56, 74},
    {0x57, 78},
    {0x58, 96},
    {0x59, 79},
    {0x5a, 80},
    {0x5b, 81},
    {0x5c, 75},
    {0x5d, 76},
    {0x5e, 77},
    {0x5f, 71},
    {0x60, 72},
    {0x61, 73},
    {0x62, 82},
    {0x63, 83},
    // The ISO key, Compose, Power, keypad =, F13..F24.
    {0x64, 86},
    {0x65, 127},
    {0x66, 116},
    {0x67, 117},
    {0x68, 183},
    {0x69, 184},
    {0x6a, 185},
    {0x6b, 186},
    {0x6c, 187},
    {0x6d, 188},
    {0x6e, 189},
    {0x6f, 190},
    {0x70, 191},
    {0x71, 192},
    {0x72, 193},
    {0x73, 194},
    // Execute (Open), Help, Menu (Props), Select (Front), Stop, Again, Undo, Cut, Copy, Paste,
    // Find, Mute, Volume up and down.
    {0x74, 134},
    {0x75, 138},
    {0x76, 130},
    {0x77, 132},
    {0x78, 128},
    {0x79, 129},
    {0x7a, 131},
    {0x7b, 137},
    {0x7c, 133},
    {0x7d, 135},
    {0x7e, 136},
    {0x7f, 113},
    {0x80, 115},
    {0x81, 114},
    // Clear (as Delete), keypad ( and ).
    {0x9c, 111},
    {0xb6, 179},
    {0xb7, 180},
    // Modifiers: left Control, Shift, Alt, Super, then the right ones.
    {0xe0, 29},
    {0xe1, 42},
    {0xe2, 56},
    {0xe3, 125},
    {0xe4, 97},
    {0xe5, 54},
    {0xe6, 100},
    {0xe7, 126},
};

TEST(EvdevKeys, EveryRecordedKeyPlaysBackAsItself) {
    // Keys that share one virtual key with another come back as that one: the macro file cannot
    // tell them apart (keypad Enter is Enter, the second Menu key is the Compose key).
    const std::map<int, int> sharedVirtualKey = {{96, 28}, {139, 127}};
    int recorded = 0;
    for (int evdev = 0; evdev < 0x300; ++evdev) {
        const auto vk = evdevToVirtualKey(evdev);
        if (!vk) {
            continue;
        }
        ++recorded;
        const int usage = virtualKeyToHid(*vk);
        const auto kernel = kKernelKeyOfUsage.find(usage);
        ASSERT_NE(kernel, kKernelKeyOfUsage.end()) << "evdev " << evdev << " plays usage " << usage;
        const auto shared = sharedVirtualKey.find(evdev);
        const int expected = shared == sharedVirtualKey.end() ? evdev : shared->second;
        EXPECT_EQ(kernel->second, expected) << "evdev " << evdev << " plays usage " << usage;
        // And what comes back records as the same virtual key, so nothing stored changes.
        EXPECT_EQ(evdevToVirtualKey(kernel->second), vk) << evdev;
        EXPECT_NE(keyName(usage), "NON-AVAILABLE") << evdev;
    }
    EXPECT_GT(recorded, 100); // the table was walked, not skipped
}

} // namespace
} // namespace torvex
