// Checks the committed skin as the program will read it: files and keys, picture sizes, where
// the entries lie on the window's shape, captions against the caption fonts, and the names of
// the fixed macros.

#include "common/ini_store.h"
#include "common/utf16.h"
#include "macro/macro_file.h"
#include "skin_files.h"
#include "skin_generator.h"
#include "ui/skin/caption_fonts.h"
#include "ui/skin/layout_entries.h"

#include <QFontMetrics>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace torvex::skintest {
namespace {
namespace me = ui::main_entry;
namespace ce = ui::colour_entry;
namespace ae = ui::advanced_entry;
namespace we = ui::warning_entry;

// Describes an inclusive run of numeric keys in one INI section. Both first and last are read, so
// a range with first greater than last reads nothing.
struct KeyRange {
    const char* section;
    int first;
    int last;
    bool layout; // x, y, width, height and caption fields, as opposed to a function name
};

// Pairs a member pointer into LayoutFiles with the key runs of that file. One table then serves
// both languages, because the tests apply it to whichever language's LayoutFiles they built.
struct FileKeys {
    std::filesystem::path LayoutFiles::*file;
    std::vector<KeyRange> ranges;
};

// Every key the program reads, file by file.
const std::vector<FileKeys>& readKeys() {
    // Built once on the first call as a function-local static and returned by reference. The
    // ranges take their bounds from the entry counts and the edit and list indices in the ui
    // headers, so a larger count there makes the tests demand more keys from the files.
    static const std::vector<FileKeys> keys{
        {&LayoutFiles::main,
         {{"BUTTONPOS", 0, me::kCount - 1, true}, {"FUN_STRING", 1, 54, false}}},
        {&LayoutFiles::color, {{"BUTTONPOS", 0, ce::kCount - 1, true}}},
        {&LayoutFiles::advance,
         {{"BUTTONPOS", 0, ae::kCount - 1, true},
          {"EDIT", ae::kRepeatEdit, ae::kMacroNameEdit, true},
          {"MACRODISPLAY", ae::kMacroList, ae::kEventList, true}}},
        {&LayoutFiles::warning, {{"BUTTONPOS", 0, we::kCount - 1, true}}},
    };
    return keys;
}

// Empty strings are rejected explicitly, because find_first_not_of on an empty string returns npos
// and would otherwise pass. A sign or a space also fails, so "-5" or " 12" is not accepted as a
// coordinate.
bool allDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// For each language, every key in every range must exist, read the same at the program's buffer
// size and at a larger one, and have the shape its kind requires.
TEST(SkinFiles, EveryKeyTheProgramReadsIsPresentWellFormedAndNotCut) {
    for (int language : {0, 1}) {
        const LayoutFiles files = layoutFiles(language);
        for (const FileKeys& fk : readKeys()) {
            // Selects this language's path through the member pointer. A missing file stops the
            // whole test through ASSERT instead of giving one failure per key.
            const std::filesystem::path& file = files.*fk.file;
            ASSERT_TRUE(std::filesystem::exists(file)) << file;
            for (const KeyRange& range : fk.ranges) {
                for (int key = range.first; key <= range.last; ++key) {
                    // Names the file, section and key in every failure below, since the same
                    // checks run for hundreds of keys.
                    SCOPED_TRACE(file.filename().string() + " [" + range.section + "] " +
                                 std::to_string(key));
                    const std::string value =
                        ini::readString(file, range.section, std::to_string(key), kLayoutBuffer);
                    // A value the 260-character buffer would cut reads differently with a
                    // larger one.
                    EXPECT_EQ(value,
                              ini::readString(file, range.section, std::to_string(key), 4096));
                    // ASSERT returns from the whole test body, so one empty value ends the test
                    // rather than only this key.
                    ASSERT_FALSE(value.empty());
                    // Fields holds the separated parts and the number of commas seen. Only field
                    // indices 1 to 4 and 6 are checked here.
                    const Fields f = splitValue(value);
                    if (!range.layout) {
                        // Function-name values must be a single field with no comma in them.
                        EXPECT_EQ(f.commas, 0) << value;
                        continue;
                    }
                    // Exactly six commas: fewer leave the caption's place open to the reader's
                    // choice, more make the program complain.
                    EXPECT_EQ(f.commas, 6) << value;
                    // Fields 1 to 4 must be plain non-negative integers. For example "10", "20",
                    // "30" and "40" in those places pass, while "10.5" does not.
                    for (int i = 1; i <= 4; ++i) {
                        EXPECT_TRUE(allDigits(f.field[static_cast<std::size_t>(i)])) << value;
                    }
                    // The part after the last comma must stay empty, so a value ending in ",x"
                    // fails even though it has six commas.
                    EXPECT_TRUE(f.field[6].empty()) << value;
                }
            }
        }
    }
}

// The key sets must match between the two languages, and so must every rectangle outside
// FUN_STRING. Because of this, the later layout tests read only the English files.
TEST(SkinFiles, BothLanguagesHaveTheSameKeysAndTheSameRectangles) {
    const LayoutFiles cn = layoutFiles(0);
    const LayoutFiles en = layoutFiles(1);
    for (const FileKeys& fk : readKeys()) {
        // Compared as whole collections, so an extra, missing or renamed key in either language
        // gives one failure per file.
        const auto cnKeys = keysInFile(cn.*fk.file);
        const auto enKeys = keysInFile(en.*fk.file);
        EXPECT_EQ(cnKeys, enKeys) << (cn.*fk.file).filename();
        // The pictures serve both languages, so every rectangle must be the same in both.
        for (const auto& [section, key] : cnKeys) {
            // Function-name values hold text only and have no coordinates to compare.
            if (section == "FUN_STRING") {
                continue;
            }
            // Keys are taken from the Chinese file. A key that exists only in English was already
            // reported by the comparison above and is not read here.
            const Fields a = splitValue(ini::readString(cn.*fk.file, section, key, kLayoutBuffer));
            const Fields b = splitValue(ini::readString(en.*fk.file, section, key, kLayoutBuffer));
            // Only the four coordinate fields are compared. Captions may differ between the
            // languages.
            for (std::size_t i = 1; i <= 4; ++i) {
                EXPECT_EQ(a.field[i], b.field[i]) << section << " " << key;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Pictures.

std::string scaledName(const char* name, int scale) {
    // Goes through QString so that the generator's own naming rule for scaled pictures decides
    // which file is loaded.
    return skingen::scaledPictureName(QString::fromLatin1(name), scale).toStdString();
}

// All of these are drawn over the same shaped main window, so each must match the main mask's
// size. The colour-page variants are included.
const std::array<const char*, 11> kPagePictures{
    "main_normal.jpg",       "main_over.jpg",      "main_down.jpg",
    "advanced_normal.jpg",   "advanced_over.jpg",  "advanced_down.jpg",
    "color_normal_pink.jpg", "color_over_red.jpg", "color_down_purple.jpg",
    "color_normal_gray.jpg", "color_over_blue.jpg"};

// For each scale the main mask is loaded and bounds-checked first, and then every page picture
// must match its size exactly. At scale 2 the mask width must lie between 1400 and 1800.
TEST(SkinPictures, EveryPageHasItsPicturesAtTheMasksSize) {
    for (int scale : {1, 2}) {
        const QImage mask = loadPicture(scaledName("main_mask.jpg", scale).c_str());
        ASSERT_FALSE(mask.isNull()) << scale;
        EXPECT_GE(mask.width(), 700 * scale);
        EXPECT_LE(mask.width(), 900 * scale);
        for (const char* name : kPagePictures) {
            const QImage image = loadPicture(scaledName(name, scale).c_str());
            ASSERT_FALSE(image.isNull()) << name << " at " << scale;
            EXPECT_EQ(image.size(), mask.size()) << name << " at " << scale;
        }
    }
}

TEST(SkinPictures, PopupPicturesAgreeWithTheirMasksAndFitTheirWindows) {
    // One popup: its mask, its normal, over and down pictures, its row count, and the window size
    // the program gives it.
    struct Popup {
        const char* mask;
        std::array<const char*, 3> pictures;
        int rows;
        int windowWidth;
        int windowHeight;
    };
    const std::array<Popup, 2> popups{{
        {"menu_mask.jpg", {"menu_normal.jpg", "menu_over.jpg", "menu_down.jpg"}, 10, 300, 300},
        {"advanced menu_mask.jpg",
         {"advanced menu_normal.jpg", "advanced menu_over.jpg", "advanced menu_down.jpg"},
         12,
         300,
         400},
    }};
    // Collected so that the two popups' row heights can be compared after the loop.
    std::vector<int> rowHeights;
    for (const Popup& popup : popups) {
        const QImage mask = loadPicture(popup.mask);
        ASSERT_FALSE(mask.isNull()) << popup.mask;
        // Integer division drops any remainder. A 290-pixel mask with 10 rows gives rows of 29,
        // and 10 x 29 + 1 = 291 must fit the 300-pixel window. A 295-pixel mask also gives 29.
        const int rowHeight = mask.height() / popup.rows;
        rowHeights.push_back(rowHeight);
        // The window shows rows x row height + 1 pixels; all of them must be painted.
        EXPECT_GE(rowHeight, 20) << popup.mask;
        EXPECT_LE(mask.width(), popup.windowWidth) << popup.mask;
        EXPECT_LE(popup.rows * rowHeight + 1, popup.windowHeight) << popup.mask;
        for (const char* name : popup.pictures) {
            const QImage image = loadPicture(name);
            ASSERT_FALSE(image.isNull()) << name;
            EXPECT_EQ(image.width(), mask.width()) << name;
            // A picture may be taller than the painted area but not shorter, while its width must
            // equal the mask's exactly.
            EXPECT_GE(image.height(), popup.rows * rowHeight + 1) << name;
        }
    }
    // Equal row heights let the submenu's last row end level with the hovered menu row.
    EXPECT_EQ(rowHeights[0], rowHeights[1]);

    // The warning window has no down picture, so only its normal and over pictures are checked
    // against its mask.
    const QImage warnMask = loadPicture("warning_mask.bmp");
    ASSERT_FALSE(warnMask.isNull());
    for (const char* name : {"warning_normal.jpg", "warning_over.jpg"}) {
        const QImage image = loadPicture(name);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), warnMask.size()) << name;
    }
}

// A mask must be two clean levels without specks, so that the shape has crisp edges and no
// JPEG noise becomes a stray window pixel or a pinhole.
TEST(SkinPictures, MasksAreCleanTwoLevelShapes) {
    // Both scales of the main and warning masks are checked. The popup masks are not checked here.
    for (const char* name :
         {"main_mask.jpg", "warning_mask.bmp", "main_mask@2x.jpg", "warning_mask@2x.bmp"}) {
        SCOPED_TRACE(name);
        const QImage mask = loadPicture(name);
        ASSERT_FALSE(mask.isNull());
        int kept = 0;
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                const QRgb c = mask.pixel(x, y);
                const int level = qGray(c);
                // Grey levels from 48 to 207 inclusive stop the whole test at the first such
                // pixel, so any masks after it in the list go unchecked.
                ASSERT_TRUE(level < 48 || level > 207) << x << "," << y << " level " << level;
                // keptPixel decides which of the two levels belongs to the window shape. The
                // neighbour check below uses the same rule.
                const bool k = keptPixel(c);
                kept += k ? 1 : 0;
                int same = 0;
                // Only the four edge neighbours count, not the diagonals. Neighbours outside the
                // picture are skipped, so a corner pixel has only two to compare with.
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= mask.width() || ny >= mask.height()) {
                        continue;
                    }
                    same += keptPixel(mask.pixel(nx, ny)) == k ? 1 : 0;
                }
                // A pixel whose in-picture neighbours all have the other state is a speck. One
                // matching neighbour is enough, so a two-pixel speck passes.
                ASSERT_GT(same, 0) << "isolated pixel at " << x << "," << y;
            }
        }
        // A shaped outline: most of the window is kept, but not all of it.
        const int total = mask.width() * mask.height();
        // Integer arithmetic: for an 800 x 600 mask, total is 480000, so more than 384000 pixels
        // must be kept and at least one must not be.
        EXPECT_GT(kept, total * 8 / 10);
        EXPECT_LT(kept, total);
    }
}

// ---------------------------------------------------------------------------------------------
// Entries on the window.

struct Placed {
    // Used only in failure messages.
    std::string name;
    LayoutEntry e;
};

// Everything that a page draws or hit-tests, with the child controls of the macro page.
std::vector<Placed> pageEntries(int language, int page) {
    // Page 0 is the main page, 1 the macro page and 2 the colour page. Any other number gives the
    // main entries up to the end of kShared and nothing more.
    const LayoutFiles files = layoutFiles(language);
    std::vector<Placed> out;
    const auto main = readTable(files.main, me::kCount);
    // The main page takes main entries through its slot lights, while the other pages take only
    // those through the end of the shared run.
    const int lastMain = page == 0 ? me::kSlotLights.last() : me::kShared.last();
    for (int i = 0; i <= lastMain; ++i) {
        // Indices in kUnusedA are left out, so they are never checked for size, position or
        // overlap.
        if (me::kUnusedA.contains(i)) {
            continue;
        }
        out.push_back({"main " + std::to_string(i), main[static_cast<std::size_t>(i)]});
    }
    if (page == 1) {
        const auto adv = readTable(files.advance, ae::kCount);
        for (int i = 0; i < ae::kCount; ++i) {
            out.push_back({"advanced " + std::to_string(i), adv[static_cast<std::size_t>(i)]});
        }
        // The edit boxes and lists are read from their own sections of the advanced file, keyed by
        // the same numbers as the advanced entries.
        for (auto [section, key] :
             {std::pair{"EDIT", ae::kRepeatEdit}, std::pair{"EDIT", ae::kMacroNameEdit},
              std::pair{"MACRODISPLAY", ae::kMacroList},
              std::pair{"MACRODISPLAY", ae::kEventList}}) {
            out.push_back({std::string(section) + " " + std::to_string(key),
                           readEntry(files.advance, section, key)});
        }
    } else if (page == 2) {
        const auto color = readTable(files.color, ce::kCount);
        for (int i = 0; i < ce::kCount; ++i) {
            out.push_back({"colour " + std::to_string(i), color[static_cast<std::size_t>(i)]});
        }
    }
    return out;
}

// Whether the entry's rectangle, in layout pixels, covers only kept pixels of a mask drawn at
// `scale` device pixels per layout pixel.
bool onKeptPart(const QImage& mask, const LayoutEntry& layoutRect, int scale = 1) {
    // Scales all four values and leaves the caption empty. For example {10, 20, 30, 5} at scale 2
    // becomes {20, 40, 60, 10}, which covers x 20 to 79 and y 40 to 49.
    const LayoutEntry e{
        layoutRect.x * scale, layoutRect.y * scale, layoutRect.w * scale, layoutRect.h * scale, {}};
    // A rectangle that reaches past the picture counts as off the kept part before any pixel is
    // read, which also keeps pixel() in range.
    if (e.x < 0 || e.y < 0 || e.x + e.w > mask.width() || e.y + e.h > mask.height()) {
        return false;
    }
    // Every pixel is tested, so one cut-out pixel under a rectangle fails it. A zero width or
    // height passes without reading anything, which is why callers also check empty().
    for (int y = e.y; y < e.y + e.h; ++y) {
        for (int x = e.x; x < e.x + e.w; ++x) {
            if (!keptPixel(mask.pixel(x, y))) {
                return false;
            }
        }
    }
    return true;
}

// Uses the English files only, since the language test above requires the rectangles to be the
// same in both languages.
TEST(SkinLayout, EveryEntryIsNonEmptyInsideTheWindowAndOnItsKeptPart) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const QImage mask = loadPicture(scaledName("main_mask.jpg", scale).c_str());
        ASSERT_FALSE(mask.isNull());
        for (int page = 0; page < 3; ++page) {
            // Each page is checked on its own, so the shared main entries are checked once per
            // page.
            for (const Placed& p : pageEntries(1, page)) {
                EXPECT_FALSE(p.e.empty()) << p.name;
                EXPECT_TRUE(onKeptPart(mask, p.e, scale)) << p.name;
            }
        }
        const QImage warnMask = loadPicture(scaledName("warning_mask.bmp", scale).c_str());
        ASSERT_FALSE(warnMask.isNull());
        // Every warning entry must be non-empty and lie on the warning mask's kept part at both
        // scales. Its caption identifies it in failures.
        for (const LayoutEntry& e : readTable(layoutFiles(1).warning, we::kCount)) {
            EXPECT_FALSE(e.empty());
            EXPECT_TRUE(onKeptPart(warnMask, e, scale)) << e.caption;
        }
    }
}

// Compares every unordered pair on a page once. This includes shared main entries against page
// entries and the macro page's edit boxes and lists.
TEST(SkinLayout, NothingOnAPageOverlaps) {
    for (int page = 0; page < 3; ++page) {
        const auto entries = pageEntries(1, page);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            for (std::size_t j = i + 1; j < entries.size(); ++j) {
                EXPECT_FALSE(entries[i].e.intersects(entries[j].e))
                    << "page " << page << ": " << entries[i].name << " and " << entries[j].name;
            }
        }
    }
    // In the warning window only the two answers and the message are tested against each other.
    const auto warn = readTable(layoutFiles(1).warning, we::kCount);
    EXPECT_FALSE(warn[we::kGoOn].intersects(warn[we::kCancel]));
    EXPECT_FALSE(warn[we::kGoOn].intersects(warn[we::kMessage]));
    EXPECT_FALSE(warn[we::kCancel].intersects(warn[we::kMessage]));
}

TEST(SkinLayout, DpiRowsHoldTheirControlsAndNotchesInOrder) {
    // Four slot rows are checked, and dpiStep(s, v) gives the index of notch v of slot s.
    const auto main = readTable(layoutFiles(1).main, me::kCount);
    const QImage knob = loadPicture("dpi_slider.jpg");
    ASSERT_FALSE(knob.isNull());
    // Starting at -1 lets the first row begin anywhere from y 0. Each later row must start at or
    // below the previous row's bottom.
    int previousBottom = -1;
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        const LayoutEntry& first = main[static_cast<std::size_t>(me::dpiStep(s, 0))];
        EXPECT_GE(first.y, previousBottom);
        previousBottom = first.y + first.h;
        for (int v = 0; v < me::kDpiStepsPerLevel; ++v) {
            const LayoutEntry& n = main[static_cast<std::size_t>(me::dpiStep(s, v))];
            EXPECT_EQ(n.y, first.y);
            EXPECT_EQ(n.h, first.h);
            EXPECT_EQ(n.w, first.w);
            // The knob is copied from the picture's top-left corner at the notch's size.
            EXPECT_LE(n.w, knob.width());
            EXPECT_LE(n.h, knob.height());
            // Notches must run left to right without overlapping. Touching edges, where n.x equals
            // left.x + left.w, are allowed.
            if (v > 0) {
                const LayoutEntry& left = main[static_cast<std::size_t>(me::dpiStep(s, v - 1))];
                EXPECT_GE(n.x, left.x + left.w);
            }
        }
        // Switch, label, level button and mark sit on the row, left of the slider.
        const int rowMiddle = first.y + first.h / 2;
        // rowMiddle uses integer halving. A row at y 100 with height 21 has its middle at 110, so
        // each of these entries must start at or above 110 and end at 111 or later.
        for (const ui::EntryRange& run :
             {me::kDpiEnable, me::kDpiLabels, me::kDpiSelect, me::kDpiCurrent}) {
            const LayoutEntry& e = main[static_cast<std::size_t>(run.at(s))];
            EXPECT_LE(e.y, rowMiddle) << run.at(s);
            EXPECT_GT(e.y + e.h, rowMiddle) << run.at(s);
            // An entry may touch the first notch's left edge.
            EXPECT_LE(e.x + e.w, first.x) << run.at(s);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Captions in the caption fonts.

struct Caption {
    // Used in failure messages.
    std::string where;
    LayoutEntry e;
    // The text that is measured. For some entries it replaces the entry's own caption with the
    // widest value the program can show there.
    std::string text;
    bool dpiLabel; // drawn in font B, else in font A
    int reserve;   // pixels kept free on each side for a drawn indicator
};

// Collects every caption together with the entry it must fit, the font to measure it in and the
// side reserve. Empty texts never reach the list.
std::vector<Caption> captions(int language) {
    const bool chinese = language == 0;
    const LayoutFiles files = layoutFiles(language);
    std::vector<Caption> out;
    // Captures out by reference and drops empty text, so entries without a caption add nothing to
    // check.
    const auto add = [&](const std::string& where, const LayoutEntry& e, const std::string& text,
                         int reserve, bool dpiLabel = false) {
        if (!text.empty()) {
            out.push_back({where, e, text, dpiLabel, reserve});
        }
    };
    const auto main = readTable(files.main, me::kCount);
    // Walks the main entries through the last captioned one and skips the button slots. DPI labels
    // are flagged so they are measured in their own font.
    for (int i = 0; i <= me::kMainPageCaptions.last(); ++i) {
        if (me::kButtonSlots.contains(i)) {
            continue; // button slots show function names, checked below
        }
        add("main " + std::to_string(i), main[static_cast<std::size_t>(i)],
            main[static_cast<std::size_t>(i)].caption, 3, me::kDpiLabels.contains(i));
    }
    const auto adv = readTable(files.advance, ae::kCount);
    for (int k = 0; k < ae::kCount; ++k) {
        const LayoutEntry& e = adv[static_cast<std::size_t>(k)];
        const std::string where = "advanced " + std::to_string(k);
        // Entries whose captions the program replaces get the widest text they can show.
        if (k == ae::kRecord) {
            // Both texts are added with the same 30-pixel reserve, so whichever of them is wider
            // decides the fit.
            add(where, e, chinese ? "录制" : "Record", 30);
            add(where, e, chinese ? "停止" : "Stop", 30);
        } else if (k == ae::kFireValue) {
            add(where, e, "300ms", 3);
        } else if (k == ae::kDownCount) {
            add(where, e, "[↓]254", 3);
        } else if (k == ae::kUpCount) {
            add(where, e, "[↑]254", 3);
        } else {
            // The repeat and hold modes keep 28 pixels free on each side, and every other advanced
            // caption keeps 3.
            add(where, e, e.caption, (k == ae::kRepeatMode || k == ae::kHoldMode) ? 28 : 3);
        }
    }
    const auto color = readTable(files.color, ce::kCount);
    for (int k = 0; k < ce::kCount; ++k) {
        const LayoutEntry& e = color[static_cast<std::size_t>(k)];
        // The DPI value entry is measured with a four-digit value in place of its caption. Mode
        // entries keep 32 pixels free on each side.
        add("colour " + std::to_string(k), e, k == ce::kDpiValue ? "3200" : e.caption,
            ce::kModes.contains(k) ? 32 : 3);
    }
    const auto warn = readTable(files.warning, we::kCount);
    for (int k = 0; k < we::kCount; ++k) {
        add("warning " + std::to_string(k), warn[static_cast<std::size_t>(k)],
            warn[static_cast<std::size_t>(k)].caption, 3);
    }
    return out;
}

TEST(SkinCaptions, EveryCaptionFitsItsEntryInBothLanguages) {
    // QFontMetrics needs a running GUI application.
    ensureGuiApplication();
    for (int language : {0, 1}) {
        const auto list = captions(language);
        // A lower bound, so that files yielding almost no captions do not pass unnoticed.
        EXPECT_GT(list.size(), 60u);
        for (const Caption& c : list) {
            const QFontMetrics fm(c.dpiLabel ? ui::dpiLabelFont(language)
                                             : ui::captionFont(language));
            const QString text = QString::fromStdString(c.text);
            // The reserve applies on both sides. An entry 120 wide with a 30-pixel reserve leaves
            // 60 pixels for the text.
            EXPECT_LE(fm.horizontalAdvance(text), c.e.w - 2 * c.reserve)
                << "language " << language << ", " << c.where << ": \"" << c.text << "\"";
            // Compares against the font's full line height rather than the height of the text's
            // ink.
            EXPECT_LE(fm.height(), c.e.h) << "language " << language << ", " << c.where;
        }
    }
}

// Names of user macros: the factory macro files of each language, and the longest name a
// record holds.
std::vector<QString> macroNames(int language) {
    // Macro files are looked up in the parent of the skin directory. Language 0 reads the CN file
    // and any other language reads the EN file.
    const std::filesystem::path data = skinDir().parent_path();
    MacroTable table(MacroTableKind::User);
    loadMacroFile(data / (language == 0 ? "Macro_CN.dat" : "Macro_EN.dat"), table);
    std::vector<QString> names;
    // Only the records counted by usedCount are read, and each name is converted from its UTF-16
    // view.
    for (std::size_t i = 0; i < table.usedCount(); ++i) {
        names.push_back(QString::fromStdU16String(std::u16string(table.records[i].nameView())));
    }
    // The longest names a user can type: 19 wide letters, or 19 CJK characters.
    names.push_back(language != 0 ? QString(19, QLatin1Char('W')) : QString(19, QChar(0x5B8F)));
    return names;
}

// Each function name must fit the popup that lists it. Every function name and macro name must
// also fit every button slot.
TEST(SkinCaptions, FunctionNamesFitTheButtonSlotsAndTheMenus) {
    ensureGuiApplication();
    // Popups are painted at their masks' width, so the widths come from the masks.
    const int menuWidth = loadPicture("menu_mask.jpg").width();
    const int subWidth = loadPicture("advanced menu_mask.jpg").width();
    for (int language : {0, 1}) {
        SCOPED_TRACE("language " + std::to_string(language));
        const LayoutFiles files = layoutFiles(language);
        const QFontMetrics fm(ui::captionFont(language));
        const auto main = readTable(files.main, me::kCount);
        std::vector<QString> slotTexts;
        // Codes 1 to 54 match the FUN_STRING range checked above. All of them go into slotTexts,
        // even those no popup lists.
        for (int code = 1; code <= 54; ++code) {
            const QString name = QString::fromStdString(readFunString(files.main, code));
            slotTexts.push_back(name);
            const int width = fm.horizontalAdvance(name);
            // Codes 1 to 10 are the top menu's rows, and 11 to 16 and 21 to 38 are listed in the
            // submenu. Other codes are checked against the slots only, and popup text must leave 8
            // pixels of the width free.
            if (code <= 10) {
                EXPECT_LE(width, menuWidth - 8) << "menu row " << code;
            } else if ((code >= 11 && code <= 16) || (code >= 21 && code <= 38)) {
                EXPECT_LE(width, subWidth - 8) << "submenu code " << code;
            }
        }
        const auto macros = macroNames(language);
        EXPECT_FALSE(macros.empty());
        for (const QString& name : macros) {
            slotTexts.push_back(name);
            // Macro names are listed in the submenu and also join the texts every slot must hold.
            EXPECT_LE(fm.horizontalAdvance(name), subWidth - 8) << name.toStdString();
        }
        // A slot's text starts 5 pixels in; the drop-down chevron takes the right end.
        for (int slot = me::kButtonSlots.first; slot <= me::kButtonSlots.last(); ++slot) {
            const LayoutEntry& e = main[static_cast<std::size_t>(slot)];
            EXPECT_LE(fm.height(), e.h);
            for (const QString& text : slotTexts) {
                // For example, a slot 150 wide leaves 150 - 24 - 5 = 121 pixels for the widest
                // text.
                EXPECT_LE(5 + fm.horizontalAdvance(text), e.w - 24)
                    << "slot " << slot << ": " << text.toStdString();
            }
        }
    }
}

// Within one language, each listed code must have a distinct name. The language prefix keeps a
// name shared by both languages from counting as a duplicate.
TEST(SkinNames, FunctionNamesAreCompleteAndTheFixedMacrosMatchTheirFile) {
    const LayoutFiles cn = layoutFiles(0);
    const LayoutFiles en = layoutFiles(1);
    std::set<std::string> seen;
    for (int code : {1,  2,  3,  4,  5,  6,  11, 12, 13, 14, 15, 16, 21, 22, 23, 24,
                     25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}) {
        // Every function the program can perform has its own name in each language.
        EXPECT_TRUE(seen.insert("cn:" + readFunString(cn.main, code)).second) << code;
        EXPECT_TRUE(seen.insert("en:" + readFunString(en.main, code)).second) << code;
    }
    // The fixed macros are loaded from their own file in the data directory.
    MacroTable fixed(MacroTableKind::Fixed);
    const MacroLoadResult loaded = loadMacroFile(skinDir().parent_path() / "constMacro.dat", fixed);
    // Without the file there is nothing to compare, so the test stops here.
    ASSERT_TRUE(loaded.fileFound);
    ASSERT_GE(fixed.usedCount(), 8u);
    // English codes 31 to 38 must name the first eight fixed macros in order, with code 31 + i
    // matching record i.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(readFunString(en.main, 31 + static_cast<int>(i)),
                  utf16ToUtf8(fixed.records[i].nameView()))
            << "fixed macro " << i;
    }
}

} // namespace
} // namespace torvex::skintest

namespace torvex::skintest {
namespace {

// Mean absolute difference per channel between two pictures inside a rectangle.
double meanDifference(const QImage& a, const QImage& b, const LayoutEntry& e) {
    // Sums the per-channel absolute differences over the rectangle and ignores alpha. A 2 x 2
    // rectangle with one pixel differing by 10 in red and 2 in blue gives 12 / (3 x 4) = 1.0.
    double sum = 0;
    for (int y = e.y; y < e.y + e.h; ++y) {
        for (int x = e.x; x < e.x + e.w; ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Divides by the number of channel samples, so the rectangle must lie inside both pictures.
    return sum / (3.0 * e.w * e.h);
}

// A mean per-channel difference above this value counts as visibly different.
constexpr double kVisible = 4.0;

// The rows of a popup menu picture, stacked from the top at the mask's width.
std::vector<std::pair<std::string, LayoutEntry>> menuRows(const char* mask, int rows,
                                                          const std::string& name) {
    // Rows come from the mask's height by integer division, as in the popup size test, so any
    // remainder at the bottom belongs to no row.
    const QImage m = loadPicture(mask);
    const int rowHeight = m.height() / rows;
    std::vector<std::pair<std::string, LayoutEntry>> out;
    for (int r = 1; r <= rows; ++r) {
        // Names number the rows from 1, and row r starts at (r - 1) x row height. With 30-pixel
        // rows, row 3 covers y 60 to 89.
        out.emplace_back(name + " row " + std::to_string(r),
                         LayoutEntry{0, (r - 1) * rowHeight, m.width(), rowHeight, {}});
    }
    return out;
}

// Every entry the pointer can hit must change by more than kVisible between normal and over. Where
// a down picture exists, it must also change between normal and down and between over and down.
TEST(SkinPictures, EveryHotEntryLooksDifferentWhenHoveredAndWhenPressed) {
    const LayoutFiles files = layoutFiles(1);
    // A window's normal, over and down pictures (no down picture: nullptr) and the entries
    // copied from them.
    struct PageCase {
        std::array<const char*, 3> pictures;
        std::vector<std::pair<std::string, LayoutEntry>> hot;
    };
    const auto main = readTable(files.main, me::kCount);
    const auto adv = readTable(files.advance, ae::kCount);
    const auto color = readTable(files.color, ce::kCount);
    const auto warn = readTable(files.warning, we::kCount);
    // The three pages start empty and are filled below. The popups and the warning window are
    // appended after them.
    std::vector<PageCase> pages(3);
    pages[0].pictures = {"main_normal.jpg", "main_over.jpg", "main_down.jpg"};
    pages[1].pictures = {"advanced_normal.jpg", "advanced_over.jpg", "advanced_down.jpg"};
    pages[2].pictures = {"color_normal_pink.jpg", "color_over_red.jpg", "color_down_purple.jpg"};
    // Main entries through the last pointer target go on the main page. Shared entries also go on
    // the macro and colour pages, whose pictures draw them as well.
    for (int i = 0; i <= me::kMainPageTargets.last(); ++i) {
        const std::string name = "main " + std::to_string(i);
        pages[0].hot.emplace_back(name, main[static_cast<std::size_t>(i)]);
        if (me::kShared.contains(i)) {
            pages[1].hot.emplace_back(name, main[static_cast<std::size_t>(i)]);
            pages[2].hot.emplace_back(name, main[static_cast<std::size_t>(i)]);
        }
    }
    for (int k = 0; k <= ae::kPointerTargets.last(); ++k) {
        pages[1].hot.emplace_back("advanced " + std::to_string(k),
                                  adv[static_cast<std::size_t>(k)]);
    }
    for (int k = 0; k <= ce::kPointerTargets.last(); ++k) {
        pages[2].hot.emplace_back("colour " + std::to_string(k),
                                  color[static_cast<std::size_t>(k)]);
    }
    pages.push_back({{"menu_normal.jpg", "menu_over.jpg", "menu_down.jpg"},
                     menuRows("menu_mask.jpg", 10, "menu")});
    pages.push_back(
        {{"advanced menu_normal.jpg", "advanced menu_over.jpg", "advanced menu_down.jpg"},
         menuRows("advanced menu_mask.jpg", 12, "submenu")});
    pages.push_back(
        {{"warning_normal.jpg", "warning_over.jpg", nullptr},
         {{"warning answer 1", warn[we::kGoOn]}, {"warning answer 2", warn[we::kCancel]}}});
    for (const PageCase& page : pages) {
        const QImage normal = loadPicture(page.pictures[0]);
        const QImage over = loadPicture(page.pictures[1]);
        ASSERT_FALSE(normal.isNull()) << page.pictures[0];
        ASSERT_EQ(over.size(), normal.size()) << page.pictures[1];
        // A null QImage stands for a window without a down picture and skips the down comparisons.
        const QImage down = page.pictures[2] != nullptr ? loadPicture(page.pictures[2]) : QImage();
        if (page.pictures[2] != nullptr) {
            ASSERT_EQ(down.size(), normal.size()) << page.pictures[2];
        }
        for (const auto& [name, e] : page.hot) {
            // Bounds are asserted first because meanDifference reads pixels without checking them.
            ASSERT_TRUE(normal.rect().contains(QRect(e.x, e.y, e.w, e.h)))
                << page.pictures[0] << " " << name;
            EXPECT_GT(meanDifference(normal, over, e), kVisible) << page.pictures[0] << " " << name;
            if (!down.isNull()) {
                EXPECT_GT(meanDifference(normal, down, e), kVisible)
                    << page.pictures[0] << " " << name;
                EXPECT_GT(meanDifference(over, down, e), kVisible)
                    << page.pictures[0] << " " << name;
            }
        }
    }
    // Drawn-only companions: the current-level marks come from the down picture, the button
    // highlights from the over picture.
    const QImage normal = loadPicture("main_normal.jpg");
    const QImage over = loadPicture("main_over.jpg");
    const QImage down = loadPicture("main_down.jpg");
    // Each current-level mark is compared only between normal and down, and each slot light only
    // between normal and over.
    for (int s = 0; s < me::kDpiCurrent.count; ++s) {
        EXPECT_GT(
            meanDifference(normal, down, main[static_cast<std::size_t>(me::kDpiCurrent.at(s))]),
            kVisible);
    }
    for (int k = 0; k < me::kSlotLights.count; ++k) {
        EXPECT_GT(
            meanDifference(normal, over, main[static_cast<std::size_t>(me::kSlotLights.at(k))]),
            kVisible)
            << "highlight of slot " << k;
    }
}

// Reads the preview rectangle from the English colour file. The five colour pictures must differ
// inside it and match around it.
TEST(SkinPictures, TheFivePreviewColoursDifferInsideThePreviewOnly) {
    const LayoutEntry preview = readTable(layoutFiles(1).color, ce::kCount)[ce::kPreview];
    const std::array<const char*, 5> names{"color_normal_gray.jpg", "color_over_blue.jpg",
                                           "color_normal_pink.jpg", "color_over_red.jpg",
                                           "color_down_purple.jpg"};
    std::vector<QImage> images;
    for (const char* n : names) {
        images.push_back(loadPicture(n));
    }
    // All ten pairs among the five pictures are compared.
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t j = i + 1; j < images.size(); ++j) {
            EXPECT_GT(meanDifference(images[i], images[j], preview), kVisible)
                << names[i] << " and " << names[j];
        }
    }
    // Around the preview the lighting leaves no trace: a 4-pixel ring about it is the same in
    // every colour. Pictures of one kind are compared (normal with normal, over with over), so
    // that only the lighting can make a difference.
    const std::array<std::pair<const char*, LayoutEntry>, 4> ring{{
        {"above", {preview.x - 4, preview.y - 4, preview.w + 8, 4, {}}},
        {"below", {preview.x - 4, preview.y + preview.h, preview.w + 8, 4, {}}},
        {"left", {preview.x - 4, preview.y, 4, preview.h, {}}},
        {"right", {preview.x + preview.w, preview.y, 4, preview.h, {}}},
    }};
    // The four strips form a ring 4 pixels wide outside the preview, and the above and below
    // strips also cover the corners.
    for (const auto& [side, strip] : ring) {
        // Gray and pink are both normal pictures, and blue and red are both over pictures. Purple
        // is the only down picture, has no partner of its kind and is left out. A mean under 2.0
        // counts as unchanged.
        EXPECT_LT(meanDifference(images[0], images[2], strip), 2.0) << "gray and pink, " << side;
        EXPECT_LT(meanDifference(images[1], images[3], strip), 2.0) << "blue and red, " << side;
    }
}

} // namespace
} // namespace torvex::skintest
