/*
 * Reads a skin's layout INI files into a SkinLayout. A file is picked by language and page, each
 * key's value is split on commas into up to seven fields, and fields 1 to 4 become clamped
 * positions and sizes while field 5 is kept as text. Each load function first checks that its file
 * is a regular file within ini::kMaxFileSize. If not, it reports the file, clears only the tables
 * it owns and returns false; otherwise it fills BUTTONPOS keys 0..N-1 and any extra sections.
 * Problems reach the LayoutReporter callbacks only when those are set.
 */
#include "ui/skin/skin_layout.h"

#include "common/ini_store.h"
#include "common/leading_int.h"

#include <algorithm>
#include <system_error>

namespace torvex::ui {
namespace fs = std::filesystem;

QString functionName(const SkinLayout& layout, int code) {
    // Codes outside 0..kFunStrings-1 give an empty name instead of indexing past the array.
    if (code < 0 || code >= kFunStrings) {
        return {};
    }
    return layout.funString[static_cast<std::size_t>(code)];
}

SkinFields readSkinEntry(const fs::path& file, const std::string& section, int key,
                         const LayoutReporter& reporter) {
    SkinFields fields;
    std::error_code ec;
    // This check runs on every call, so a missing file is reported once per entry read through
    // here and yields seven empty fields.
    if (!fs::is_regular_file(file, ec)) {
        if (reporter.missingFile) {
            reporter.missingFile(file);
        }
        return fields;
    }
    const QString value = QString::fromStdString(
        ini::readString(file, section, std::to_string(key), kLayoutBufferSize));
    // More than six commas means more than seven fields; the value is still read, and everything
    // after the sixth comma stays in field 6, so "a,b,c,d,e,f,g,h" gives field 6 "g,h".
    if (value.count(QLatin1Char(',')) > 6 && reporter.malformedValue) {
        reporter.malformedValue(file, section, key);
    }
    qsizetype start = 0;
    for (std::size_t k = 0; k < 6; ++k) {
        const qsizetype comma = value.indexOf(QLatin1Char(','), start);
        // A short value fills only its leading fields: "0,10,20" gives fields 0 to 2 and leaves 3
        // to 6 empty, and an empty value leaves them all empty.
        if (comma < 0) {
            fields[k] = value.mid(start);
            return fields;
        }
        fields[k] = value.mid(start, comma - start);
        start = comma + 1;
    }
    fields[6] = value.mid(start);
    return fields;
}

fs::path layoutFilePath(const fs::path& skinDir, int language, LayoutFile which) {
    // Any nonzero language selects the English files under INI_EN; only 0 selects INI_CN.
    const bool english = language != 0;
    const char* name = nullptr;
    switch (which) {
    case LayoutFile::Main:
        name = english ? "skin_main_en.ini" : "skin_main.ini";
        break;
    case LayoutFile::Color:
        name = english ? "skin_color_en.ini" : "skin_color.ini";
        break;
    case LayoutFile::Advanced:
        name = english ? "skin_advance_en.ini" : "skin_advance.ini";
        break;
    case LayoutFile::Warning:
        name = english ? "LBWarning_en.ini" : "LBWarning.ini";
        break;
    }
    return skinDir / (english ? "INI_EN" : "INI_CN") / name;
}

namespace {

// Positions and sizes are limited to +-kLayoutNumberLimit, so that the sums hit tests and
// painting make of them (x + width and the like) stay within int.
int number(const QString& field) {
    return std::clamp(leadingInt(field.toStdU16String()), -kLayoutNumberLimit, kLayoutNumberLimit);
}

SkinEntry entryFrom(const SkinFields& f) {
    return SkinEntry{number(f[1]), number(f[2]), number(f[3]), number(f[4]), f[5]};
}

QRect rectFrom(const SkinFields& f) {
    const SkinEntry e = entryFrom(f);
    // Built from corners, so x 10 and width 5 give right 14; a width or height of 0 gives an empty
    // rectangle.
    return QRect(QPoint(e.x, e.y), QPoint(e.x + e.width - 1, e.y + e.height - 1));
}

// The file exists; otherwise it is reported once and the caller leaves its tables empty. A file
// above the size every read refuses is reported the same way: it cannot be used as a layout.
bool present(const fs::path& file, const LayoutReporter& reporter) {
    std::error_code ec;
    // file_size reports failure through ec, which is tested after the comparison, so a size that
    // cannot be read also counts as absent.
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) <= ini::kMaxFileSize && !ec) {
        return true;
    }
    if (reporter.missingFile) {
        reporter.missingFile(file);
    }
    return false;
}

template <std::size_t N>
void readButtons(const fs::path& file, std::array<SkinEntry, N>& table,
                 const LayoutReporter& reporter) {
    for (std::size_t k = 0; k < N; ++k) {
        // Field 0 of each BUTTONPOS entry is read but not used by entryFrom.
        table[k] = entryFrom(readSkinEntry(file, "BUTTONPOS", static_cast<int>(k), reporter));
    }
}

template <std::size_t N>
void clear(std::array<SkinEntry, N>& table) {
    table.fill(SkinEntry{});
}

} // namespace

bool loadMainLayout(const fs::path& skinDir, int language, SkinLayout& layout,
                    const LayoutReporter& reporter) {
    const fs::path file = layoutFilePath(skinDir, language, LayoutFile::Main);
    if (!present(file, reporter)) {
        // Cleared rather than left alone, so no entry from a previously loaded skin stays in the
        // table.
        clear(layout.mainLayout);
        layout.funString.fill(QString());
        return false;
    }
    readButtons(file, layout.mainLayout, reporter);
    // Key 0 is never read, so code 0 always names nothing; the names come from keys 1 onward.
    layout.funString[0].clear();
    for (int k = 1; k < kFunStrings; ++k) {
        layout.funString[static_cast<std::size_t>(k)] =
            readSkinEntry(file, "FUN_STRING", k, reporter)[0];
    }
    return true;
}

bool loadColorLayout(const fs::path& skinDir, int language, SkinLayout& layout,
                     const LayoutReporter& reporter) {
    const fs::path file = layoutFilePath(skinDir, language, LayoutFile::Color);
    if (!present(file, reporter)) {
        clear(layout.colorLayout);
        return false;
    }
    readButtons(file, layout.colorLayout, reporter);
    return true;
}

bool loadAdvancedLayout(const fs::path& skinDir, int language, SkinLayout& layout,
                        const LayoutReporter& reporter) {
    const fs::path file = layoutFilePath(skinDir, language, LayoutFile::Advanced);
    if (!present(file, reporter)) {
        clear(layout.advLayout);
        // Null rectangles have no positive width or height, so buildWindowShape leaves them out of
        // the advanced paint region.
        layout.repeatEditRect = layout.macroNameEditRect = QRect();
        layout.macroListRect = layout.eventListRect = QRect();
        return false;
    }
    readButtons(file, layout.advLayout, reporter);
    layout.repeatEditRect =
        rectFrom(readSkinEntry(file, "EDIT", advanced_entry::kRepeatEdit, reporter));
    layout.macroNameEditRect =
        rectFrom(readSkinEntry(file, "EDIT", advanced_entry::kMacroNameEdit, reporter));
    layout.macroListRect =
        rectFrom(readSkinEntry(file, "MACRODISPLAY", advanced_entry::kMacroList, reporter));
    layout.eventListRect =
        rectFrom(readSkinEntry(file, "MACRODISPLAY", advanced_entry::kEventList, reporter));
    return true;
}

bool loadWarningLayout(const fs::path& skinDir, int language, SkinLayout& layout,
                       const LayoutReporter& reporter) {
    const fs::path file = layoutFilePath(skinDir, language, LayoutFile::Warning);
    if (!present(file, reporter)) {
        clear(layout.warnLayout);
        return false;
    }
    readButtons(file, layout.warnLayout, reporter);
    return true;
}

} // namespace torvex::ui
