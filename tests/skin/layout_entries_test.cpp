// The entry names against the numbers the layout files use. The files are fixed by the skins
// users already have, so a name that moves by one would make the window hit-test, draw and label
// the wrong entry while every other test still agrees with the shifted header.
#include "ui/skin/layout_entries.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace torvex::ui {
namespace {
namespace me = main_entry;
namespace ce = colour_entry;
namespace ae = advanced_entry;
namespace we = warning_entry;

// One expectation: `range` is what the header defines, and `first` and `count` are the numbers the
// layout files use for it.
struct Named {
    const char* name;
    EntryRange range; // a single entry as a run of one
    int first;        // as the layout files number it
    int count;
};

// Wraps a single entry as a run of length one, so single entries and runs are compared the same
// way.
constexpr EntryRange one(int entry) {
    return {entry, 1};
}

// Every name of a layout file's [BUTTONPOS] section that is not made of other names, so that
// together they cover each file's entries exactly once.
struct File {
    // `count` is the header's kCount and `expectedCount` is the number of keys the skins' files
    // hold; `entries` are the file's basic names.
    const char* name;
    int count;
    int expectedCount;
    std::vector<Named> entries;
};

// Main holds 99 entries (0 to 98), colour 13, advanced 51 and warning 3. Within each file the runs
// follow each other without gaps; for example, kDpiSteps covers 60 to 79 and kUnusedB 97 to 98.
std::vector<File> files() {
    return {
        {"main",
         me::kCount,
         99,
         {
             {"kSave", one(me::kSave), 0, 1},
             {"kProfileTitle", one(me::kProfileTitle), 1, 1},
             {"kCancelHide", one(me::kCancelHide), 2, 1},
             {"kApply", one(me::kApply), 3, 1},
             {"kProfiles", me::kProfiles, 4, 5},
             {"kTabMain", one(me::kTabMain), 9, 1},
             {"kTabMacro", one(me::kTabMacro), 10, 1},
             {"kTabLight", one(me::kTabLight), 11, 1},
             {"kMinimise", one(me::kMinimise), 12, 1},
             {"kClose", one(me::kClose), 13, 1},
             {"kImportProfile", one(me::kImportProfile), 14, 1},
             {"kExportProfile", one(me::kExportProfile), 15, 1},
             {"kFactoryReset", one(me::kFactoryReset), 16, 1},
             {"kLanguageChinese", one(me::kLanguageChinese), 17, 1},
             {"kLanguageEnglish", one(me::kLanguageEnglish), 18, 1},
             {"kWebsite", one(me::kWebsite), 19, 1},
             {"kButtonsTitle", one(me::kButtonsTitle), 20, 1},
             {"kDpiTitle", one(me::kDpiTitle), 21, 1},
             {"kDpiActive", one(me::kDpiActive), 22, 1},
             {"kTip2", one(me::kTip2), 23, 1},
             {"kTip3", one(me::kTip3), 24, 1},
             {"kButtonSlots", me::kButtonSlots, 25, 7},
             {"kSlotNames", me::kSlotNames, 32, 7},
             {"kColumnButton", one(me::kColumnButton), 39, 1},
             {"kColumnFunction", one(me::kColumnFunction), 40, 1},
             {"kWheelOff", one(me::kWheelOff), 41, 1},
             {"kWheelOn", one(me::kWheelOn), 42, 1},
             {"kWheelTitle", one(me::kWheelTitle), 43, 1},
             {"kTipsTitle", one(me::kTipsTitle), 44, 1},
             {"kTip1", one(me::kTip1), 45, 1},
             {"kDpiEnable", me::kDpiEnable, 46, 4},
             {"kDpiLabels", me::kDpiLabels, 50, 4},
             {"kDpiSelect", me::kDpiSelect, 54, 4},
             {"kDpiScale", one(me::kDpiScale), 58, 1},
             {"kEmblem", one(me::kEmblem), 59, 1},
             {"kDpiSteps", me::kDpiSteps, 60, 20},
             {"kDpiCurrent", me::kDpiCurrent, 80, 4},
             {"kUnusedA", me::kUnusedA, 84, 6},
             {"kSlotLights", me::kSlotLights, 90, 7},
             {"kUnusedB", me::kUnusedB, 97, 2},
         }},
        {"colour",
         ce::kCount,
         13,
         {
             {"kModes", ce::kModes, 0, 4},
             {"kModeTitle", one(ce::kModeTitle), 4, 1},
             {"kPreviewTitle", one(ce::kPreviewTitle), 5, 1},
             {"kDpiTitle", one(ce::kDpiTitle), 6, 1},
             {"kApplyTip1", one(ce::kApplyTip1), 7, 1},
             {"kApplyTip2", one(ce::kApplyTip2), 8, 1},
             {"kDpiValue", one(ce::kDpiValue), 9, 1},
             {"kLevelColours", one(ce::kLevelColours), 10, 1},
             {"kPreview", one(ce::kPreview), 11, 1},
             {"kLevelLegend", one(ce::kLevelLegend), 12, 1},
         }},
        {"advanced",
         ae::kCount,
         51,
         {
             {"kMacroImport", one(ae::kMacroImport), 0, 1},
             {"kMacroExport", one(ae::kMacroExport), 1, 1},
             {"kMacroNew", one(ae::kMacroNew), 2, 1},
             {"kMacroDelete", one(ae::kMacroDelete), 3, 1},
             {"kRecord", one(ae::kRecord), 4, 1},
             {"kMacroSave", one(ae::kMacroSave), 5, 1},
             {"kRepeatMode", one(ae::kRepeatMode), 6, 1},
             {"kHoldMode", one(ae::kHoldMode), 7, 1},
             {"kPointerSpeeds", ae::kPointerSpeeds, 8, 10},
             {"kWheelSpeeds", ae::kWheelSpeeds, 18, 10},
             {"kPointerTitle", one(ae::kPointerTitle), 28, 1},
             {"kWheelTitle", one(ae::kWheelTitle), 29, 1},
             {"kFireBar", one(ae::kFireBar), 30, 1},
             {"kFirePlus", one(ae::kFirePlus), 31, 1},
             {"kFireMinus", one(ae::kFireMinus), 32, 1},
             {"kFireValue", one(ae::kFireValue), 33, 1},
             {"kFireTitle", one(ae::kFireTitle), 34, 1},
             {"kMacrosTitle", one(ae::kMacrosTitle), 35, 1},
             {"kEventsTitle", one(ae::kEventsTitle), 36, 1},
             {"kRepeatTimes", one(ae::kRepeatTimes), 37, 1},
             {"kPlaybackTitle", one(ae::kPlaybackTitle), 38, 1},
             {"kNameTitle", one(ae::kNameTitle), 39, 1},
             {"kSpeedTitle", one(ae::kSpeedTitle), 40, 1},
             {"kPointerSlow", one(ae::kPointerSlow), 41, 1},
             {"kPointerFast", one(ae::kPointerFast), 42, 1},
             {"kDownCount", one(ae::kDownCount), 43, 1},
             {"kUpCount", one(ae::kUpCount), 44, 1},
             {"kMacroLimit", one(ae::kMacroLimit), 45, 1},
             {"kEventsTip", one(ae::kEventsTip), 46, 1},
             {"kFireTip1", one(ae::kFireTip1), 47, 1},
             {"kFireTip2", one(ae::kFireTip2), 48, 1},
             {"kWheelFew", one(ae::kWheelFew), 49, 1},
             {"kWheelMany", one(ae::kWheelMany), 50, 1},
         }},
        {"warning",
         we::kCount,
         3,
         {
             {"kGoOn", one(we::kGoOn), 0, 1},
             {"kCancel", one(we::kCancel), 1, 1},
             {"kMessage", one(we::kMessage), 2, 1},
         }},
    };
}

// Each entry number is tallied over all names of a file. A gap leaves a 0 and an overlap gives 2,
// and either fails at the end.
TEST(LayoutEntries, EveryNameHasItsNumberAndEachFileIsCoveredOnce) {
    for (const File& file : files()) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(file.count, file.expectedCount);
        std::vector<int> named(static_cast<std::size_t>(file.count), 0);
        for (const Named& n : file.entries) {
            EXPECT_EQ(n.range.first, n.first) << n.name;
            EXPECT_EQ(n.range.count, n.count) << n.name;
            // `last()` is inclusive, so a run of one visits exactly its first entry.
            for (int e = n.range.first; e <= n.range.last(); ++e) {
                // ASSERT stops the test before an out-of-range number could index `named`.
                ASSERT_TRUE(e >= 0 && e < file.count) << n.name << " reaches " << e;
                ++named[static_cast<std::size_t>(e)];
            }
        }
        for (std::size_t e = 0; e < named.size(); ++e) {
            EXPECT_EQ(named[e], 1) << "entry " << e;
        }
    }

    // Runs made of other names, the child controls' keys of their own sections, and the
    // numbering of captions across the pages.
    const Named composite[] = {
        {"main kShared", me::kShared, 0, 20},
        {"main kMainPageTargets", me::kMainPageTargets, 0, 80},
        {"main kMainPageCaptions", me::kMainPageCaptions, 0, 54},
        {"colour kPointerTargets", ce::kPointerTargets, 0, 5},
        {"advanced kMacroCommands", ae::kMacroCommands, 0, 7},
        {"advanced kPointerTargets", ae::kPointerTargets, 0, 38},
        {"[EDIT] kRepeatEdit", one(ae::kRepeatEdit), 3, 1},
        {"[EDIT] kMacroNameEdit", one(ae::kMacroNameEdit), 4, 1},
        {"[MACRODISPLAY] kMacroList", one(ae::kMacroList), 1, 1},
        {"[MACRODISPLAY] kEventList", one(ae::kEventList), 2, 1},
        {"kPageCaptionBase", one(kPageCaptionBase), 20, 1},
        {"kDpiStepsPerLevel", one(me::kDpiStepsPerLevel), 5, 1},
    };
    // These runs overlap the basic names, e.g. kShared is 0 to 19, so only their first number and
    // count are checked, not a tally.
    for (const Named& n : composite) {
        EXPECT_EQ(n.range.first, n.first) << n.name;
        EXPECT_EQ(n.range.count, n.count) << n.name;
    }
}

TEST(LayoutEntries, HelpersAgreeWithTheirRuns) {
    // The DPI notches go level by level; each helper inverts the other.
    int item = 0;
    // kDpiEnable's four entries are the levels; each has kDpiStepsPerLevel notches, and they run
    // through kDpiSteps in order.
    for (int level = 0; level < me::kDpiEnable.count; ++level) {
        for (int step = 0; step < me::kDpiStepsPerLevel; ++step, ++item) {
            // dpiStep must match the running index into kDpiSteps, and dpiLevelOfStep and
            // dpiStepOfStep must give the level and notch back.
            const int entry = me::dpiStep(level, step);
            EXPECT_EQ(entry, me::kDpiSteps.at(item)) << level << "/" << step;
            EXPECT_EQ(me::dpiLevelOfStep(entry), level) << entry;
            EXPECT_EQ(me::dpiStepOfStep(entry), step) << entry;
        }
    }
    EXPECT_EQ(item, me::kDpiSteps.count) << "every notch belongs to a level";
    // With 5 notches per level from 60: level 1, notch 0 is 60+5 = 65, and level 3, notch 4 is
    // 60+15+4 = 79.
    EXPECT_EQ(me::dpiStep(1, 0), 65);
    EXPECT_EQ(me::dpiStep(3, 4), 79);

    // One light and one name per button slot.
    for (int slot = 0; slot < me::kButtonSlots.count; ++slot) {
        // Each slot's light sits at the same offset in kSlotLights as the slot does in
        // kButtonSlots.
        EXPECT_EQ(me::slotLight(me::kButtonSlots.at(slot)), me::kSlotLights.at(slot)) << slot;
    }
    // Entry 27 is slot 2 (25+2), so its light is 90+2 = 92.
    EXPECT_EQ(me::slotLight(27), 92);
    EXPECT_EQ(me::kSlotNames.size(), me::kButtonSlots.size());

    // The run itself, at its ends and one past them.
    const EntryRange r = me::kDpiSelect;
    // `contains` rejects one before the first entry and one after the last.
    EXPECT_FALSE(r.contains(r.first - 1));
    EXPECT_TRUE(r.contains(r.first));
    EXPECT_TRUE(r.contains(r.last()));
    EXPECT_FALSE(r.contains(r.last() + 1));
    // kDpiSelect runs from 54 for 4 entries, so its last entry is 57.
    EXPECT_EQ(r.last(), 57);
    for (int i = 0; i < r.count; ++i) {
        // `itemOf` inverts `at` for every offset of the run.
        EXPECT_EQ(r.itemOf(r.at(i)), i);
    }
}

} // namespace
} // namespace torvex::ui
