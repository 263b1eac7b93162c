/*
 * Turns one SkinDescription into the skin's files on disk: JPEG and BMP pictures at 1x and 2x,
 * eight INI layout files (Chinese and English for four windows), an SVG icon and PNG renders of
 * it. basePictures pairs each picture name with a painting closure, format and quality, and
 * pictureFiles expands that list to both scales. generateSkin walks the same lists in order, and
 * generatedFiles only reads their names, so both report the files in the same order. The first
 * failing step stops the run and leaves its message in *error.
 */
#include "skin_generator.h"

#include "skin_painter.h"
#include "ui/skin/layout_entries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <functional>
#include <utility>
#include <vector>

namespace torvex::skingen {
namespace {

namespace ae = ui::advanced_entry;

// Masks are saved at the top quality because their pixels decide which parts of a window are kept.
constexpr int kPageQuality = 92;
constexpr int kMaskQuality = 100;
// Each size becomes icons/torvex_<size>.png, rendered from the generated SVG.
const std::array<int, 8> kIconSizes{16, 22, 24, 32, 48, 64, 128, 256};

struct LayoutFile {
    const char* name;
    bool chinese;
    // Selects which SkinDescription table and which extra sections layoutFileText writes, and the
    // title pictureTitle gives.
    int kind; // 0 main, 1 colour, 2 advanced, 3 warning
};

// Paths are relative to the output directory; generateSkin creates INI_CN and INI_EN before
// writing them.
constexpr std::array<LayoutFile, 8> kLayoutFiles{{
    {"INI_CN/skin_main.ini", true, 0},
    {"INI_CN/skin_color.ini", true, 1},
    {"INI_CN/skin_advance.ini", true, 2},
    {"INI_CN/LBWarning.ini", true, 3},
    {"INI_EN/skin_main_en.ini", false, 0},
    {"INI_EN/skin_color_en.ini", false, 1},
    {"INI_EN/skin_advance_en.ini", false, 2},
    {"INI_EN/LBWarning_en.ini", false, 3},
}};

// Field 1 names the entry for people reading the file, fields 2 to 5 place it, field 6 is the
// caption and field 7 stays empty.
std::string entryValue(const Entry& e, bool chinese) {
    // Example: id "apply", rect (10, 20, 80, 24) and caption "Apply" give
    // "apply,10,20,80,24,Apply,", where the trailing comma leaves field 7 empty.
    return e.id + "," + std::to_string(e.r.x) + "," + std::to_string(e.r.y) + "," +
           std::to_string(e.r.w) + "," + std::to_string(e.r.h) + "," + (chinese ? e.cn : e.en) +
           ",";
}

// Same seven-field layout with empty caption and field 7, e.g. "macro_list,5,6,100,200,,".
std::string rectValue(const std::string& id, const Rect& r) {
    return id + "," + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) +
           "," + std::to_string(r.h) + ",,";
}

std::string keyed(int key, const std::string& value) {
    return std::to_string(key) + "=" + value + "\n";
}

// Keys run 0..N-1 in table order, so each key is the entry's index in its ui entry table.
template <std::size_t N>
void appendSection(std::string& out, const std::array<Entry, N>& table, bool chinese) {
    out += "[BUTTONPOS]\n";
    for (std::size_t i = 0; i < N; ++i) {
        out += std::to_string(i) + "=" + entryValue(table[i], chinese) + "\n";
    }
}

// Used only in the header comment of each layout file; kind 3 and any unknown kind fall to the
// warning title.
QString pictureTitle(int kind) {
    switch (kind) {
    case 0:
        return QStringLiteral("main page and function names");
    case 1:
        return QStringLiteral("lighting page");
    case 2:
        return QStringLiteral("macro page");
    default:
        return QStringLiteral("warning window");
    }
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    // QSaveFile replaces the target only when commit succeeds, so a short write or failed commit
    // leaves any earlier file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool saveImage(const QImage& image, const QString& path, const char* format, int quality,
               QString* error) {
    // Written beside the target and renamed, so a failed run never leaves half a picture.
    const QString temp = path + QStringLiteral(".part");
    // A quality of -1 asks Qt for the format's default.
    if (!image.save(temp, format, quality)) {
        QFile::remove(temp);
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // The old picture is removed only once the new one is fully saved; if the rename then fails,
    // the picture stays under its .part name.
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        *error = QStringLiteral("cannot rename %1").arg(temp);
        return false;
    }
    return true;
}

// The window-shape rule: a pixel whose red, green and blue all exceed 100 is cut away.
bool kept(QRgb c) {
    // Example: (120, 130, 90) is kept because blue is at most 100; (101, 101, 101) is cut away.
    return qRed(c) <= 100 || qGreen(c) <= 100 || qBlue(c) <= 100;
}

// Lossy saving can shift colours, so the saved file is read back and every pixel must land on the
// same kept or cut side as painted; colour changes that stay on one side are accepted.
bool checkMask(const QImage& intended, const QString& path, QString* error) {
    const QImage decoded(path);
    if (decoded.isNull() || decoded.size() != intended.size()) {
        *error = QStringLiteral("%1 does not decode to the mask's size").arg(path);
        return false;
    }
    // Both images are brought to RGB32 so pixel() yields comparable values whatever format each
    // came in.
    const QImage a = intended.convertToFormat(QImage::Format_RGB32);
    const QImage b = decoded.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (kept(a.pixel(x, y)) != kept(b.pixel(x, y))) {
                *error = QStringLiteral("%1: pixel (%2, %3) changes side after saving")
                             .arg(path)
                             .arg(x)
                             .arg(y);
                return false;
            }
        }
    }
    return true;
}

// paint builds the image at a given scale; mask marks files that checkMask re-reads after saving.
struct Picture {
    QString name;
    std::function<QImage(int scale)> paint;
    const char* format;
    int quality;
    bool mask;
};

// The 1x pictures; each is also written at 2x under its name with "@2x" before the suffix.
std::vector<Picture> basePictures(const SkinDescription& skin) {
    // These helpers adapt three painter signatures to one closure taking only the scale; the
    // closures hold skin by reference, so they must not outlive it.
    const auto page = [&skin](Page pg, State st, Lighting l = {}) {
        return [&skin, pg, st, l](int scale) { return paintPage(skin, pg, st, l, scale); };
    };
    const auto state = [&skin](QImage (*paint)(const SkinDescription&, State, int), State st) {
        return [&skin, paint, st](int scale) { return paint(skin, st, scale); };
    };
    const auto plain = [&skin](QImage (*paint)(const SkinDescription&, int)) {
        return [&skin, paint](int scale) { return paint(skin, scale); };
    };
    // Colour pages are tinted with the level colours; color_normal_gray.jpg gets the default
    // Lighting value.
    const Rgb blue = kLevelColours[0];
    const Rgb pink = kLevelColours[1];
    const Rgb red = kLevelColours[2];
    const Rgb purple = kLevelColours[3];
    // Only main_mask.jpg and warning_mask.bmp carry the mask flag; the menu masks use mask quality
    // but are not read back.
    return {
        {"main_normal.jpg", page(Page::Main, State::Normal), "JPG", kPageQuality, false},
        {"main_over.jpg", page(Page::Main, State::Over), "JPG", kPageQuality, false},
        {"main_down.jpg", page(Page::Main, State::Down), "JPG", kPageQuality, false},
        {"advanced_normal.jpg", page(Page::Advanced, State::Normal), "JPG", kPageQuality, false},
        {"advanced_over.jpg", page(Page::Advanced, State::Over), "JPG", kPageQuality, false},
        {"advanced_down.jpg", page(Page::Advanced, State::Down), "JPG", kPageQuality, false},
        {"color_normal_pink.jpg", page(Page::Colour, State::Normal, pink), "JPG", kPageQuality,
         false},
        {"color_over_red.jpg", page(Page::Colour, State::Over, red), "JPG", kPageQuality, false},
        {"color_down_purple.jpg", page(Page::Colour, State::Down, purple), "JPG", kPageQuality,
         false},
        {"color_normal_gray.jpg", page(Page::Colour, State::Normal), "JPG", kPageQuality, false},
        {"color_over_blue.jpg", page(Page::Colour, State::Over, blue), "JPG", kPageQuality, false},
        {"main_mask.jpg", plain(paintWindowMask), "JPG", kMaskQuality, true},
        {"dpi_slider.jpg", plain(paintKnob), "JPG", kPageQuality, false},
        {"menu_mask.jpg", plain(paintMenuMask), "JPG", kMaskQuality, false},
        {"menu_normal.jpg", state(paintMenu, State::Normal), "JPG", kPageQuality, false},
        {"menu_over.jpg", state(paintMenu, State::Over), "JPG", kPageQuality, false},
        {"menu_down.jpg", state(paintMenu, State::Down), "JPG", kPageQuality, false},
        {"advanced menu_mask.jpg", plain(paintSubMenuMask), "JPG", kMaskQuality, false},
        {"advanced menu_normal.jpg", state(paintSubMenu, State::Normal), "JPG", kPageQuality,
         false},
        {"advanced menu_over.jpg", state(paintSubMenu, State::Over), "JPG", kPageQuality, false},
        {"advanced menu_down.jpg", state(paintSubMenu, State::Down), "JPG", kPageQuality, false},
        {"warning_mask.bmp", plain(paintWarningMask), "BMP", -1, true},
        {"warning_normal.jpg", state(paintWarning, State::Normal), "JPG", kPageQuality, false},
        {"warning_over.jpg", state(paintWarning, State::Over), "JPG", kPageQuality, false},
    };
}

// picture points into the vector given to pictureFiles, which must stay alive and unchanged while
// these are used.
struct ScaledPicture {
    const Picture* picture;
    int scale;
    QString name;
};

// Every picture file: the 1x set first, then the 2x set.
std::vector<ScaledPicture> pictureFiles(const std::vector<Picture>& base) {
    std::vector<ScaledPicture> files;
    // With 24 base pictures this yields 48 files, all 1x before any 2x.
    for (int scale : {1, 2}) {
        for (const Picture& p : base) {
            files.push_back({&p, scale, scaledPictureName(p.name, scale)});
        }
    }
    return files;
}

} // namespace

QString scaledPictureName(const QString& name, int scale) {
    if (scale == 1) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral("@%1x").arg(scale);
    return dot < 0 ? name + suffix : name.left(dot) + suffix + name.mid(dot);
}

// Returns an empty array when the name matches no entry of kLayoutFiles.
QByteArray layoutFileText(const SkinDescription& skin, const QString& name) {
    for (const LayoutFile& f : kLayoutFiles) {
        if (name != QLatin1String(f.name)) {
            continue;
        }
        // The header is two ';' comment lines ahead of the first section.
        std::string out = "; TORVEX V3 skin: " + pictureTitle(f.kind).toStdString() + " (" +
                          (f.chinese ? "Chinese" : "English") +
                          ").\n; Generated by tools/skingen from one description of the whole "
                          "skin; change the generator and regenerate.\n";
        switch (f.kind) {
        case 0:
            appendSection(out, skin.main, f.chinese);
            out += "[FUN_STRING]\n";
            // Writes codes 1..54; slot 0 of the 55-element arrays is skipped.
            for (std::size_t code = 1; code < skin.funCn.size(); ++code) {
                out += std::to_string(code) + "=" +
                       (f.chinese ? skin.funCn[code] : skin.funEn[code]) + "\n";
            }
            break;
        case 1:
            appendSection(out, skin.color, f.chinese);
            break;
        case 2:
            appendSection(out, skin.adv, f.chinese);
            out += "[EDIT]\n";
            // Keys here come from the advanced_entry constants rather than table indices.
            out += keyed(ae::kRepeatEdit, rectValue("repeat_count", skin.repeatEdit));
            out += keyed(ae::kMacroNameEdit, rectValue("macro_name", skin.macroNameEdit));
            out += "[MACRODISPLAY]\n";
            out += keyed(ae::kMacroList, rectValue("macro_list", skin.macroList));
            out += keyed(ae::kEventList, rectValue("event_list", skin.eventList));
            break;
        default:
            appendSection(out, skin.warn, f.chinese);
            break;
        }
        return QByteArray::fromStdString(out);
    }
    return {};
}

QStringList generatedFiles() {
    QStringList files;
    // The closures are built only to read their names; nothing is painted here.
    const std::vector<Picture> base = basePictures(skin());
    for (const ScaledPicture& p : pictureFiles(base)) {
        files << p.name;
    }
    for (const LayoutFile& f : kLayoutFiles) {
        files << QString::fromLatin1(f.name);
    }
    files << QStringLiteral("icons/torvex.svg");
    for (int size : kIconSizes) {
        files << QStringLiteral("icons/torvex_%1.png").arg(size);
    }
    return files;
}

bool generateSkin(const SkinDescription& skin, const QString& dir, QString* error) {
    // The highlight check runs before any directory or file is touched, so a rejected description
    // writes nothing.
    if (!checkHighlights(skin, error)) {
        return false;
    }
    const QDir root(dir);
    // mkpath also succeeds when the directory already exists.
    for (const char* sub : {"INI_CN", "INI_EN", "icons"}) {
        if (!root.mkpath(QString::fromLatin1(sub))) {
            *error =
                QStringLiteral("cannot create %1").arg(root.filePath(QString::fromLatin1(sub)));
            return false;
        }
    }
    const std::vector<Picture> base = basePictures(skin);
    for (const ScaledPicture& file : pictureFiles(base)) {
        const Picture& picture = *file.picture;
        // Each picture is painted just before it is saved, at scale 1 or 2.
        const QImage image = picture.paint(file.scale);
        const QString path = root.filePath(file.name);
        if (!saveImage(image, path, picture.format, picture.quality, error)) {
            return false;
        }
        // The check reads back the file just written, so it sees what JPEG or BMP encoding
        // produced.
        if (picture.mask && !checkMask(image, path, error)) {
            return false;
        }
    }
    for (const LayoutFile& f : kLayoutFiles) {
        const QString name = QString::fromLatin1(f.name);
        if (!writeFile(root.filePath(name), layoutFileText(skin, name), error)) {
            return false;
        }
    }
    // The SVG is written first and every PNG is rendered from these same bytes.
    const QByteArray svg = iconSvg();
    if (!writeFile(root.filePath(QStringLiteral("icons/torvex.svg")), svg, error)) {
        return false;
    }
    for (int size : kIconSizes) {
        const QString path = root.filePath(QStringLiteral("icons/torvex_%1.png").arg(size));
        if (!saveImage(renderIcon(svg, size), path, "PNG", -1, error)) {
            return false;
        }
    }
    return true;
}

} // namespace torvex::skingen
