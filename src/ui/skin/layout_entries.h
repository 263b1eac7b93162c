// Every entry of the four layout files (main, colour, advanced, warning) by name. The window, the
// pointer dispatch, the page composer, the popups and the skin generator all use these names; an
// entry's number is written here and nowhere else. Plain constants, no Qt, so the skin generator
// shares them.
#pragma once

#include <cstddef>

namespace torvex::ui {

// A run of consecutive entries of one layout file, such as the seven button slots.
struct EntryRange {
    int first = 0;
    int count = 0;

    constexpr int last() const { return first + count - 1; }
    constexpr bool contains(int entry) const { return entry >= first && entry <= last(); }
    // The entry of item `item` of the run (0 is the first).
    constexpr int at(int item) const { return first + item; }
    // The item of an entry of the run; the entry must lie in it.
    constexpr int itemOf(int entry) const { return entry - first; }
    constexpr std::size_t size() const { return static_cast<std::size_t>(count); }
};

// The main layout file: the entries shared by the three pages, then the main page's own.
namespace main_entry {
inline constexpr int kCount = 99;

// Shared by every page: footer, title bar, page tabs and profiles.
inline constexpr int kSave = 0;
inline constexpr int kProfileTitle = 1;
inline constexpr int kCancelHide = 2;
inline constexpr int kApply = 3;
inline constexpr EntryRange kProfiles{4, 5}; // profiles 1..5
inline constexpr int kTabMain = 9;
inline constexpr int kTabMacro = 10;
inline constexpr int kTabLight = 11;
inline constexpr int kMinimise = 12;
inline constexpr int kClose = 13;
inline constexpr int kImportProfile = 14;
inline constexpr int kExportProfile = 15;
inline constexpr int kFactoryReset = 16;
inline constexpr int kLanguageChinese = 17;
inline constexpr int kLanguageEnglish = 18;
inline constexpr int kWebsite = 19;
inline constexpr EntryRange kShared{0, 20};

// The main page.
inline constexpr int kButtonsTitle = 20;
inline constexpr int kDpiTitle = 21;
inline constexpr int kDpiActive = 22;
inline constexpr int kTip2 = 23;
inline constexpr int kTip3 = 24;
inline constexpr EntryRange kButtonSlots{25, 7}; // the function of button 0..6
inline constexpr EntryRange kSlotNames{32, 7};
inline constexpr int kColumnButton = 39;
inline constexpr int kColumnFunction = 40;
inline constexpr int kWheelOff = 41;
inline constexpr int kWheelOn = 42;
inline constexpr int kWheelTitle = 43;
inline constexpr int kTipsTitle = 44;
inline constexpr int kTip1 = 45;
inline constexpr EntryRange kDpiEnable{46, 4}; // one switch per DPI level
inline constexpr EntryRange kDpiLabels{50, 4};
inline constexpr EntryRange kDpiSelect{54, 4}; // makes a level the current one
inline constexpr int kDpiScale = 58;
inline constexpr int kEmblem = 59;
inline constexpr int kDpiStepsPerLevel = 5;
inline constexpr EntryRange kDpiSteps{60, 4 * kDpiStepsPerLevel}; // level by level, 5 steps each
inline constexpr EntryRange kDpiCurrent{80, 4};                   // marks the current level
inline constexpr EntryRange kUnusedA{84, 6};
inline constexpr EntryRange kSlotLights{90, 7}; // button k on the mouse drawing
inline constexpr EntryRange kUnusedB{97, 2};

// The entries the pointer reaches on the main page; on the other pages only the shared ones.
inline constexpr EntryRange kMainPageTargets{0, kDpiSteps.last() + 1};
// The entries whose caption the main page draws: everything up to the DPI labels.
inline constexpr EntryRange kMainPageCaptions{0, kDpiLabels.last() + 1};

// The notch of DPI level `level` at step `step` (0..4).
constexpr int dpiStep(int level, int step) {
    return kDpiSteps.first + kDpiStepsPerLevel * level + step;
}
constexpr int dpiLevelOfStep(int entry) {
    return kDpiSteps.itemOf(entry) / kDpiStepsPerLevel;
}
constexpr int dpiStepOfStep(int entry) {
    return kDpiSteps.itemOf(entry) % kDpiStepsPerLevel;
}
// The light on the mouse drawing of the button a slot entry assigns.
constexpr int slotLight(int slotEntry) {
    return kSlotLights.at(kButtonSlots.itemOf(slotEntry));
}
static_assert(kSlotLights.last() < kUnusedB.first && kUnusedB.last() == kCount - 1);
static_assert(kDpiCurrent.last() + 1 == kUnusedA.first && kUnusedA.last() + 1 == kSlotLights.first);
} // namespace main_entry

// The colour page's layout file.
namespace colour_entry {
inline constexpr int kCount = 13;
inline constexpr EntryRange kModes{0, 4}; // slow cycle, fast cycle, DPI colour, off
inline constexpr int kModeTitle = 4;
inline constexpr int kPreviewTitle = 5;
inline constexpr int kDpiTitle = 6;
inline constexpr int kApplyTip1 = 7;
inline constexpr int kApplyTip2 = 8;
inline constexpr int kDpiValue = 9;
inline constexpr int kLevelColours = 10;
inline constexpr int kPreview = 11;
inline constexpr int kLevelLegend = 12;
// The modes and the title above them react to the pointer.
inline constexpr EntryRange kPointerTargets{0, kModeTitle + 1};
} // namespace colour_entry

// The advanced (macro) page's layout file.
namespace advanced_entry {
inline constexpr int kCount = 51;
inline constexpr int kMacroImport = 0;
inline constexpr int kMacroExport = 1;
inline constexpr int kMacroNew = 2;
inline constexpr int kMacroDelete = 3;
inline constexpr int kRecord = 4;
inline constexpr int kMacroSave = 5;
inline constexpr int kRepeatMode = 6;
inline constexpr EntryRange kMacroCommands{kMacroImport, 7}; // import .. repeat mode
inline constexpr int kHoldMode = 7;
inline constexpr EntryRange kPointerSpeeds{8, 10}; // speed 0..9
inline constexpr EntryRange kWheelSpeeds{18, 10};  // lines 0..9
inline constexpr int kPointerTitle = 28;
inline constexpr int kWheelTitle = 29;
inline constexpr int kFireBar = 30;
inline constexpr int kFirePlus = 31;
inline constexpr int kFireMinus = 32;
inline constexpr int kFireValue = 33;
inline constexpr int kFireTitle = 34;
inline constexpr int kMacrosTitle = 35;
inline constexpr int kEventsTitle = 36;
inline constexpr int kRepeatTimes = 37;
inline constexpr int kPlaybackTitle = 38;
inline constexpr int kNameTitle = 39;
inline constexpr int kSpeedTitle = 40;
inline constexpr int kPointerSlow = 41;
inline constexpr int kPointerFast = 42;
inline constexpr int kDownCount = 43;
inline constexpr int kUpCount = 44;
inline constexpr int kMacroLimit = 45;
inline constexpr int kEventsTip = 46;
inline constexpr int kFireTip1 = 47;
inline constexpr int kFireTip2 = 48;
inline constexpr int kWheelFew = 49;
inline constexpr int kWheelMany = 50;
// The child controls' rectangles, in two further sections of the same file.
inline constexpr int kRepeatEdit = 3;    // [EDIT]
inline constexpr int kMacroNameEdit = 4; // [EDIT]
inline constexpr int kMacroList = 1;     // [MACRODISPLAY]
inline constexpr int kEventList = 2;     // [MACRODISPLAY]
// The entries the pointer reaches: everything up to the repeat count's label.
inline constexpr EntryRange kPointerTargets{0, kRepeatTimes + 1};
static_assert(kWheelSpeeds.last() + 1 == kPointerTitle && kWheelMany == kCount - 1);
} // namespace advanced_entry

// The warning window's layout file.
namespace warning_entry {
inline constexpr int kCount = 3;
inline constexpr int kGoOn = 0;
inline constexpr int kCancel = 1;
inline constexpr int kMessage = 2;
} // namespace warning_entry

// Captions are numbered across the pages: the shared entries first, then the entries of the
// page shown (colour or advanced) from this number on.
inline constexpr int kPageCaptionBase = main_entry::kShared.count;

} // namespace torvex::ui
