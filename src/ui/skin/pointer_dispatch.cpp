/*
 * Turns pointer moves, presses and releases on the skinned window into changes to the model and
 * calls on the window's actions. move recomputes the hot entry of all three layout tables at once
 * and repaints only the regions that changed. press marks the button down when anything is hot,
 * then routes to the current page's handler. release acts on the entry of the main table that was
 * hot, so those entries fire on release rather than press. Page switches go through goToPage,
 * which orders macro-control creation and removal around the repaints.
 */
#include "ui/skin/pointer_dispatch.h"

#include "settings/function_codes.h"
#include "ui/skin/dpi_colour.h"
#include "ui/skin/hover_region.h"
#include "ui/skin/layout_entries.h"

#include <algorithm>

namespace torvex::ui {

namespace me = main_entry;
namespace ce = colour_entry;
namespace ae = advanced_entry;

// pressAdvanced casts an entry's position among the macro commands to MacroCommand, so the two
// must stay in the same order.
static_assert(ae::kMacroCommands.itemOf(ae::kRepeatMode) ==
                  static_cast<int>(MacroCommand::ToggleRepeat),
              "the macro commands follow their entries");

// The first entry from 0 to `last` (cut to the table's size) that contains the point wins, so
// earlier entries take priority where they overlap. An empty table or a negative last gives
// kNoEntry.
int hitTest(QPoint point, std::span<const SkinEntry> table, int last) {
    const int end = std::min(last, static_cast<int>(table.size()) - 1);
    for (int k = 0; k <= end; ++k) {
        if (table[static_cast<std::size_t>(k)].contains(point.x(), point.y())) {
            return k;
        }
    }
    return kNoEntry;
}

void PointerDispatcher::move(QPoint point) {
    PointerState& p = m_.pointer;
    // Both the hot entries the screen may show and those the last change recorded are kept before
    // being overwritten.
    const HotEntries shown{p.hotMain, p.hotColor, p.hotAdv};
    const HotEntries previous{p.prevHotMain, p.prevHotColor, p.prevHotAdv};
    // On pages other than main, only the shared entries of the main table are pointer targets.
    p.hotMain = hitTest(point, layout_.mainLayout,
                        (p.curPage == kMainPage ? me::kMainPageTargets : me::kShared).last());
    p.hotColor = hitTest(point, layout_.colorLayout, ce::kPointerTargets.last());
    p.hotAdv = hitTest(point, layout_.advLayout, ae::kPointerTargets.last());
    const bool changed =
        p.hotMain != p.prevHotMain || p.hotColor != p.prevHotColor || p.hotAdv != p.prevHotAdv;
    if (!changed) {
        return;
    }
    p.prevHotMain = p.hotMain;
    p.prevHotColor = p.hotColor;
    p.prevHotAdv = p.hotAdv;
    // One frame shows every change: the tables overlap (a colour-page entry also lies on macro
    // page entries), and a paint per changed index would paint the same frame again. Only the
    // entries that changed are repainted; what is on screen may still show the hot entries of
    // the last move (a release clears hotMain without a move), so those count as changed too.
    const HotEntries now{p.hotMain, p.hotColor, p.hotAdv};
    const QRegion region =
        hoverRegion(shown, now, m_, layout_) + hoverRegion(previous, now, m_, layout_);
    // The region is empty when only the hot entries of tables the current page doesn't draw
    // changed.
    if (region.isEmpty()) {
        return; // only tables this page does not draw changed
    }
    actions_.scheduleHoverRepaint(region);
    actions_.paintNow();
}

void PointerDispatcher::press(QPoint point) {
    PointerState& p = m_.pointer;
    // mouseDown is set only when some entry is hot, so a press on empty space drags the window
    // without a pressed look.
    if (p.hotMain != kNoEntry || p.hotColor != kNoEntry || p.hotAdv != kNoEntry) {
        p.mouseDown = true;
        actions_.scheduleRepaint();
    }
    switch (p.curPage) {
    case kMainPage:
        pressMain(point);
        break;
    case kAdvancedPage:
        pressAdvanced(point);
        break;
    case kColourPage:
        pressColour(point);
        break;
    default:
        break;
    }
}

void PointerDispatcher::pressMain(QPoint point) {
    PointerState& p = m_.pointer;
    // Any press on the main page first closes an open function menu.
    if (p.functionMenuOpen) {
        actions_.closeFunctionMenu();
        p.functionMenuOpen = false;
    }
    const int hot = p.hotMain;
    MouseSettings& s = m_.settings;
    if (hot == me::kSave) {
        actions_.saveProfile();
        actions_.scheduleRepaint();
    } else if (hot == me::kTabMacro) {
        goToPage(kAdvancedPage);
    } else if (hot == me::kTabLight) {
        goToPage(kColourPage);
    } else if (hot == me::kImportProfile) {
        actions_.importConfiguration();
    } else if (hot == me::kExportProfile) {
        actions_.exportConfiguration();
    } else if (me::kButtonSlots.contains(hot)) {
        openFunctionMenu(hot);
    } else if (hot == me::kWheelOff || hot == me::kWheelOn) {
        // Either wheel entry sets the status: on gives 1, off gives 0.
        s.wheelStatus = hot == me::kWheelOn ? 1 : 0;
    } else if (me::kDpiEnable.contains(hot)) {
        toggleDpiSlot(s, me::kDpiEnable.itemOf(hot));
    } else if (me::kDpiSelect.contains(hot)) {
        chooseDpiLevel(s, me::kDpiSelect.itemOf(hot));
    } else if (me::kDpiSteps.contains(hot)) {
        chooseDpiNotch(s, hot);
    } else if (hot == kNoEntry) {
        actions_.moveWindow(point);
    }
}

void PointerDispatcher::pressAdvanced(QPoint point) {
    PointerState& p = m_.pointer;
    // The shared tab entries are checked first and end the press.
    if (p.hotMain == me::kTabMain) {
        goToPage(kMainPage);
        return;
    }
    if (p.hotMain == me::kTabLight) {
        goToPage(kColourPage);
        return;
    }
    MouseSettings& s = m_.settings;
    const int hot = p.hotAdv;
    if (ae::kMacroCommands.contains(hot)) {
        actions_.macroCommand(static_cast<MacroCommand>(ae::kMacroCommands.itemOf(hot)));
    } else if (hot == ae::kHoldMode) {
        s.macroMode = s.macroMode == 0 ? 1 : 0;
    } else if (ae::kPointerSpeeds.contains(hot)) {
        s.pointerSpeed = static_cast<std::uint8_t>(ae::kPointerSpeeds.itemOf(hot));
    } else if (ae::kWheelSpeeds.contains(hot)) {
        s.wheelSpeed = static_cast<std::uint8_t>(ae::kWheelSpeeds.itemOf(hot));
    } else if (hot == ae::kFireBar) {
        const SkinEntry& bar = layout_.advLayout[ae::kFireBar];
        if (bar.width > 0) {
            // A press sets fireTime by its position along the bar. With the bar at x 100 and width
            // 200, a press at x 250 sets 225. A zero-wide bar leaves the value as it was.
            s.fireTime =
                static_cast<int>(static_cast<long long>(point.x() - bar.x) * 300 / bar.width);
        }
        actions_.scheduleRepaint();
    } else if (hot == ae::kFirePlus) {
        // The plus and minus buttons keep fireTime within 0 to 300.
        s.fireTime = std::min(s.fireTime + 1, 300);
        actions_.scheduleRepaint();
    } else if (hot == ae::kFireMinus) {
        s.fireTime = std::max(s.fireTime - 1, 0);
        actions_.scheduleRepaint();
    } else if (hot == kNoEntry && p.hotMain == kNoEntry) {
        actions_.moveWindow(point);
    }
}

void PointerDispatcher::pressColour(QPoint point) {
    PointerState& p = m_.pointer;
    if (p.hotMain == me::kTabMain) {
        goToPage(kMainPage);
    } else if (p.hotMain == me::kTabMacro) {
        goToPage(kAdvancedPage);
    } else if (ce::kModes.contains(p.hotColor)) {
        m_.settings.ledStatus = static_cast<std::uint8_t>(ce::kModes.itemOf(p.hotColor));
    } else if (p.hotColor == kNoEntry && p.hotMain == kNoEntry) {
        actions_.moveWindow(point);
    }
}

void PointerDispatcher::release(QPoint) {
    PointerState& p = m_.pointer;
    // mouseDown is cleared and a repaint scheduled on every release, whatever was hot.
    p.mouseDown = false;
    actions_.scheduleRepaint();
    const int hot = p.hotMain;
    if (hot == me::kCancelHide) {
        // hotMain is cleared before hiding, minimising or closing; the next move then counts the
        // old value as shown and repaints it.
        p.hotMain = kNoEntry;
        actions_.saveDpiAndHide();
        actions_.scheduleRepaint();
    } else if (hot == me::kApply) {
        actions_.downloadSettings();
    } else if (me::kProfiles.contains(hot)) {
        // Profile numbers are 1-based, so the first profile entry sets curConfig to 1.
        m_.curConfig = me::kProfiles.itemOf(hot) + 1;
        actions_.loadProfile();
        actions_.scheduleRepaint();
    } else if (hot == me::kMinimise) {
        p.hotMain = kNoEntry;
        actions_.minimise();
    } else if (hot == me::kClose) {
        p.hotMain = kNoEntry;
        actions_.hideToTray();
    } else if (hot == me::kFactoryReset) {
        actions_.restoreDefaults();
    } else if (hot == me::kLanguageChinese) {
        actions_.switchLanguage(0);
    } else if (hot == me::kLanguageEnglish) {
        actions_.switchLanguage(1);
    } else if (hot == me::kWebsite) {
        actions_.openWebSite();
    }
}

void PointerDispatcher::goToPage(int page) {
    PointerState& p = m_.pointer;
    // The current page and numbers outside kMainPage to kColourPage are ignored.
    if (page == p.curPage || page < kMainPage || page > kColourPage) {
        return;
    }
    const bool leavingAdvanced = p.curPage == kAdvancedPage;
    p.curPage = static_cast<std::uint8_t>(page);
    if (page == kColourPage) {
        actions_.startLedPreview();
    }
    // Leaving the advanced page removes its macro controls and returns, even when the target is
    // the colour page, whose preview was already started above.
    if (leavingAdvanced) {
        actions_.destroyMacroControls();
        actions_.scheduleRepaint();
        return;
    }
    // Entering the advanced page paints once after the macro controls are created and again after
    // the macro list is filled.
    if (page == kAdvancedPage) {
        actions_.scheduleAdvancedRepaint();
        actions_.createMacroControls();
        actions_.paintNow();
        actions_.refillMacroList();
        actions_.paintNow();
        return;
    }
    actions_.scheduleRepaint();
}

void PointerDispatcher::openFunctionMenu(int entry) {
    PointerState& p = m_.pointer;
    const int slot = me::kButtonSlots.itemOf(entry);
    p.editedSlot = slot;
    const SkinEntry& e = layout_.mainLayout[static_cast<std::size_t>(entry)];
    const QPoint origin = actions_.windowTopLeft();
    // The popup opens at the entry's bottom-left, placed relative to the window's top-left.
    p.popupOrigin = QPoint(origin.x() + e.x, origin.y() + e.y + e.height);
    // The warning shows only when no other button slot holds kLeftClickCode. A showWarning result
    // of 2 cancels the menu, and functionMenuOpen stays false.
    bool warn = true;
    for (int j = 0; j < static_cast<int>(kButtonCount); ++j) {
        if (j != slot &&
            m_.settings.buttonFunction[static_cast<std::size_t>(j)] == kLeftClickCode) {
            warn = false;
        }
    }
    if (warn && actions_.showWarning() == 2) {
        return;
    }
    actions_.openFunctionMenu();
    p.functionMenuOpen = true;
}

} // namespace torvex::ui
