// Hit tests, hover tracking and every press and release rule of the three pages, with a window
// that records what it is asked to do.
#include "test_skin.h"
#include "ui/skin/dpi_colour.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/pointer_dispatch.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace torvex::ui {
namespace {
using test_support::advRect;
using test_support::colorRect;
using test_support::mainRect;
namespace me = main_entry;
namespace ce = colour_entry;
namespace ae = advanced_entry;

// Stands in for the main window: each action hook appends a name to `calls` instead of acting, so
// a test compares the exact order of requests. `showWarning` returns `warningAnswer`, and
// `loadProfile` records `model->curConfig`, so `model` must point at the fixture's model before
// any profile entry is released.
class RecordingWindow final : public WindowActions {
public:
    std::vector<std::string> calls;
    // The answer `showWarning` gives. In these tests 1 lets the function menu open and 2 opens
    // nothing.
    int warningAnswer = 1;
    UiModel* model = nullptr;

    void note(std::string what) { calls.push_back(std::move(what)); }
    void scheduleRepaint() override { note("repaint"); }
    void scheduleAdvancedRepaint() override { note("repaintAdvanced"); }
    void scheduleHoverRepaint(const QRegion&) override { note("repaintHover"); }
    void paintNow() override { note("paintNow"); }
    void moveWindow(QPoint) override { note("move"); }
    void minimise() override { note("minimise"); }
    void hideToTray() override { note("hide"); }
    // A fixed window corner, so a popup origin can be checked by plain arithmetic: the slot
    // rectangle offset by (1000, 500).
    QPoint windowTopLeft() const override { return {1000, 500}; }
    void saveProfile() override { note("saveProfile"); }
    void saveDpiAndHide() override { note("saveDpiAndHide"); }
    void downloadSettings() override { note("download"); }
    // The dispatcher sets `curConfig` before calling this, so the note shows which profile was
    // chosen. For example, profile entry 0 gives "loadProfile 1".
    void loadProfile() override { note("loadProfile " + std::to_string(model->curConfig)); }
    void importConfiguration() override { note("importConfig"); }
    void exportConfiguration() override { note("exportConfig"); }
    void restoreDefaults() override { note("restoreDefaults"); }
    void switchLanguage(int language) override { note("language " + std::to_string(language)); }
    void openWebSite() override { note("web"); }
    int showWarning() override {
        note("warning");
        return warningAnswer;
    }
    void openFunctionMenu() override { note("openMenu"); }
    void closeFunctionMenu() override { note("closeMenu"); }
    void createMacroControls() override { note("createControls"); }
    void destroyMacroControls() override { note("destroyControls"); }
    void refillMacroList() override { note("refill"); }
    void macroCommand(MacroCommand c) override { note("macro " + std::to_string(int(c))); }
    void startLedPreview() override { note("startPreview"); }

    // The calls other than repaints.
    std::vector<std::string> actions() const {
        // Drops the four repaint names, so an expected list holds only the meaningful actions,
        // however many repaints a step asks for.
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c != "repaint" && c != "paintNow" && c != "repaintAdvanced" &&
                c != "repaintHover") {
                out.push_back(c);
            }
        }
        return out;
    }
};

using Calls = std::vector<std::string>;

// Loads the three page layouts of the test skin into one `SkinLayout`, and each load must succeed.
// `dispatcher` is declared last because it keeps references to `model`, `layout` and `window`,
// which must be built before it.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        LayoutReporter none;
        for (auto load : {loadMainLayout, loadColorLayout, loadAdvancedLayout}) {
            ASSERT_TRUE(load(skin.dir(), 1, layout, none));
        }
        window.model = &model;
        model.curConfig = 1;
        // Slots 0 and 5 both hold 1, the left click, so pressing any one slot never brings up the
        // warning unless a test changes this.
        model.settings.buttonFunction = {1, 2, 3, 4, 5, 1, 0};
        // All four DPI slots are enabled, so any level button works until a test disables one.
        model.settings.dpiSetEnabled = {1, 1, 1, 1};
    }
    static QPoint inside(const QRect& r) { return r.topLeft() + QPoint(2, 2); }
    // Moves first, as a real pointer would, so the hover indexes name the entry under the point
    // before the press and the release read them.
    void click(QPoint p) {
        dispatcher.move(p);
        dispatcher.press(p);
        dispatcher.release(p);
    }
    // Leaves the button down. The next `pressAt` presses again without a release, which the press
    // tables rely on to walk many entries quickly.
    void pressAt(QPoint p) {
        dispatcher.move(p);
        dispatcher.press(p);
    }
    // Two pixels in from the bottom-right corner of the skin. The tests expect no entry there, so
    // a press at this point starts a window move.
    QPoint background() const { return {test_support::kWidth - 2, test_support::kHeight - 2}; }

    test_support::TestSkin skin;
    SkinLayout layout;
    UiModel model;
    RecordingWindow window;
    PointerDispatcher dispatcher{model, layout, window};
};

TEST(HitTest, EdgesOverlapsAndLastIndex) {
    // Entry 0 covers x 10..29 and y 10..19, entry 1 overlaps it at x 25..29, entry 2 is empty, and
    // entry 3 is the whole 100 x 100 square. The third argument of `hitTest` is the last index
    // tested, inclusive.
    std::array<SkinEntry, 4> table{SkinEntry{10, 10, 20, 10, {}}, SkinEntry{25, 10, 20, 10, {}},
                                   SkinEntry{}, SkinEntry{0, 0, 100, 100, {}}};
    EXPECT_EQ(hitTest({10, 10}, table, 3), 0);
    EXPECT_EQ(hitTest({29, 19}, table, 3), 0);
    EXPECT_EQ(hitTest({30, 10}, table, 1), 1) << "x + width is outside entry 0";
    EXPECT_EQ(hitTest({26, 12}, table, 3), 0) << "overlap: the lower index wins";
    EXPECT_EQ(hitTest({20, 20}, table, 3), 3) << "y + height is outside entry 0";
    EXPECT_EQ(hitTest({20, 20}, table, 2), kNoEntry)
        << "entries past the last index are not tested";
    // (0, 0) lies only in entry 3, which a last index of 2 leaves out. Entry 2 has zero size and
    // so contains no point.
    EXPECT_EQ(hitTest({0, 0}, table, 2), kNoEntry) << "an empty entry is never hit";
    // A last index of 99 is cut to the table's four entries, so the point (50, 50) still reaches
    // entry 3.
    EXPECT_EQ(hitTest({50, 50}, table, 99), 3) << "a last index past the table is cut";
}

TEST_F(Dispatch, HoverTracksThreeIndexesWithPageLimitsAndRepaintsOnChange) {
    // Each move recomputes the three hot indexes: main, advanced and colour. Any change asks for a
    // hover repaint followed by an immediate paint.
    const int slot = me::kButtonSlots.at(0);
    dispatcher.move(inside(mainRect(slot)));
    EXPECT_EQ(model.pointer.hotMain, slot);
    EXPECT_EQ(window.calls, (Calls{"repaintHover", "paintNow"}));
    window.calls.clear();
    dispatcher.move(inside(mainRect(slot)) + QPoint(1, 1));
    EXPECT_TRUE(window.calls.empty()) << "no change, no repaint";

    model.pointer.curPage = kAdvancedPage;
    // On the advanced page a button slot is not among the main entries tested, so the same point
    // gives no hot main entry.
    dispatcher.move(inside(mainRect(slot)));
    EXPECT_EQ(model.pointer.hotMain, kNoEntry) << "only the shared main entries on other pages";
    dispatcher.move(inside(advRect(ae::kRepeatTimes)));
    EXPECT_EQ(model.pointer.hotAdv, ae::kRepeatTimes);
    EXPECT_EQ(model.pointer.hotColor, kNoEntry);
    window.calls.clear();
    dispatcher.move(inside(advRect(ae::kPlaybackTitle)));
    EXPECT_EQ(model.pointer.hotAdv, kNoEntry) << "advanced entries stop at the repeat count";
    EXPECT_EQ(window.calls, (Calls{"repaintHover", "paintNow"}));
    dispatcher.move(inside(colorRect(ce::kModeTitle)));
    EXPECT_EQ(model.pointer.hotColor, ce::kModeTitle);
    dispatcher.move(inside(colorRect(ce::kPreviewTitle)));
    EXPECT_EQ(model.pointer.hotColor, kNoEntry);

    // A move that changes two indexes at once paints one frame.
    model.pointer.curPage = kColourPage;
    // Makes a colour entry hot first. The move to the main tab then sets `hotMain` and clears
    // `hotColor` in a single step.
    dispatcher.move(inside(colorRect(ce::kModeTitle)));
    window.calls.clear();
    dispatcher.move(inside(mainRect(me::kTabMain)));
    EXPECT_EQ(model.pointer.hotMain, me::kTabMain);
    EXPECT_EQ(model.pointer.hotColor, kNoEntry);
    EXPECT_EQ(window.calls, (Calls{"repaintHover", "paintNow"}));
}

TEST_F(Dispatch, MainPagePressTable) {
    // Each case presses inside an entry and compares the actions. An entry that is hit keeps
    // `mouseDown` set until the release clears it.
    struct Case {
        int entry;
        Calls actions;
    } cases[] = {
        {me::kSave, {"saveProfile"}},
        {me::kImportProfile, {"importConfig"}},
        {me::kExportProfile, {"exportConfig"}},
        {me::kTabMain, {}},
        {me::kProfileTitle, {}},
        {me::kButtonsTitle, {}},
        {me::kDpiCurrent.at(0), {"move"}}, // current-level marks are not hit-tested: background
    };
    for (const Case& k : cases) {
        window.calls.clear();
        pressAt(inside(mainRect(k.entry)));
        EXPECT_EQ(window.actions(), k.actions) << k.entry;
        // The current-level marks act as background. Their press moves the window and never sets
        // `mouseDown`, so they are excused from the check.
        EXPECT_TRUE(model.pointer.mouseDown || me::kDpiCurrent.contains(k.entry)) << k.entry;
        dispatcher.release(inside(mainRect(k.entry)));
        EXPECT_FALSE(model.pointer.mouseDown);
    }
    window.calls.clear();
    pressAt(background());
    EXPECT_EQ(window.actions(), Calls{"move"});
    EXPECT_FALSE(model.pointer.mouseDown);

    // These presses change the settings directly and ask the window for nothing.
    pressAt(inside(mainRect(me::kWheelOff)));
    EXPECT_EQ(model.settings.wheelStatus, 0);
    pressAt(inside(mainRect(me::kWheelOn)));
    EXPECT_EQ(model.settings.wheelStatus, 1);
    pressAt(inside(mainRect(me::kDpiSelect.at(2))));
    EXPECT_EQ(model.settings.dpiLevel, 2);
    // `dpiStep(2, 3)` names notch 3 of slot 2's knob, and pressing it stores 3 as that slot's
    // setting.
    pressAt(inside(mainRect(me::dpiStep(2, 3))));
    EXPECT_EQ(model.settings.dpiSet(2), 3);
    // Slot 2 is the current level. Disabling it moves the level on to slot 3, the next enabled
    // slot.
    pressAt(inside(mainRect(me::kDpiEnable.at(2))));
    EXPECT_EQ(model.settings.dpiSetEnabled[2], 0);
    EXPECT_EQ(model.settings.dpiLevel, 3) << "the level moves on from a disabled slot";
}

TEST_F(Dispatch, FunctionMenuOpensBelowTheSlotAfterTheLeftClickWarning) {
    // Slot 3 while slot 0 holds 1: no warning.
    const QRect slot3 = mainRect(me::kButtonSlots.at(3));
    pressAt(inside(slot3));
    EXPECT_EQ(window.actions(), Calls{"openMenu"});
    EXPECT_EQ(model.pointer.editedSlot, 3);
    // Origin = window corner + slot bottom-left, one pixel down. QRect::bottom() is y + height -
    // 1, so the +1 lands on the first line under the slot. A slot at (x, y, w, h) gives (1000 + x,
    // 500 + y + h).
    EXPECT_EQ(model.pointer.popupOrigin, QPoint(1000 + slot3.x(), 500 + slot3.bottom() + 1));
    EXPECT_TRUE(model.pointer.functionMenuOpen);

    // Any press on the main page first closes the open menu.
    window.calls.clear();
    pressAt(background());
    // The close request comes before the press's own action.
    EXPECT_EQ(window.actions(), (Calls{"closeMenu", "move"}));
    EXPECT_FALSE(model.pointer.functionMenuOpen);

    // Slot 3 the only one with 1: the warning first; answer 2 opens nothing.
    model.settings.buttonFunction = {2, 2, 2, 1, 2, 2, 2};
    window.calls.clear();
    window.warningAnswer = 2;
    pressAt(inside(slot3));
    EXPECT_EQ(window.actions(), Calls{"warning"});
    EXPECT_FALSE(model.pointer.functionMenuOpen);
    window.calls.clear();
    window.warningAnswer = 1;
    pressAt(inside(slot3));
    EXPECT_EQ(window.actions(), (Calls{"warning", "openMenu"}));
    // No slot holds 1 at all: every slot warns.
    model.settings.buttonFunction = {2, 2, 2, 2, 2, 2, 2};
    window.calls.clear();
    pressAt(inside(mainRect(me::kButtonSlots.at(0))));
    EXPECT_EQ(window.actions(), (Calls{"closeMenu", "warning", "openMenu"}));
}

TEST_F(Dispatch, ReleaseTableOnEveryPage) {
    // Checks the release actions of the shared main entries on all three pages. Each press lands
    // on the profile title, which does nothing, so only the release over the target entry can act.
    struct Case {
        int entry;
        Calls actions;
    } cases[] = {
        {me::kCancelHide, {"saveDpiAndHide"}},
        {me::kApply, {"download"}},
        {me::kProfiles.at(0), {"loadProfile 1"}},
        {me::kProfiles.at(4), {"loadProfile 5"}},
        {me::kMinimise, {"minimise"}},
        {me::kClose, {"hide"}},
        {me::kFactoryReset, {"restoreDefaults"}},
        {me::kLanguageChinese, {"language 0"}},
        {me::kLanguageEnglish, {"language 1"}},
        {me::kWebsite, {"web"}},
        {me::kSave, {"saveProfile"}},
        {me::kProfileTitle, {}},
    };
    for (std::uint8_t page : {kMainPage, kAdvancedPage, kColourPage}) {
        for (const Case& k : cases) {
            model.pointer.curPage = page;
            // Press somewhere without an action, release over the entry.
            dispatcher.move(inside(mainRect(me::kProfileTitle)));
            dispatcher.press(inside(mainRect(me::kProfileTitle)));
            dispatcher.move(inside(mainRect(k.entry)));
            window.calls.clear();
            dispatcher.release(inside(mainRect(k.entry)));
            Calls expected = k.actions;
            if (k.entry == me::kSave) {
                expected.clear(); // saving is a press action of the main page only
            }
            EXPECT_EQ(window.actions(), expected) << int(page) << " entry " << k.entry;
            if (k.entry == me::kCancelHide || k.entry == me::kMinimise || k.entry == me::kClose) {
                // Minimise, close and cancel-hide leave no main entry hot, so no stale highlight
                // remains when the window comes back.
                EXPECT_EQ(model.pointer.hotMain, kNoEntry);
            }
        }
    }
    // The last profile released is entry 4 on the colour page, which sets `curConfig` to 5.
    EXPECT_EQ(model.curConfig, 5);
}

TEST_F(Dispatch, PageSwitchingCreatesAndDestroysTheMacroControlsAndStartsThePreview) {
    // Hovers the tab before clearing the calls, so the hover repaints are not counted. The full
    // list then shows the order of steps on entering the advanced page: its controls are created
    // before the first immediate paint, and the list is refilled before the second.
    dispatcher.move(inside(mainRect(me::kTabMacro)));
    window.calls.clear();
    dispatcher.press(inside(mainRect(me::kTabMacro)));
    EXPECT_EQ(model.pointer.curPage, kAdvancedPage);
    EXPECT_EQ(window.calls, (Calls{"repaint", "repaintAdvanced", "createControls", "paintNow",
                                   "refill", "paintNow"}));
    window.calls.clear();
    pressAt(inside(mainRect(me::kTabMacro)));
    EXPECT_EQ(window.actions(), Calls{}) << "the tab of the page shown does nothing";
    // Leaving the advanced page for the colour page starts the LED preview before the macro
    // controls are destroyed.
    pressAt(inside(mainRect(me::kTabLight)));
    EXPECT_EQ(model.pointer.curPage, kColourPage);
    EXPECT_EQ(window.actions(), (Calls{"startPreview", "destroyControls"}));
    window.calls.clear();
    pressAt(inside(mainRect(me::kTabMacro)));
    EXPECT_EQ(model.pointer.curPage, kAdvancedPage);
    EXPECT_EQ(window.actions(), (Calls{"createControls", "refill"}));
    window.calls.clear();
    pressAt(inside(mainRect(me::kTabMain)));
    EXPECT_EQ(model.pointer.curPage, kMainPage);
    EXPECT_EQ(window.actions(), Calls{"destroyControls"});
    // Going from the colour page to the main page asks for nothing, because the colour page has no
    // controls to destroy.
    pressAt(inside(mainRect(me::kTabLight)));
    window.calls.clear();
    pressAt(inside(mainRect(me::kTabMain)));
    EXPECT_EQ(model.pointer.curPage, kMainPage);
    EXPECT_EQ(window.actions(), Calls{});
}

TEST_F(Dispatch, AdvancedPagePressTable) {
    model.pointer.curPage = kAdvancedPage;
    // Each macro command entry passes its own index as the `MacroCommand` value.
    for (int item = 0; item < ae::kMacroCommands.count; ++item) {
        window.calls.clear();
        pressAt(inside(advRect(ae::kMacroCommands.at(item))));
        EXPECT_EQ(window.actions(), Calls{"macro " + std::to_string(item)});
    }
    // Hold mode toggles between 0 and 1 on each press.
    pressAt(inside(advRect(ae::kHoldMode)));
    EXPECT_EQ(model.settings.macroMode, 1);
    pressAt(inside(advRect(ae::kHoldMode)));
    EXPECT_EQ(model.settings.macroMode, 0);
    pressAt(inside(advRect(ae::kPointerSpeeds.at(4))));
    EXPECT_EQ(model.settings.pointerSpeed, 4);
    pressAt(inside(advRect(ae::kWheelSpeeds.at(9))));
    EXPECT_EQ(model.settings.wheelSpeed, 9);

    // The fire time is the pressed pixel's offset from the bar's left edge. x + 150 gives 150, and
    // right(), which is x + width - 1, gives 299.
    const QRect bar = advRect(ae::kFireBar);
    pressAt(bar.topLeft());
    EXPECT_EQ(model.settings.fireTime, 0);
    pressAt({bar.right(), bar.y()});
    EXPECT_EQ(model.settings.fireTime, 299) << "no press inside the bar gives 300";
    pressAt({bar.x() + 150, bar.y()});
    EXPECT_EQ(model.settings.fireTime, 150);
    model.settings.fireTime = 300;
    // Plus and minus stay within 0..300: plus at 300 and minus at 0 change nothing.
    pressAt(inside(advRect(ae::kFirePlus)));
    EXPECT_EQ(model.settings.fireTime, 300);
    model.settings.fireTime = 0;
    pressAt(inside(advRect(ae::kFireMinus)));
    EXPECT_EQ(model.settings.fireTime, 0);
    pressAt(inside(advRect(ae::kFirePlus)));
    EXPECT_EQ(model.settings.fireTime, 1);

    window.calls.clear();
    // These entries are hit, so they start no window move, but they have no press action.
    for (int k : {ae::kPointerTitle, ae::kWheelTitle, ae::kFireTitle, ae::kRepeatTimes}) {
        pressAt(inside(advRect(k)));
    }
    EXPECT_EQ(window.actions(), Calls{});
    // The background moves the window only when no main or advanced entry is hot.
    pressAt(inside(advRect(ae::kPlaybackTitle)));
    EXPECT_EQ(window.actions(), Calls{"move"});
    window.calls.clear();
    // Apply acts only on release, so its press asks for nothing.
    pressAt(inside(mainRect(me::kApply)));
    EXPECT_EQ(window.actions(), Calls{});
    // The button slots are not hit-tested here: no function menu.
    pressAt(inside(mainRect(me::kButtonSlots.at(0))));
    EXPECT_EQ(window.actions(), Calls{"move"});
}

TEST_F(Dispatch, ColourPagePressTable) {
    // Each mode entry stores its own index as `ledStatus`, in whatever order the modes are
    // pressed.
    model.pointer.curPage = kColourPage;
    for (std::uint8_t mode : {3, 0, 2, 1}) {
        pressAt(inside(colorRect(ce::kModes.at(mode))));
        EXPECT_EQ(model.settings.ledStatus, mode);
    }
    window.calls.clear();
    pressAt(inside(colorRect(ce::kModeTitle)));
    EXPECT_EQ(window.actions(), Calls{});
    // The mode title is hit: it holds the button down without an action, while the preview title,
    // past the colour limit, moves the window.
    EXPECT_TRUE(model.pointer.mouseDown);
    pressAt(inside(colorRect(ce::kPreviewTitle)));
    EXPECT_EQ(window.actions(), Calls{"move"});
}

// Checks `toggleDpiSlot`, which flips a slot's enable flag. Disabling the current slot moves the
// level to the next enabled slot, wrapping from 3 to 0. The only enabled slot cannot be disabled.
// A level outside 0..3 is never moved.
TEST(DpiRules, EnableSwitchesLevelButtonsAndNotches) {
    struct Case {
        std::array<std::uint8_t, 4> enabled;
        int level;
        int slot;
        std::array<std::uint8_t, 4> enabledAfter;
        int levelAfter;
    } cases[] = {
        {{0, 1, 0, 0}, 1, 1, {0, 1, 0, 0}, 1}, // the only enabled slot stays enabled and current
        {{1, 1, 0, 1}, 1, 1, {1, 0, 0, 1}, 3}, // 2 is skipped
        {{1, 1, 1, 1}, 3, 3, {1, 1, 1, 0}, 0}, // 3 is followed by 0
        {{1, 1, 0, 1}, 0, 3, {1, 1, 0, 0}, 0}, // not current: nothing else changes
        {{1, 0, 0, 0}, 0, 2, {1, 0, 1, 0}, 0}, // enabling
        {{1, 1, 0, 0}, 7, 1, {1, 0, 0, 0}, 7}, // a level from a file outside 0..3 is left alone
    };
    for (const Case& k : cases) {
        MouseSettings s;
        s.dpiSetEnabled = k.enabled;
        s.dpiLevel = k.level;
        toggleDpiSlot(s, k.slot);
        EXPECT_EQ(s.dpiSetEnabled, k.enabledAfter) << "slot " << k.slot;
        EXPECT_EQ(s.dpiLevel, k.levelAfter) << "slot " << k.slot;
    }
    MouseSettings s;
    s.dpiSetEnabled = {1, 0, 1, 1};
    // `chooseDpiLevel` ignores a disabled slot's level button, while `chooseDpiNotch` sets the
    // knob of any slot.
    chooseDpiLevel(s, 1);
    EXPECT_EQ(s.dpiLevel, 0) << "a disabled slot's level button does nothing";
    chooseDpiLevel(s, 3);
    EXPECT_EQ(s.dpiLevel, 3);
    chooseDpiNotch(s, me::dpiStep(0, 4));
    EXPECT_EQ(s.dpiSet(0), 4);
    chooseDpiNotch(s, me::dpiStep(1, 1));
    EXPECT_EQ(s.dpiSet(1), 1) << "a disabled slot's knob still moves";
}

} // namespace
} // namespace torvex::ui
