/*
 * Renders preview pictures of the skin for a visual check and lays them out on one PNG contact
 * sheet. composePage paints one window page in one language by starting from the page's normal
 * picture, copying entry rectangles from its over and down pictures to show hover, press and a
 * fixed sample state, writing captions, then blanking pixels outside the window shape. composeMenu
 * and composeWarning do the same for the function menu, its submenus and the warning window.
 * writeContactSheet calls them for every page and language, adds a 1x/2x detail and shrunken
 * copies of the generated pictures, and saves the result.
 */
#include "contact_sheet.h"

#include "skin_generator.h"
#include "ui/skin/caption_fonts.h"
#include "ui/skin/layout_entries.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <array>
#include <vector>

namespace torvex::skingen {
namespace {

namespace me = ui::main_entry;
namespace ce = ui::colour_entry;
namespace ae = ui::advanced_entry;
namespace we = ui::warning_entry;

// A typical state to show: default button functions, level 2 current, level 4 off.
constexpr std::array<int, 7> kButtonFunction{1, 2, 3, 5, 4, 16, 15};
constexpr std::array<int, 4> kDpiSet{0, 1, 2, 4};
constexpr std::array<int, 4> kDpiEnabled{1, 1, 1, 0};
constexpr int kDpiLevel = 1;
constexpr int kCurConfig = 1;
constexpr int kWheelStatus = 1;
constexpr int kPointerSpeed = 4;
constexpr int kWheelSpeed = 2;
constexpr int kFireTime = 50;
constexpr int kLedStatus = 0;

// The picture is converted to RGB32 so that pixel reads and writes in the mask passes work on one
// format whatever the file holds.
QImage load(const QString& dir, const char* name) {
    QImage image(QDir(dir).filePath(QString::fromUtf8(name)));
    return image.convertToFormat(QImage::Format_RGB32);
}

// Source and target rectangles are the same, so the state pictures must line up pixel for pixel
// with the normal picture. Empty rectangles, such as those of hidden entries, are skipped.
void copyEntry(QPainter& p, const QImage& from, const Rect& r) {
    if (!r.empty()) {
        p.drawImage(QRect(r.x, r.y, r.w, r.h), from, QRect(r.x, r.y, r.w, r.h));
    }
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Text at the program's position: the rectangle's top-left as the text's top-left.
void drawAt(QPainter& p, int x, int y, const QString& s) {
    // QPainter::drawText with a point takes the baseline, so the font's ascent is added to turn
    // the given top edge into a baseline.
    p.drawText(QPoint(x, y + QFontMetrics(p.font()).ascent()), s);
}

void drawCentred(QPainter& p, const Rect& r, const QString& s) {
    const QFontMetrics fm(p.font());
    // Integer centring: a 150-pixel-wide rectangle with 60-pixel-wide text starts the text 45
    // pixels in; text wider than the rectangle gets a negative offset and overhangs both sides.
    drawAt(p, r.x + (r.w - fm.horizontalAdvance(s)) / 2, r.y + (r.h - fm.height()) / 2, s);
}

// Hands back the main entry's rectangle and its caption through the two out-parameters, choosing
// the Chinese text when the preview language is 0 and the English text otherwise.
const Entry& caption(const SkinDescription& skin, const Preview& pv, int i, Rect* rect,
                     QString* s) {
    const Entry& e = skin.main.at(static_cast<std::size_t>(i));
    *rect = e.r;
    *s = text(pv.language == 0 ? e.cn : e.en);
    return e;
}

// Paints sample contents where the macro page's list boxes and edit fields sit, since those areas
// are only plain rectangles in the skin description and carry no picture of their own.
void drawControls(QPainter& p, const SkinDescription& skin, bool chinese) {
    // Stand-ins for the four child controls: white on black in font A, as the program sets them.
    p.setFont(ui::captionFont(chinese ? 0 : 1));
    const QFontMetrics fm(p.font());
    for (const Rect* r :
         {&skin.macroList, &skin.eventList, &skin.macroNameEdit, &skin.repeatEdit}) {
        p.fillRect(QRect(r->x, r->y, r->w, r->h), Qt::black);
    }
    p.setPen(Qt::white);
    const QStringList macros =
        chinese ? QStringList{QStringLiteral("连招一"), QStringLiteral("快速建造"),
                              QStringLiteral("复制粘贴")}
                : QStringList{QStringLiteral("Combo 1"), QStringLiteral("Quick build"),
                              QStringLiteral("Copy & paste")};
    for (qsizetype i = 0; i < macros.size(); ++i) {
        // Rows are one font height plus 2 pixels apart and start 2 pixels below the list's top, so
        // with a 16-pixel font the third row starts 38 pixels down.
        const int y = skin.macroList.y + 2 + static_cast<int>(i) * (fm.height() + 2);
        // The first macro is drawn as the selected row, on a blue band the full width of the list.
        if (i == 0) {
            p.fillRect(QRect(skin.macroList.x, y, skin.macroList.w, fm.height()),
                       QColor(0, 120, 215));
        }
        drawAt(p, skin.macroList.x + 3, y, macros[i]);
    }
    const QStringList events{QStringLiteral("[↓]Q"), QStringLiteral("    30ms"),
                             QStringLiteral("[↑]Q"), QStringLiteral("    120ms"),
                             QStringLiteral("[↓]E"), QStringLiteral("    30ms"),
                             QStringLiteral("[↑]E")};
    for (qsizetype i = 0; i < events.size(); ++i) {
        drawAt(p, skin.eventList.x + 3,
               skin.eventList.y + 2 + static_cast<int>(i) * (fm.height() + 2), events[i]);
    }
    // The name field shows the selected macro's name, and the repeat field shows a count of three,
    // which matches the repeat mode drawn as checked on this page.
    drawCentred(p, skin.macroNameEdit, macros[0]);
    drawCentred(p, skin.repeatEdit, QStringLiteral("3"));
}

} // namespace

// Draws one window page. pv.page picks the picture set (0 main, 1 macro, 2 lighting), and
// pv.language picks Chinese at 0 and English at 1. The hot fields name the hovered entry in each
// page's table, with 255 meaning none.
QImage composePage(const SkinDescription& skin, const QString& dir, const Preview& pv) {
    static constexpr std::array<std::array<const char*, 3>, 3> kNames{{
        {"main_normal.jpg", "main_over.jpg", "main_down.jpg"},
        {"advanced_normal.jpg", "advanced_over.jpg", "advanced_down.jpg"},
        {"color_normal_pink.jpg", "color_over_red.jpg", "color_down_purple.jpg"},
    }};
    // std::array::at throws for a page outside 0 to 2 before any picture is loaded.
    const auto& names = kNames.at(static_cast<std::size_t>(pv.page));
    QImage target = load(dir, names[0]);
    const QImage over = load(dir, names[1]);
    const QImage down = load(dir, names[2]);
    const bool chinese = pv.language == 0;
    QPainter p(&target);

    // Hover or press of the page's own entry.
    const auto hotCopy = [&](const Rect& r, int hot) {
        if (hot != 255) {
            copyEntry(p, pv.mouseDown ? down : over, r);
        }
    };
    if (pv.page == 0 && pv.hotMain != 255) {
        hotCopy(skin.main.at(static_cast<std::size_t>(pv.hotMain)).r, pv.hotMain);
    } else if (pv.page == 1 && pv.hotAdv != 255 && !(pv.mouseDown && pv.hotAdv == ae::kFireBar)) {
        hotCopy(skin.adv.at(static_cast<std::size_t>(pv.hotAdv)).r, pv.hotAdv);
    } else if (pv.page == 2 && pv.hotColor != 255) {
        hotCopy(skin.color.at(static_cast<std::size_t>(pv.hotColor)).r, pv.hotColor);
    }
    if (pv.page == 0) {
        // kDpiLevel 1 marks the second level as the current one.
        copyEntry(p, down, skin.main[me::kDpiCurrent.at(kDpiLevel)].r);
        const QImage knob = load(dir, "dpi_slider.jpg");
        // Each level's knob goes to the step that kDpiSet picks for it: levels 0 to 3 sit at steps
        // 0, 1, 2 and 4. Only the knob picture's top-left part, the size of the step entry, is
        // drawn.
        for (std::size_t s = 0; s < kDpiSet.size(); ++s) {
            const int level = static_cast<int>(s);
            const Rect& e =
                skin.main.at(static_cast<std::size_t>(me::dpiStep(level, kDpiSet[s]))).r;
            p.drawImage(QPoint(e.x, e.y), knob, QRect(0, 0, e.w, e.h));
            if (kDpiEnabled[s] == 1) {
                copyEntry(p, down,
                          skin.main.at(static_cast<std::size_t>(me::kDpiEnable.at(level))).r);
            }
        }
        copyEntry(p, down, skin.main[kWheelStatus == 0 ? me::kWheelOff : me::kWheelOn].r);
        // Hovering a button slot also lights that button's part of the mouse drawing, taken from
        // the over picture.
        if (me::kButtonSlots.contains(pv.hotMain)) {
            copyEntry(p, over, skin.main.at(static_cast<std::size_t>(me::slotLight(pv.hotMain))).r);
        }
    } else if (pv.page == 1) {
        copyEntry(p, down,
                  skin.adv.at(static_cast<std::size_t>(ae::kPointerSpeeds.at(kPointerSpeed))).r);
        copyEntry(p, down,
                  skin.adv.at(static_cast<std::size_t>(ae::kWheelSpeeds.at(kWheelSpeed))).r);
        const Rect& bar = skin.adv[ae::kFireBar].r;
        // The fire bar is filled in proportion to a 0 to 300 ms range: with 50 ms and a 192-pixel
        // bar, 50 × 192 / 300 = 32 pixels come from the down picture.
        copyEntry(p, down, Rect{bar.x, bar.y, kFireTime * bar.w / 300, bar.h});
        copyEntry(p, down, skin.adv[ae::kRepeatMode].r); // the shown macro repeats
    } else {
        copyEntry(p, down, skin.color.at(static_cast<std::size_t>(ce::kModes.at(kLedStatus))).r);
        // The lighting preview field is filled from a separate blue picture rather than from the
        // page's own over picture.
        copyEntry(p, load(dir, "color_over_blue.jpg"), skin.color[ce::kPreview].r);
    }
    // Shared top entries.
    const std::array<int, 3> tabs{me::kTabMain, me::kTabMacro, me::kTabLight};
    const int tab = tabs.at(static_cast<std::size_t>(pv.page));
    // Shared entries are checked in priority order: the current profile (kCurConfig 1, so the
    // first profile) is always pressed, then the hovered entry, then the open page's tab and the
    // chosen language button.
    for (int i = me::kShared.first; i <= me::kShared.last(); ++i) {
        const Rect& r = skin.main.at(static_cast<std::size_t>(i)).r;
        if (i == me::kProfiles.at(kCurConfig - 1)) {
            copyEntry(p, down, r);
        } else if (i == pv.hotMain) {
            copyEntry(p, pv.mouseDown ? down : over, r);
        } else if (i == tab || (i == me::kLanguageChinese && pv.language == 0) ||
                   (i == me::kLanguageEnglish && pv.language == 1)) {
            copyEntry(p, down, r);
        }
    }

    // Captions.
    const QFont fontA = ui::captionFont(pv.language);
    const QFont fontB = ui::dpiLabelFont(pv.language);
    // On page 0 the loop walks every main-page caption. On the other pages, indices up to the last
    // shared entry draw shared captions and higher ones map to k = i − kPageCaptionBase in that
    // page's own table.
    const int count = pv.page == 0   ? me::kMainPageCaptions.count
                      : pv.page == 1 ? ui::kPageCaptionBase + ae::kCount
                                     : ui::kPageCaptionBase + ce::kCount;
    for (int i = 0; i < count; ++i) {
        p.setFont(fontA);
        // The profile title alone is yellow; every other caption starts out white.
        QColor colour = i == me::kProfileTitle ? QColor(255, 255, 0) : QColor(255, 255, 255);
        Rect r;
        QString s;
        // Slot captions show the assigned function's name, left-aligned 5 pixels in and vertically
        // centred. For example, slot item 0 has function 1, which gives "Left click" in English.
        // The hovered slot is drawn in red.
        if (pv.page == 0 && me::kButtonSlots.contains(i)) {
            const int f = kButtonFunction.at(static_cast<std::size_t>(me::kButtonSlots.itemOf(i)));
            r = skin.main.at(static_cast<std::size_t>(i)).r;
            s = text(chinese ? skin.funCn.at(static_cast<std::size_t>(f))
                             : skin.funEn.at(static_cast<std::size_t>(f)));
            p.setPen(i == pv.hotMain ? QColor(255, 0, 0) : colour);
            drawAt(p, r.x + 5, r.y + (r.h - QFontMetrics(p.font()).height()) / 2, s);
            continue;
        }
        if (i <= me::kShared.last() || pv.page == 0) {
            caption(skin, pv, i, &r, &s);
            // DPI level labels use the second font and are red for an enabled level and grey for a
            // disabled one, so with kDpiEnabled the fourth label is grey.
            if (pv.page == 0 && me::kDpiLabels.contains(i)) {
                p.setFont(fontB);
                colour = kDpiEnabled.at(static_cast<std::size_t>(me::kDpiLabels.itemOf(i))) == 1
                             ? QColor(255, 0, 0)
                             : QColor(128, 128, 128);
            }
        } else if (pv.page == 2) {
            const int k = i - ui::kPageCaptionBase;
            const Entry& e = skin.color.at(static_cast<std::size_t>(k));
            r = e.r;
            // The current-DPI value is overridden with a sample reading instead of the entry's own
            // caption.
            s = k == ce::kDpiValue ? QStringLiteral("1200") : text(chinese ? e.cn : e.en);
        } else {
            const int k = i - ui::kPageCaptionBase;
            const Entry& e = skin.adv.at(static_cast<std::size_t>(k));
            r = e.r;
            s = text(chinese ? e.cn : e.en);
            // Value entries carry sample text here: the fire time from kFireTime gives "50ms", and
            // two down and two up events match the sample event list.
            if (k == ae::kFireValue) {
                s = QStringLiteral("%1ms").arg(kFireTime);
            } else if (k == ae::kDownCount) {
                s = QStringLiteral("[↓]2");
            } else if (k == ae::kUpCount) {
                s = QStringLiteral("[↑]2");
            }
            if (k == pv.hotAdv) {
                colour = QColor(255, 0, 0);
            }
        }
        p.setPen(colour);
        drawCentred(p, r, s);
    }
    if (pv.page == 1) {
        drawControls(p, skin, chinese);
    }
    // The painter is ended before the per-pixel pass writes into the same image.
    p.end();
    // Outside the window shape nothing is shown.
    const QImage mask = load(dir, "main_mask.jpg");
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            const QRgb m = mask.pixel(x, y);
            // A pixel whose mask is bright in all three channels (each above 100) lies outside the
            // window and takes the sheet's backdrop colour, so the shape reads against the sheet.
            if (qRed(m) > 100 && qGreen(m) > 100 && qBlue(m) > 100) {
                target.setPixel(x, y, qRgb(40, 44, 52));
            }
        }
    }
    return target;
}

namespace {

// Draws the function menu, or with sub set one of its submenus, with row hover (1-based) in red.
// The rows show function names from consecutive codes starting at base + 1.
QImage composeMenu(const SkinDescription& skin, const QString& dir, bool chinese, bool sub,
                   int hover, int group) {
    const char* normal = sub ? "advanced menu_normal.jpg" : "menu_normal.jpg";
    const char* over = sub ? "advanced menu_over.jpg" : "menu_over.jpg";
    const int width = sub ? skin.subWidth : skin.menuWidth;
    const int rowHeight = sub ? skin.subRowHeight : skin.menuRowHeight;
    int rows = 10;
    int base = 0;
    if (sub) {
        // Submenu groups map to code ranges: group 7 gives 6 rows from code 11 (11 to 16), group 8
        // gives 10 rows from code 21 (21 to 30), and any other group gives 8 rows from code 31.
        // The main menu shows codes 1 to 10.
        rows = group == 7 ? 6 : (group == 8 ? 10 : 8);
        base = group == 7 ? 10 : (group == 8 ? 20 : 30);
    }
    // The picture is cropped to the menu's width and its row count plus one pixel, which keeps the
    // bottom border line; a picture smaller than this is padded by QImage::copy.
    QImage image = load(dir, normal).copy(0, 0, width, rows * rowHeight + 1);
    QPainter p(&image);
    // Only the hovered row's strip is copied from the over picture. With 28-pixel rows, hover 8
    // starts at y 196.
    p.drawImage(QPoint(0, (hover - 1) * rowHeight), load(dir, over),
                QRect(0, (hover - 1) * rowHeight, width, rowHeight));
    p.setFont(ui::captionFont(chinese ? 0 : 1));
    const QFontMetrics fm(p.font());
    for (int r = 1; r <= rows; ++r) {
        const auto code = static_cast<std::size_t>(base + r);
        const QString s = text(chinese ? skin.funCn.at(code) : skin.funEn.at(code));
        p.setPen(r == hover ? QColor(255, 0, 0) : QColor(255, 255, 255));
        drawAt(p, (width - fm.horizontalAdvance(s)) / 2,
               (r - 1) * rowHeight + (rowHeight - fm.height()) / 2, s);
    }
    p.end();
    return image;
}

// Draws the warning window with its go-on answer hovered and every caption in red, then blanks
// everything outside the window shape with the warning mask, as composePage does for the main
// window.
QImage composeWarning(const SkinDescription& skin, const QString& dir, bool chinese) {
    QImage image = load(dir, "warning_normal.jpg");
    QPainter p(&image);
    copyEntry(p, load(dir, "warning_over.jpg"), skin.warn[we::kGoOn].r);
    p.setFont(ui::captionFont(chinese ? 0 : 1));
    p.setPen(QColor(255, 0, 0));
    for (const Entry& e : skin.warn) {
        drawCentred(p, e.r, text(chinese ? e.cn : e.en));
    }
    p.end();
    const QImage mask = load(dir, "warning_mask.bmp");
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb m = mask.pixel(x, y);
            if (qRed(m) > 100 && qGreen(m) > 100 && qBlue(m) > 100) {
                image.setPixel(x, y, qRgb(40, 44, 52));
            }
        }
    }
    return image;
}

} // namespace

// Builds the whole contact sheet and writes it as PNG to path, creating the parent directory. It
// returns false with a message in error when a generated picture can't be read or the sheet can't
// be written.
bool writeContactSheet(const SkinDescription& skin, const QString& dir, const QString& path,
                       QString* error) {
    constexpr int kGap = 24;
    const int column = skin.width;
    const QColor backdrop(40, 44, 52);
    const QFont heading = [] {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(16);
        f.setBold(true);
        return f;
    }();
    const QFont small = [] {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(12);
        return f;
    }();

    // Pages in both languages: the main page with its first button slot hovered, the macro page
    // with the record button hovered, the lighting page with its second mode hovered.
    std::vector<std::array<QImage, 2>> pages;
    // Three pages, each rendered in both languages, fill the two columns of the sheet: Chinese on
    // the left and English on the right.
    for (int page = 0; page < 3; ++page) {
        std::array<QImage, 2> pair;
        for (int language = 0; language < 2; ++language) {
            Preview pv;
            pv.language = language;
            pv.page = page;
            pv.hotMain = page == 0 ? me::kButtonSlots.first : 255;
            pv.hotAdv = page == 1 ? ae::kRecord : 255;
            pv.hotColor = page == 2 ? ce::kModes.at(1) : 255;
            pair[static_cast<std::size_t>(language)] = composePage(skin, dir, pv);
        }
        pages.push_back(pair);
    }
    // Only raster pictures go on the sheet, so the configuration and vector files in the generated
    // list are skipped.
    const QStringList files = generatedFiles();
    std::vector<std::pair<QString, QImage>> raw;
    for (const QString& f : files) {
        if (f.endsWith(QLatin1String(".ini")) || f.endsWith(QLatin1String(".svg"))) {
            continue;
        }
        QImage image(QDir(dir).filePath(f));
        if (image.isNull()) {
            *error = QStringLiteral("cannot read %1 for the contact sheet").arg(f);
            return false;
        }
        // Qt reads a "@2x" name at a device-pixel ratio of 2; here every pixel is shown. The 2x
        // pictures are shown at the size of their 1x twins.
        image.setDevicePixelRatio(1);
        // Window-sized pictures are shrunk to a quarter and menu-sized ones to a half, all
        // measured against their 1x size. For example, with an 800-pixel window a 1600-wide @2x
        // page gets divisor 8 and a 200-wide 1x menu gets divisor 2; a small 1x picture keeps
        // divisor 1 and is not rescaled.
        const int scale = f.contains(QLatin1String("@2x")) ? 2 : 1;
        int divisor = scale;
        if (image.width() >= skin.width * scale) {
            divisor = 4 * scale;
        } else if (image.width() >= skin.menuWidth * scale) {
            divisor = 2 * scale;
        }
        if (divisor > 1) {
            image = image.scaled(image.width() / divisor, image.height() / divisor,
                                 Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        raw.emplace_back(f, image);
    }

    // Two window-wide columns with a gap on each side and one between them; with an 800-pixel
    // window that is 1672 pixels.
    const int width = kGap * 3 + column * 2;
    const int popupHeight = 620;
    // Lay out the raw pictures in rows first to know the height.
    int rawHeight = 0;
    {
        // This dry run has to follow the same wrapping rules as the drawing loop at the end, or
        // the sheet height won't match what is drawn. Each item takes at least 120 pixels plus 16
        // of spacing, and each row adds 22 pixels for its name and 12 of spacing.
        int x = kGap;
        int rowH = 0;
        for (const auto& [name, image] : raw) {
            if (x + image.width() > width - kGap) {
                rawHeight += rowH + 22 + 12;
                x = kGap;
                rowH = 0;
            }
            x += std::max(image.width(), 120) + 16;
            rowH = std::max(rowH, image.height());
        }
        rawHeight += rowH + 22 + 12;
    }
    // A detail of the main page at 2x: the 1x picture enlarged against the 2x picture.
    const QRect detail(0, 0, column / 2 - kGap, 120);
    QImage one = QImage(QDir(dir).filePath(QStringLiteral("main_normal.jpg")))
                     .copy(detail)
                     .scaled(detail.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage two = QImage(QDir(dir).filePath(QStringLiteral("main_normal@2x.jpg")));
    two.setDevicePixelRatio(1);
    two = two.copy(QRect(detail.topLeft() * 2, detail.size() * 2));
    const int detailHeight = 40 + detail.height() * 2 + kGap;
    // The height adds, in order, the column headings, three page blocks (label, picture, gap), the
    // fixed popup band, the detail block, the picture heading and the wrapped picture rows.
    const int height = kGap + 30 + 3 * (skin.height + kGap + 24) + popupHeight + detailHeight + 40 +
                       rawHeight + kGap;
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(backdrop);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(heading);
    p.setPen(Qt::white);
    int y = kGap;
    p.drawText(QPoint(kGap, y + 18), QStringLiteral("Chinese"));
    p.drawText(QPoint(kGap * 2 + column, y + 18), QStringLiteral("English"));
    y += 30;
    static const std::array<const char*, 3> kPageNames{
        "Main page (slot 1 hovered; level 2 current, level 4 off)",
        "Macro page (record hovered; child controls drawn as stand-ins)",
        "Lighting page (mode 2 hovered; preview lit blue)"};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        p.setFont(small);
        p.drawText(QPoint(kGap, y + 14), QString::fromLatin1(kPageNames.at(i)));
        y += 24;
        p.drawImage(QPoint(kGap, y), pages[i][0]);
        p.drawImage(QPoint(kGap * 2 + column, y), pages[i][1]);
        y += skin.height + kGap;
    }
    // Popups: function menu with row 8 hovered and its submenu, and the warning window.
    p.setFont(small);
    p.drawText(QPoint(kGap, y + 14),
               QStringLiteral("Function menu (row 8 hovered) with its submenu, warning window"));
    y += 24;
    for (int language = 0; language < 2; ++language) {
        const bool chinese = language == 0;
        const int x0 = kGap + language * (column + kGap);
        const QImage menu = composeMenu(skin, dir, chinese, false, 8, 0);
        const QImage sub = composeMenu(skin, dir, chinese, true, 3, 8);
        p.drawImage(QPoint(x0, y + 60), menu);
        // The submenu sits at the menu's right edge, raised by two rows (56 pixels with 28-pixel
        // rows) from the menu's top.
        p.drawImage(QPoint(x0 + menu.width(), y + 60 + (8 - 10) * skin.menuRowHeight), sub);
        p.drawImage(QPoint(x0 + 40, y + 60 + menu.height() + 24),
                    composeWarning(skin, dir, chinese));
    }
    y += popupHeight;
    p.setFont(heading);
    p.drawText(QPoint(kGap, y + 18),
               QStringLiteral("At 200 %: the 1x picture enlarged (left), the 2x picture (right)"));
    y += 40;
    p.drawImage(QPoint(kGap, y), one);
    p.drawImage(QPoint(kGap * 2 + column, y), two);
    y += detail.height() * 2 + kGap;
    p.setFont(heading);
    p.drawText(QPoint(kGap, y + 18),
               QStringLiteral("Pictures (pages at 1/4, popups at 1/2; 2x ones at their 1x size)"));
    y += 40;
    int x = kGap;
    int rowH = 0;
    p.setFont(small);
    for (const auto& [name, image] : raw) {
        // This has to wrap exactly like the height pass above; each picture's name is drawn 16
        // pixels below it.
        if (x + image.width() > width - kGap) {
            y += rowH + 22 + 12;
            x = kGap;
            rowH = 0;
        }
        p.drawImage(QPoint(x, y), image);
        p.drawText(QPoint(x, y + image.height() + 16), name);
        x += std::max(image.width(), 120) + 16;
        rowH = std::max(rowH, image.height());
    }
    p.end();
    // The parent directory is created first, because QImage::save doesn't create missing
    // directories.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !sheet.save(path, "PNG")) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace torvex::skingen
