// Composition of the three pages and the captions, checked pixel by pixel against the flat
// colours of the test skin.
#include "test_skin.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/page_composer.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace torvex::ui {
namespace {
using test_support::advRect;
using test_support::colorRect;
using test_support::mainRect;
namespace me = main_entry;
namespace ce = colour_entry;
namespace ae = advanced_entry;

// Each test starts from skin 1's main, colour, advanced and warning layouts. The model has
// language 1 (English), profile 2 and all four DPI slots on, and one user macro is named Combo.
class Compose : public ::testing::Test {
protected:
    void SetUp() override {
        LayoutReporter none;
        for (auto load : {loadMainLayout, loadColorLayout, loadAdvancedLayout, loadWarningLayout}) {
            // A failed ASSERT inside SetUp ends set-up at the first layout that does not load, and
            // gtest then skips the test body.
            ASSERT_TRUE(load(skin.dir(), 1, layout, none));
        }
        model.language = 1;
        model.curConfig = 2;
        model.settings.dpiSetEnabled = {1, 1, 1, 1};
        // The model points at the fixture's table; captions for button code 41 read macro 0's name
        // from it.
        model.macros = &macros;
        macros.records[0].setName(u"Combo");
        macros.count = 1;
    }
    QImage frame() {
        // Composes the whole window at the test skin's size from the model's current page and
        // pointer state.
        return composer.compose(model, layout, {test_support::kWidth, test_support::kHeight});
    }
    // A pixel of an entry away from its centred caption.
    static QColor at(const QImage& image, const QRect& r) {
        // Samples one pixel inside the top-left corner, where a centred caption does not reach, so
        // the sample shows the entry's picture.
        return QColor(image.pixel(r.x() + 1, r.y() + 1));
    }
    // The flat colour the test skin gives each picture, to compare pixels against.
    QColor c(const char* picture) const { return skin.colour(picture); }

    test_support::TestSkin skin;
    SkinLayout layout;
    ImageCache cache;
    // The composer is declared after skin and cache, so both exist when it is built with the
    // skin's folder and the cache.
    PageComposer composer{skin.dir(), cache};
    UiModel model;
    MacroTable macros{MacroTableKind::User};
};

TEST_F(Compose, MainPageCommonEntriesHoverPressProfileTabAndLanguage) {
    QImage img = frame();
    EXPECT_EQ(at(img, mainRect(me::kButtonsTitle)), c("main_normal.jpg"));
    // curConfig counts from 1, so profile 2 is entry 1 of kProfiles.
    EXPECT_EQ(at(img, mainRect(me::kProfiles.at(1))), c("main_down.jpg")) << "current profile 2";
    EXPECT_EQ(at(img, mainRect(me::kProfiles.at(0))), c("main_normal.jpg"));
    EXPECT_EQ(at(img, mainRect(me::kTabMain)), c("main_down.jpg")) << "tab of the main page";
    EXPECT_EQ(at(img, mainRect(me::kTabMacro)), c("main_normal.jpg"));
    EXPECT_EQ(at(img, mainRect(me::kLanguageEnglish)), c("main_down.jpg")) << "English";
    EXPECT_EQ(at(img, mainRect(me::kLanguageChinese)), c("main_normal.jpg"));

    // Hovering gives the over picture and hovering with the button down gives the down picture,
    // while the current profile stays down in either case.
    model.pointer.hotMain = me::kSave;
    EXPECT_EQ(at(frame(), mainRect(me::kSave)), c("main_over.jpg"));
    model.pointer.mouseDown = true;
    EXPECT_EQ(at(frame(), mainRect(me::kSave)), c("main_down.jpg"));
    model.pointer.mouseDown = false;
    model.pointer.hotMain = me::kProfiles.at(1);
    EXPECT_EQ(at(frame(), mainRect(me::kProfiles.at(1))), c("main_down.jpg"))
        << "profile stays down when hovered";

    model.pointer.hotMain = kNoEntry;
    // Language 0 marks Chinese, and language 2 matches neither button.
    for (auto [language, chinese, english] :
         {std::tuple{0, "main_down.jpg", "main_normal.jpg"},
          std::tuple{2, "main_normal.jpg", "main_normal.jpg"}}) {
        model.language = language;
        img = frame();
        EXPECT_EQ(at(img, mainRect(me::kLanguageChinese)), c(chinese)) << language;
        EXPECT_EQ(at(img, mainRect(me::kLanguageEnglish)), c(english)) << language;
    }
    // A profile number outside 1..5 marks nothing, in particular not Apply, the entry before the
    // profiles.
    model.curConfig = 0;
    EXPECT_EQ(at(frame(), mainRect(me::kApply)), c("main_normal.jpg"));
}

TEST_F(Compose, DpiAreaLevelKnobsSwitchesWheelAndSlotHighlight) {
    // Level 2 marks the third current-level entry. Slot 1's knob sits on step 3 and slot 0's on
    // step 0. Wheel status 0 presses Off, and the hot slot 2 lights its slot light.
    model.settings.dpiLevel = 2;
    model.settings.dpiSetEnabled = {1, 0, 1, 0};
    model.settings.setDpiSet(1, 3);
    model.settings.wheelStatus = 0;
    model.pointer.hotMain = me::kButtonSlots.at(2);
    QImage img = frame();
    EXPECT_EQ(at(img, mainRect(me::kDpiCurrent.at(2))), c("main_down.jpg"));
    EXPECT_EQ(at(img, mainRect(me::kDpiCurrent.at(0))), c("main_normal.jpg"));
    EXPECT_EQ(at(img, mainRect(me::kDpiEnable.at(0))), c("main_down.jpg"));
    EXPECT_EQ(at(img, mainRect(me::kDpiEnable.at(1))), c("main_normal.jpg"));
    EXPECT_EQ(at(img, mainRect(me::dpiStep(1, 3))), c("dpi_slider.jpg"))
        << "knob of slot 1 on step 3";
    EXPECT_EQ(at(img, mainRect(me::dpiStep(1, 0))), c("main_normal.jpg"));
    EXPECT_EQ(at(img, mainRect(me::dpiStep(0, 0))), c("dpi_slider.jpg"))
        << "knob of slot 0 on step 0";
    EXPECT_EQ(at(img, mainRect(me::kWheelOff)), c("main_down.jpg"));
    EXPECT_EQ(at(img, mainRect(me::kWheelOn)), c("main_normal.jpg"));
    EXPECT_EQ(at(img, mainRect(me::kSlotLights.at(2))), c("main_over.jpg"))
        << "highlight of slot 2";
    EXPECT_EQ(at(img, mainRect(me::kButtonSlots.at(2))), c("main_over.jpg"));

    // A wheel status of 5 presses On. Level 9 marks none of the current-level entries, and the
    // knob set past the notches is not drawn.
    model.settings.wheelStatus = 5;
    model.settings.dpiLevel = 9;    // from a hand-edited file: no mark, no crash
    model.settings.setDpiSet(3, 7); // past the notches, on a level mark: no knob there
    model.settings.setDpiSet(2, 200);
    img = frame();
    EXPECT_EQ(at(img, mainRect(me::dpiStep(3, 7))), c("main_normal.jpg"));
    EXPECT_EQ(at(img, mainRect(me::kWheelOn)), c("main_down.jpg"));
    for (int k = me::kDpiCurrent.first; k <= me::kDpiCurrent.last(); ++k) {
        EXPECT_EQ(at(img, mainRect(k)), c("main_normal.jpg"));
    }
}

TEST_F(Compose, AdvancedPageSpeedsRapidFireBarSwitchesAndRecordButton) {
    model.pointer.curPage = kAdvancedPage;
    // Pointer speed 3 and wheel speed 9 press their entries; the two switches and Record are
    // unpressed in the default state.
    model.settings.pointerSpeed = 3;
    model.settings.wheelSpeed = 9;
    QImage img = frame();
    EXPECT_EQ(at(img, advRect(ae::kPointerSpeeds.at(3))), c("advanced_down.jpg"));
    EXPECT_EQ(at(img, advRect(ae::kPointerSpeeds.at(0))), c("advanced_normal.jpg"));
    EXPECT_EQ(at(img, advRect(ae::kWheelSpeeds.at(9))), c("advanced_down.jpg"));
    // Tab kTabMacro is pressed with the advanced page's own pictures, so the shared entries follow
    // the current page.
    EXPECT_EQ(at(img, mainRect(me::kTabMacro)), c("advanced_down.jpg")) << "tab of the macro page";
    EXPECT_EQ(at(img, advRect(ae::kHoldMode)), c("advanced_normal.jpg"));
    EXPECT_EQ(at(img, advRect(ae::kRepeatMode)), c("advanced_normal.jpg"));
    EXPECT_EQ(at(img, advRect(ae::kRecord)), c("advanced_normal.jpg"));

    const QRect bar = advRect(ae::kFireBar);
    // The fill is clamped to the bar: 1000 fills all 300 columns and -5 fills none.
    for (auto [fire, filled] : {std::pair{0, 0}, std::pair{150, 150}, std::pair{300, 300},
                                std::pair{1000, 300}, std::pair{-5, 0}}) {
        model.settings.fireTime = fire;
        img = frame();
        for (int x = bar.left(); x <= bar.right(); ++x) {
            // Column x is pressed when its offset inside the bar is below the fill; fireTime 150,
            // for example, presses offsets 0 to 149 on the bottom row.
            const bool down = x - bar.x() < filled;
            ASSERT_EQ(QColor(img.pixel(x, bar.bottom())),
                      c(down ? "advanced_down.jpg" : "advanced_normal.jpg"))
                << "fireTime " << fire << " x " << x;
        }
    }

    model.settings.fireTime = 0;
    // Macro mode 1 presses Hold, repeat mode 1 of macro 0 presses Repeat, and recording presses
    // Record.
    model.settings.macroMode = 1;
    macros.records[0].repeatMode = 1;
    model.macroPage.recording = true;
    img = frame();
    EXPECT_EQ(at(img, advRect(ae::kHoldMode)), c("advanced_down.jpg"));
    EXPECT_EQ(at(img, advRect(ae::kRepeatMode)), c("advanced_down.jpg"));
    EXPECT_EQ(at(img, advRect(ae::kRecord)), c("advanced_down.jpg"));

    // The bar has no pressed picture; hovering it shows the over picture.
    model.pointer.hotAdv = ae::kFireBar;
    model.pointer.mouseDown = true;
    EXPECT_EQ(at(frame(), bar), c("advanced_normal.jpg"));
    model.pointer.mouseDown = false;
    EXPECT_EQ(at(frame(), bar), c("advanced_over.jpg"));

    model.settings.pointerSpeed = 10; // outside 0..9: nothing drawn, the entry after untouched
    img = frame();
    EXPECT_EQ(at(img, advRect(ae::kPointerSpeeds.at(10))), c("advanced_normal.jpg"));
}

TEST_F(Compose, AdvancedPageHotEntryHoverAndPress) {
    model.pointer.curPage = kAdvancedPage;
    model.settings.pointerSpeed = 3; // its entry is drawn pressed whatever the pointer does
    model.settings.fireTime = 0;
    struct Case {
        int hot;
        bool down;
        const char* picture;
    } cases[] = {
        {ae::kMacroNew, false, "advanced_over.jpg"},
        {ae::kMacroNew, true, "advanced_down.jpg"},
        {ae::kFirePlus, false, "advanced_over.jpg"},
        {ae::kFirePlus, true, "advanced_down.jpg"},
        {ae::kRepeatTimes, true, "advanced_down.jpg"},
        {ae::kPointerSpeeds.at(0), true, "advanced_down.jpg"},
        {ae::kPointerSpeeds.at(3), false, "advanced_down.jpg"},
        {kNoEntry, true, "advanced_normal.jpg"},
    };
    for (const Case& k : cases) {
        model.pointer.hotAdv = k.hot;
        model.pointer.mouseDown = k.down;
        const QImage img = frame();
        // kNoEntry has no rectangle, so that case samples kMacroNew, which must stay normal even
        // with the button down.
        const int entry = k.hot == kNoEntry ? ae::kMacroNew : k.hot;
        EXPECT_EQ(at(img, advRect(entry)), c(k.picture)) << k.hot << (k.down ? " down" : " up");
        // Only the hot entry changes: its neighbour keeps the normal picture.
        const int neighbour = entry == ae::kMacroNew ? ae::kMacroDelete : ae::kMacroNew;
        EXPECT_EQ(at(img, advRect(neighbour)), c("advanced_normal.jpg")) << k.hot;
    }
}

// The filled part is fireTime / 300 of the bar's own width, so a bar of another width than
// 300 px tells the scaling from fireTime itself.
TEST_F(Compose, RapidFireBarFillScalesWithTheBarWidth) {
    // Rewrites the bar's entry in skin 1's advanced layout as a 200 px wide bar at (10, 310), then
    // reloads that layout alone.
    skin.writeLayoutValue(1, LayoutFile::Advanced, "BUTTONPOS", ae::kFireBar,
                          "a,10,310,200,16,Ea30,");
    LayoutReporter none;
    ASSERT_TRUE(loadAdvancedLayout(skin.dir(), 1, layout, none));
    const QRect bar(10, 310, 200, 16);
    // The test stops here unless the new entry loads as (10, 310, 200, 16).
    ASSERT_EQ(layout.advLayout[ae::kFireBar].rect(), bar);
    model.pointer.curPage = kAdvancedPage;
    // The fill is fireTime * 200 / 300, rounded down and capped at 200: 150 gives 100, 1 gives 0,
    // 2 gives 1, 299 gives 199 and 450 gives 200.
    for (auto [fire, filled] : {std::pair{150, 100}, std::pair{300, 200}, std::pair{1, 0},
                                std::pair{2, 1}, std::pair{299, 199}, std::pair{450, 200}}) {
        model.settings.fireTime = fire;
        const QImage img = frame();
        // Up to where a 300 px bar would reach: nothing beyond the entry is drawn.
        for (int x = bar.left(); x < bar.left() + 300; ++x) {
            const bool down = x - bar.x() < filled;
            ASSERT_EQ(QColor(img.pixel(x, bar.bottom())),
                      c(down ? "advanced_down.jpg" : "advanced_normal.jpg"))
                << "fireTime " << fire << " x " << x;
        }
    }
}

TEST_F(Compose, ColourPageSelectionAndPreview) {
    model.pointer.curPage = kColourPage;
    // Mode 2 is pressed throughout. The preview colour picks one of five pictures; colours 7 and
    // -1 fall back to pink, like colour 1, and the off state takes grey with key 4.
    model.settings.ledStatus = 2;
    const QRect preview = colorRect(ce::kPreview);
    struct Case {
        bool off;
        int colour;
        const char* picture;
        int key;
    } cases[] = {{true, 0, "color_normal_gray.jpg", 4},  {false, 0, "color_over_blue.jpg", 0},
                 {false, 1, "color_normal_pink.jpg", 1}, {false, 2, "color_over_red.jpg", 2},
                 {false, 3, "color_down_purple.jpg", 3}, {false, 7, "color_normal_pink.jpg", 1},
                 {false, -1, "color_normal_pink.jpg", 1}};
    for (const Case& k : cases) {
        model.preview = {k.colour, k.off};
        const QImage img = frame();
        EXPECT_EQ(QColor(img.pixel(preview.right(), preview.bottom())), c(k.picture))
            << k.colour << (k.off ? " off" : "");
        // The preview alone, as the X server is given it, is the frame's rectangle; each of the
        // five pictures has its own key.
        EXPECT_EQ(previewPictureKey(model.preview), k.key) << k.colour;
        EXPECT_EQ(composer.composePreview(model, layout, img.size()), img.copy(preview))
            << k.colour << (k.off ? " off" : "");
        // The colour page's mode 2 and light tab stay pressed whatever the preview shows.
        EXPECT_EQ(at(img, colorRect(ce::kModes.at(2))), c("color_down_purple.jpg"));
        EXPECT_EQ(at(img, colorRect(ce::kModes.at(1))), c("color_normal_pink.jpg"));
        EXPECT_EQ(at(img, mainRect(me::kTabLight)), c("color_down_purple.jpg"));
    }
    model.settings.ledStatus = 9; // not a mode: no entry drawn pressed
    const QImage img = frame();
    EXPECT_EQ(at(img, colorRect(ce::kModes.at(9))), c("color_normal_pink.jpg"));
}

TEST_F(Compose, ThePreviewStandsAloneUnlessAnotherEntryReachesIntoIt) {
    // In the test layout nothing overlaps the preview.
    EXPECT_TRUE(previewStandsAlone(layout));
    const QRect preview = colorRect(ce::kPreview);
    struct Case {
        const char* what;
        SkinEntry* entry;
    } cases[] = {{"a mode", &layout.colorLayout[ce::kModes.at(0)]},
                 {"the preview's title", &layout.colorLayout[ce::kPreviewTitle]},
                 {"a shared entry", &layout.mainLayout[me::kSave]}};
    for (const Case& k : cases) {
        const SkinEntry kept = *k.entry;
        // Moving an entry's top-left to 2 px inside the preview's bottom-right corner makes it
        // overlap, whichever page's table the entry comes from; each entry is restored after its
        // case.
        k.entry->x = preview.right() - 2;
        k.entry->y = preview.bottom() - 2;
        EXPECT_FALSE(previewStandsAlone(layout)) << k.what;
        *k.entry = kept;
    }
    // A zero-width preview does not stand alone either.
    layout.colorLayout[ce::kPreview].width = 0;
    EXPECT_FALSE(previewStandsAlone(layout));
}

TEST_F(Compose, ColourPageHotEntryHoverAndPress) {
    model.pointer.curPage = kColourPage;
    model.settings.ledStatus = 2; // drawn pressed whatever the pointer does
    model.preview = {1, false};
    struct Case {
        int hotColor;
        int hotMain;
        bool down;
        QRect probe;
        const char* picture;
    } cases[] = {
        {ce::kModes.at(0), kNoEntry, false, colorRect(ce::kModes.at(0)), "color_over_red.jpg"},
        {ce::kModes.at(0), kNoEntry, true, colorRect(ce::kModes.at(0)), "color_down_purple.jpg"},
        {ce::kModeTitle, kNoEntry, false, colorRect(ce::kModeTitle), "color_over_red.jpg"},
        {ce::kModeTitle, kNoEntry, true, colorRect(ce::kModeTitle), "color_down_purple.jpg"},
        {ce::kModes.at(2), kNoEntry, false, colorRect(ce::kModes.at(2)), "color_down_purple.jpg"},
        {kNoEntry, kNoEntry, true, colorRect(ce::kModes.at(0)), "color_normal_pink.jpg"},
        // The shared entries take the colour page's pictures.
        {kNoEntry, me::kTabMain, false, mainRect(me::kTabMain), "color_over_red.jpg"},
        {kNoEntry, me::kTabMain, true, mainRect(me::kTabMain), "color_down_purple.jpg"},
    };
    // Hovering a mode or the mode title gives the red over and purple down pictures. Mode 2 stays
    // pressed on hover, and with nothing hot the button alone changes nothing.
    for (const Case& k : cases) {
        model.pointer.hotColor = k.hotColor;
        model.pointer.hotMain = k.hotMain;
        model.pointer.mouseDown = k.down;
        const QImage img = frame();
        EXPECT_EQ(at(img, k.probe), c(k.picture))
            << k.hotColor << "/" << k.hotMain << (k.down ? " down" : " up");
        // Mode 1, never hot here, shows that no other entry changes.
        EXPECT_EQ(at(img, colorRect(ce::kModes.at(1))), c("color_normal_pink.jpg")) << k.hotColor;
    }
}

TEST_F(Compose, CaptionTextsPositionsAndColours) {
    // Expected positions are worked out from the metrics of captionFont(1), so they hold whatever
    // font the system supplies.
    const QFont fontA = captionFont(1);
    const QFontMetrics fm(fontA);
    // Slots 0 to 6 get these function codes; slot 1 is hot and DPI slot 1 is switched off.
    model.settings.buttonFunction = {1, 41, 3, 60, 53, 54, -2};
    const int hotSlot = me::kButtonSlots.at(1);
    model.pointer.hotMain = hotSlot;
    model.settings.dpiSetEnabled = {1, 0, 1, 1};

    CaptionDraw d = captionFor(model, layout, me::kProfileTitle);
    EXPECT_EQ(d.colour, QColor(255, 255, 0));
    d = captionFor(model, layout, me::kButtonsTitle);
    EXPECT_EQ(d.text, "E20");
    EXPECT_EQ(d.colour, QColor(255, 255, 255));
    const QRect title = mainRect(me::kButtonsTitle);
    // The title is centred in a 36 by 26 box, so a text 20 px wide starts 8 px in.
    EXPECT_EQ(d.topLeft, QPoint(title.x() + (36 - fm.horizontalAdvance("E20")) / 2,
                                title.y() + (26 - fm.height()) / 2));

    d = captionFor(model, layout, hotSlot);
    EXPECT_EQ(d.text, "Combo") << "code 41 shows macro 0's name";
    EXPECT_EQ(d.colour, QColor(255, 0, 0));
    // A slot caption starts 5 px in and is centred only vertically.
    EXPECT_EQ(d.topLeft,
              QPoint(mainRect(hotSlot).x() + 5, mainRect(hotSlot).y() + (26 - fm.height()) / 2));
    EXPECT_EQ(captionFor(model, layout, me::kButtonSlots.at(0)).text, "F1");
    EXPECT_EQ(captionFor(model, layout, me::kButtonSlots.at(0)).colour, QColor(255, 255, 255));
    EXPECT_EQ(captionFor(model, layout, me::kButtonSlots.at(2)).text, "F3");
    for (int item : {3, 4, 5, 6}) { // codes 60, 53 (blank record), 54, -2: no text
        EXPECT_TRUE(captionFor(model, layout, me::kButtonSlots.at(item)).text.isEmpty()) << item;
    }
    d = captionFor(model, layout, me::kDpiLabels.at(0));
    EXPECT_TRUE(d.dpiLabelFont);
    EXPECT_EQ(d.colour, QColor(255, 0, 0));
    // Label 0 is red and label 1 grey, with DPI slot 1 switched off.
    EXPECT_EQ(captionFor(model, layout, me::kDpiLabels.at(1)).colour, QColor(128, 128, 128));

    // The hot slot's name is really drawn in red in the composed frame.
    const QImage img = frame();
    // Scans the caption's box for a strongly red pixel, with bounds loose enough to accept
    // smoothed text edges.
    bool red = false;
    const QRect slotText(mainRect(hotSlot).x() + 5, mainRect(hotSlot).y(),
                         fm.horizontalAdvance("Combo"), 26);
    for (int x = slotText.left(); x <= slotText.right(); ++x) {
        for (int y = slotText.top(); y <= slotText.bottom(); ++y) {
            const QColor p(img.pixel(x, y));
            red = red || (p.red() > 200 && p.green() < 60 && p.blue() < 60);
        }
    }
    EXPECT_TRUE(red);

    model.pointer.curPage = kColourPage;
    model.pointer.hotMain = me::kApply;
    EXPECT_EQ(captionFor(model, layout, me::kApply).colour, QColor(255, 255, 255))
        << "main entries keep their colour on other pages";
    // At level 0 the DPI value caption turns dpiCode[0] into a number: code 13 shows 3200 and code
    // 5 shows 800.
    for (auto [code, text] : {std::pair{13, "3200"}, std::pair{11, "2400"}, std::pair{9, "2000"},
                              std::pair{7, "1600"}, std::pair{6, "1200"}, std::pair{5, "800"}}) {
        model.dpiCode[0] = static_cast<std::uint8_t>(code);
        model.settings.dpiLevel = 0;
        EXPECT_EQ(captionFor(model, layout, kPageCaptionBase + ce::kDpiValue).text, text);
    }
    model.settings.dpiLevel = 4;
    EXPECT_TRUE(captionFor(model, layout, kPageCaptionBase + ce::kDpiValue).text.isEmpty());
    EXPECT_EQ(captionFor(model, layout, kPageCaptionBase + ce::kModes.at(0)).text, "Ec0");

    model.pointer.curPage = kAdvancedPage;
    model.pointer.hotAdv = ae::kFireValue;
    model.settings.fireTime = 150;
    // Recording with counts 3 and 2: Record reads Stop, and the down and up counts show as [↓]3
    // and [↑]2.
    model.macroPage = {true, 3, 2};
    const auto advCaption = [&](int entry) {
        return captionFor(model, layout, kPageCaptionBase + entry);
    };
    EXPECT_EQ(advCaption(ae::kRecord).text, "Stop");
    // fireTime 150 shows with an ms suffix, red while its entry is hot.
    EXPECT_EQ(advCaption(ae::kFireValue).text, "150ms");
    EXPECT_EQ(advCaption(ae::kFireValue).colour, QColor(255, 0, 0));
    EXPECT_EQ(advCaption(ae::kDownCount).text, "[↓]3");
    EXPECT_EQ(advCaption(ae::kUpCount).text, "[↑]2");
    EXPECT_EQ(advCaption(ae::kWheelMany).text, "Ea50");
    // Language 0 switches the Record caption to Chinese once recording stops.
    model.language = 0;
    model.macroPage.recording = false;
    EXPECT_EQ(advCaption(ae::kRecord).text, "录制");
}

} // namespace
} // namespace torvex::ui
