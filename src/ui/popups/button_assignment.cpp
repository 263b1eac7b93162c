/*
 * Holds the rules behind the function popups: storing a chosen code while keeping a left click on
 * some button, turning a client point into a menu row, and giving each submenu group its row count
 * and first code.
 */
#include "ui/popups/button_assignment.h"

#include "settings/function_codes.h"

namespace torvex::ui {

void assignButtonFunction(MouseSettings& settings, int slot, int code) {
    constexpr int last = static_cast<int>(kButtonCount) - 1;
    if (slot < 0 || slot > last) {
        return;
    }
    auto& f = settings.buttonFunction;
    f[static_cast<std::size_t>(slot)] = code;
    // Any slot still holding the left click ends the work, including the slot just set. If slot 2
    // held the only left click and gets another code, slot 3 takes the left click. For the last
    // slot, the code just stored is overwritten instead.
    for (int j = last; j >= 0; --j) {
        if (f[static_cast<std::size_t>(j)] == kLeftClickCode) {
            return;
        }
    }
    f[static_cast<std::size_t>(slot == last ? last : slot + 1)] = kLeftClickCode;
}

int menuHitTest(QPoint point, int menuWidth, int itemHeight) {
    // Row r spans y from (r - 1) * itemHeight up to r * itemHeight. With itemHeight 20, y 200
    // gives row 11. A zero itemHeight never matches, so the result is kNoRow.
    for (int r = 1; r <= kMenuHitRows; ++r) {
        if (point.x() >= 0 && point.x() < menuWidth && point.y() >= (r - 1) * itemHeight &&
            point.y() < r * itemHeight) {
            return r;
        }
    }
    return kNoRow;
}

int subMenuHitTest(QPoint point, int subWidth, int rowHeight, int rows) {
    for (int r = 1; r <= rows; ++r) {
        if (point.x() >= 0 && point.x() < subWidth && point.y() >= (r - 1) * rowHeight &&
            point.y() < r * rowHeight) {
            return r;
        }
    }
    return kNoRow;
}

int groupRowCount(int group, int macroCount) {
    switch (group) {
    case kAdvancedGroup:
        return 6;
    case kMediaGroup:
        return 10;
    case kUserMacroGroup:
        return macroCount;
    case kFixedMacroGroup:
        return 8;
    default:
        return 0;
    }
}

// Row r of a group has code base + r. For example, media row 3 is 23 and fixed-macro row 2 is 32.
int groupCodeBase(int group) {
    switch (group) {
    case kAdvancedGroup:
        return 10;
    case kMediaGroup:
        return 20;
    case kUserMacroGroup:
        return 40;
    case kFixedMacroGroup:
        return 30;
    default:
        return 0;
    }
}

} // namespace torvex::ui
