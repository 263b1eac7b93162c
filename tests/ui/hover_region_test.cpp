// A hover repaints only what it changes: the region the pointer dispatch asks for, composed over
// the frame before the move, must give exactly the frame a whole composition gives after it.
// Checked on the shipped skin (real pictures and captions), every entry of every page.
#include "ui/skin/hover_region.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/page_composer.h"
#include "ui/skin/pointer_dispatch.h"

#include <gtest/gtest.h>
#include <vector>

namespace torvex::ui {
namespace {
namespace me = main_entry;
namespace ce = colour_entry;
namespace ae = advanced_entry;

// Keeps the region of the last hover repaint; every other request is of no interest here.
class RegionWindow final : public WindowActions {
public:
    QRegion hover;
    int wholeRepaints = 0;
    void scheduleRepaint() override { ++wholeRepaints; }
    void scheduleAdvancedRepaint() override { ++wholeRepaints; }
    void scheduleHoverRepaint(const QRegion& region) override { hover += region; }
    void paintNow() override {}
    void moveWindow(QPoint) override {}
    void minimise() override {}
    void hideToTray() override {}
    QPoint windowTopLeft() const override { return {}; }
    void saveProfile() override {}
    void saveDpiAndHide() override {}
    void downloadSettings() override {}
    void loadProfile() override {}
    void importConfiguration() override {}
    void exportConfiguration() override {}
    void restoreDefaults() override {}
    void switchLanguage(int) override {}
    void openWebSite() override {}
    int showWarning() override { return 1; }
    void openFunctionMenu() override {}
    void closeFunctionMenu() override {}
    void createMacroControls() override {}
    void destroyMacroControls() override {}
    void refillMacroList() override {}
    void macroCommand(MacroCommand) override {}
    void startLedPreview() override {}
};

qint64 area(const QRegion& region) {
    qint64 sum = 0;
    for (const QRect& r : region) {
        sum += static_cast<qint64>(r.width()) * r.height();
    }
    return sum;
}

template <std::size_t N>
void addCentres(std::vector<QPoint>& points, const std::array<SkinEntry, N>& table, int last) {
    for (int k = 0; k <= last && static_cast<std::size_t>(k) < N; ++k) {
        const QRect r = table[static_cast<std::size_t>(k)].rect();
        if (!r.isEmpty()) {
            points.push_back(r.center());
            points.push_back(r.topLeft()); // corners reach overlaps the centres miss
        }
    }
}

class HoverRegion : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        model.language = GetParam();
        LayoutReporter none;
        for (auto load : {loadMainLayout, loadColorLayout, loadAdvancedLayout}) {
            ASSERT_TRUE(load(kSkin, model.language, layout, none));
        }
        model.curConfig = 1;
        model.settings.dpiSetEnabled = {1, 0, 1, 1};
        model.settings.buttonFunction = {1, 2, 3, 4, 5, 0x20, 0x21};
        model.settings.pointerSpeed = 3;
        model.settings.wheelSpeed = 6;
        model.settings.fireTime = 120;
        model.macros = &macros;
        macros.records[0].setName(u"Combo");
        macros.records[1].setName(u"A much longer macro name");
        macros.count = 2;
    }
    const std::filesystem::path kSkin = std::filesystem::path(TORVEX_SOURCE_DIR) / "data/skins";
    UiModel model;
    MacroTable macros{};
    SkinLayout layout;
    ImageCache cache;
    PageComposer composer{kSkin, cache};
    RegionWindow window;
    PointerDispatcher dispatcher{model, layout, window};
    const QSize size{800, 640};
};

TEST_P(HoverRegion, ComposingTheRegionOverTheLastFrameGivesTheWholeNewFrame) {
    // Every reachable entry of the three tables, in the order of the tables and back, plus the
    // background, so each move changes from one entry (or none) to another.
    std::vector<QPoint> points{{2, 2}};
    addCentres(points, layout.mainLayout, me::kMainPageTargets.last());
    addCentres(points, layout.colorLayout, ce::kPointerTargets.last());
    addCentres(points, layout.advLayout, ae::kPointerTargets.last());
    points.emplace_back(2, 2);
    points.insert(points.end(), points.rbegin(), points.rend());
    const qint64 windowArea = static_cast<qint64>(size.width()) * size.height();

    for (const std::uint8_t page : {kMainPage, kColourPage, kAdvancedPage}) {
        model.pointer = PointerState{};
        model.pointer.curPage = page;
        QImage shown = composer.compose(model, layout, size);
        int changes = 0;
        for (const QPoint point : points) {
            window.hover = QRegion();
            dispatcher.move(point);
            const QImage whole = composer.compose(model, layout, size);
            if (whole != shown) {
                ++changes;
                EXPECT_FALSE(window.hover.isEmpty())
                    << "page " << int(page) << " at " << point.x() << "," << point.y();
            }
            composer.composeInto(shown, window.hover, model, layout, size);
            ASSERT_EQ(shown, whole) << "page " << int(page) << ", move to " << point.x() << ","
                                    << point.y() << ": a changed pixel lies outside the region";
            // A few entries, never the window.
            EXPECT_LT(area(window.hover), windowArea / 8) << "page " << int(page);
        }
        EXPECT_GT(changes, 20) << "page " << int(page) << ": the walk must change what is shown";
    }
    EXPECT_EQ(window.wholeRepaints, 0) << "a hover never repaints the whole window";
}

TEST_P(HoverRegion, IsTheChangedEntriesOnly) {
    // Colour page, mode 1 to mode 2: those two entries, nothing of the macro page's entries
    // that lie under them.
    model.pointer.curPage = kColourPage;
    dispatcher.move(layout.colorLayout[ce::kModes.at(0)].rect().center());
    window.hover = QRegion();
    dispatcher.move(layout.colorLayout[ce::kModes.at(1)].rect().center());
    EXPECT_EQ(window.hover, QRegion(layout.colorLayout[ce::kModes.at(0)].rect()) +
                                layout.colorLayout[ce::kModes.at(1)].rect());

    // Main page, button slot 1 to slot 2: both slots and both lights on the mouse drawing (the
    // slots' captions lie inside the slots).
    model.pointer = PointerState{};
    const auto entry = [&](int k) { return layout.mainLayout[static_cast<std::size_t>(k)].rect(); };
    const auto slot = [&](int k) { return entry(me::kButtonSlots.at(k)); };
    const auto light = [&](int k) { return entry(me::slotLight(me::kButtonSlots.at(k))); };
    dispatcher.move(slot(0).center());
    window.hover = QRegion();
    dispatcher.move(slot(1).center());
    const QRegion expected = QRegion(slot(0)) + slot(1) + light(0) + light(1);
    EXPECT_TRUE((window.hover - expected).isEmpty() || area(window.hover - expected) < 200)
        << "only caption antialiasing may reach past the slots";
    EXPECT_EQ(window.hover & expected, expected);

    // A move within one entry changes nothing and asks for nothing.
    window.hover = QRegion();
    dispatcher.move(slot(1).center() + QPoint(1, 0));
    EXPECT_TRUE(window.hover.isEmpty());
}

TEST_P(HoverRegion, ComposingAnyStripGivesTheWholeFramesPixelsThere) {
    // A partial paint skips the captions whose rows it does not reach: thin strips at every
    // height catch a caption skipped that reaches into the strip.
    model.pointer.hotMain = me::kButtonSlots.at(2);
    model.pointer.hotAdv = ae::kRecord;
    for (const std::uint8_t page : {kMainPage, kColourPage, kAdvancedPage}) {
        model.pointer.curPage = page;
        const QImage whole = composer.compose(model, layout, size);
        QImage part(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); y += 2) {
            part.fill(Qt::green);
            const QRect strip(0, y, size.width(), 3);
            composer.composeInto(part, QRegion(strip), model, layout, size);
            ASSERT_EQ(part.copy(strip & part.rect()), whole.copy(strip & whole.rect()))
                << "page " << int(page) << ", strip at y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, HoverRegion, ::testing::Values(0, 1));

} // namespace
} // namespace torvex::ui
