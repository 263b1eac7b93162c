/*
 * Holds the table of configuration keys. Each row pairs a name and its valid values with a getter
 * and a setter, made from small templates over one MouseSettings field. The table's order is the
 * order in which a section is written. accepts checks a value against one row, and findSettingKey
 * looks a row up by its exact name.
 */
#include "settings/setting_keys.h"

#include "settings/function_codes.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace torvex {

namespace {

// Keeps the low eight bits, so 300 becomes 44 and -1 becomes 255.
std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// Field accessors, one per kind of field; the indexed ones are instantiated per index.
template <std::size_t I>
int getButton(const MouseSettings& s) {
    return s.buttonFunction[I];
}
template <std::size_t I>
void setButton(MouseSettings& s, int v) {
    s.buttonFunction[I] = v;
}
template <std::size_t I>
int getDpiSet(const MouseSettings& s) {
    return s.dpiSet(I);
}
template <std::size_t I>
void setDpiSet(MouseSettings& s, int v) {
    s.setDpiSet(I, lowByte(v));
}
template <std::size_t I>
int getDpiEnabled(const MouseSettings& s) {
    return s.dpiSetEnabled[I] != 0 ? 1 : 0;
}
template <std::size_t I>
void setDpiEnabled(MouseSettings& s, int v) {
    // Any nonzero value is stored as 1, so a 5 read from a file reads back as 1.
    s.dpiSetEnabled[I] = v != 0 ? 1 : 0;
}
template <int MouseSettings::*Field>
int getInt(const MouseSettings& s) {
    return s.*Field;
}
template <int MouseSettings::*Field>
void setInt(MouseSettings& s, int v) {
    s.*Field = v;
}
template <std::uint8_t MouseSettings::*Field>
int getByte(const MouseSettings& s) {
    return s.*Field;
}
template <std::uint8_t MouseSettings::*Field>
void setByte(MouseSettings& s, int v) {
    s.*Field = lowByte(v);
}

template <std::size_t I>
constexpr SettingKey button(std::string_view name) {
    // Button rows are checked by function code, so accepts never uses their min and max of 0.
    return {name, 0, 0, true, 4, getButton<I>, setButton<I>};
}
template <std::size_t I>
constexpr SettingKey dpiSet(std::string_view name) {
    // Steps 0..4, the indexes of kDpiStepValues.
    return {name, 0, 4, false, 9, getDpiSet<I>, setDpiSet<I>};
}
template <std::size_t I>
constexpr SettingKey dpiEnabled(std::string_view name) {
    return {name, 0, 1, false, 9, getDpiEnabled<I>, setDpiEnabled<I>};
}

using S = MouseSettings;

// Rows appear in the order a section is written: the seven buttons, the level, wheel and macro
// values, a step and enable pair for each DPI level, then the byte fields and the fire time.
constexpr std::array kSettingKeys{
    button<0>("K0"),
    button<1>("K1"),
    button<2>("K2"),
    button<3>("K3"),
    button<4>("K4"),
    button<5>("K5"),
    button<6>("K6"),
    SettingKey{"DPI_LEVEL", 0, 3, false, 4, getInt<&S::dpiLevel>, setInt<&S::dpiLevel>},
    SettingKey{"WHEEL_STATUS", 0, 1, false, 4, getInt<&S::wheelStatus>, setInt<&S::wheelStatus>},
    SettingKey{"MACRO_MODE2", 0, 1, false, 4, getInt<&S::macroMode>, setInt<&S::macroMode>},
    dpiSet<0>("DPI_SET0"),
    dpiEnabled<0>("DPI_SET_EN0"),
    dpiSet<1>("DPI_SET1"),
    dpiEnabled<1>("DPI_SET_EN1"),
    dpiSet<2>("DPI_SET2"),
    dpiEnabled<2>("DPI_SET_EN2"),
    dpiSet<3>("DPI_SET3"),
    dpiEnabled<3>("DPI_SET_EN3"),
    SettingKey{"LED_STATUS", 0, 3, false, 4, getByte<&S::ledStatus>, setByte<&S::ledStatus>},
    SettingKey{"DPI_SPEED", 0, 9, false, 4, getByte<&S::pointerSpeed>, setByte<&S::pointerSpeed>},
    SettingKey{"WHEEL_SPEED", 0, 9, false, 4, getByte<&S::wheelSpeed>, setByte<&S::wheelSpeed>},
    SettingKey{"USB_SPEED", 0, 255, false, 4, getByte<&S::usbSpeed>, setByte<&S::usbSpeed>},
    SettingKey{"FIRE_TIME", 0, 300, false, 4, getInt<&S::fireTime>, setInt<&S::fireTime>},
};

} // namespace

bool SettingKey::accepts(int value) const {
    // Button rows ignore min and max and defer to isFunctionCode. Other rows accept min..max
    // inclusive, so DPI_LEVEL 3 passes and 4 does not.
    return functionCode ? isFunctionCode(value) : value >= min && value <= max;
}

std::span<const SettingKey> settingKeys() {
    return kSettingKeys;
}

const SettingKey* findSettingKey(std::string_view name) {
    const auto it = std::find_if(kSettingKeys.begin(), kSettingKeys.end(),
                                 [&](const SettingKey& k) { return k.name == name; });
    // A linear search over the table. The returned pointer refers to a namespace-scope array, so
    // it stays valid for the whole run.
    return it != kSettingKeys.end() ? &*it : nullptr;
}

} // namespace torvex
