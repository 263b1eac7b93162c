/*
 * Builds a throwaway skin whose pictures are each one flat colour and whose layout files come from
 * fixed rectangle formulas, so tests can predict every composed pixel. The constructor makes sure
 * a QApplication exists, writes each picture, then writes the four layout files for language 0 and
 * language 1. writePicture records the colour each saved file really decodes to, and colour()
 * hands that back later. makeHome copies the factory data files and this skin into a home folder
 * for a window under test.
 */
#include "test_skin.h"

#include "common/ini_store.h"
#include "ui/skin/layout_entries.h"

#include <QApplication>
#include <QPainter>
#include <fstream>

namespace torvex::test_support {
namespace fs = std::filesystem;

// Ten entries per row, 40 px apart across and 30 px down from (10,10), each 36x26; k=13 gives
// x=10+3*40=130, y=10+1*30=40.
QRect mainRect(int k) {
    return {10 + (k % 10) * 40, 10 + (k / 10) * 30, 36, 26};
}
// Same grid as the main page but starting at y=100; the preview entry alone gets a larger box.
QRect colorRect(int k) {
    if (k == ui::colour_entry::kPreview) {
        return {300, 200, 100, 80};
    }
    return {10 + (k % 10) * 40, 100 + (k / 10) * 30, 36, 26};
}
QRect advRect(int k) {
    // The fire bar is a wide strip at y=310, still inside the 330 px high pictures.
    if (k == ui::advanced_entry::kFireBar) {
        return {10, 310, 300, 16};
    }
    return {10 + (k % 10) * 40, 100 + (k / 10) * 30, 36, 26};
}

namespace {

// Gives "label,x,y,w,h,caption," with a trailing comma; label m, mainRect(0) and caption Z0 give
// "m,10,10,36,26,Z0,".
std::string entryValue(const std::string& label, const QRect& r, const std::string& caption) {
    return label + "," + std::to_string(r.x()) + "," + std::to_string(r.y()) + "," +
           std::to_string(r.width()) + "," + std::to_string(r.height()) + "," + caption + ",";
}

void writeLayouts(const fs::path& skinDir, int language) {
    // Language 0 captions carry Z and its fun strings 函, any other language E and F, so a test can
    // tell which language's file was read.
    const std::string tag = language == 0 ? "Z" : "E";
    const auto file = [&](ui::LayoutFile f) { return ui::layoutFilePath(skinDir, language, f); };
    fs::create_directories(file(ui::LayoutFile::Main).parent_path());
    std::string text = "[BUTTONPOS]\n";
    for (int k = 0; k < ui::kMainEntries; ++k) {
        text +=
            std::to_string(k) + "=" + entryValue("m", mainRect(k), tag + std::to_string(k)) + "\n";
    }
    text += "[FUN_STRING]\n";
    // Fun string keys start at 1.
    for (int k = 1; k < ui::kFunStrings; ++k) {
        text += std::to_string(k) + "=" + (language == 0 ? "函" : "F") + std::to_string(k) + "\n";
    }
    std::ofstream(file(ui::LayoutFile::Main)) << text;

    text = "[BUTTONPOS]\n";
    for (int k = 0; k < ui::kColorEntries; ++k) {
        text += std::to_string(k) + "=" +
                entryValue("c", colorRect(k), tag + "c" + std::to_string(k)) + "\n";
    }
    std::ofstream(file(ui::LayoutFile::Color)) << text;

    text = "[BUTTONPOS]\n";
    for (int k = 0; k < ui::kAdvEntries; ++k) {
        text += std::to_string(k) + "=" +
                entryValue("a", advRect(k), tag + "a" + std::to_string(k)) + "\n";
    }
    // The edit boxes and lists take the fixed rectangles from the header, with empty captions.
    text += "[EDIT]\n3=" + entryValue("repeat", kRepeatEdit, "") +
            "\n4=" + entryValue("name", kNameEdit, "") + "\n";
    text += "[MACRODISPLAY]\n1=" + entryValue("macros", kMacroList, "") +
            "\n2=" + entryValue("events", kEventList, "") + "\n";
    std::ofstream(file(ui::LayoutFile::Advanced)) << text;

    text = "[BUTTONPOS]\n";
    // Warning entries stand in one column, 30 px apart, each 100 px wide.
    for (int k = 0; k < ui::kWarnEntries; ++k) {
        text += std::to_string(k) + "=" +
                entryValue("w", QRect(10, 10 + 30 * k, 100, 26), tag + "w" + std::to_string(k)) +
                "\n";
    }
    std::ofstream(file(ui::LayoutFile::Warning)) << text;
}

} // namespace

TestSkin::TestSkin() {
    ensureApplication();
    const std::pair<const char*, QColor> pictures[] = {
        {"main_normal.jpg", QColor(20, 20, 20)},
        {"main_over.jpg", QColor(0, 200, 0)},
        {"main_down.jpg", QColor(0, 0, 200)},
        {"advanced_normal.jpg", QColor(40, 40, 40)},
        {"advanced_over.jpg", QColor(0, 150, 0)},
        {"advanced_down.jpg", QColor(0, 0, 150)},
        {"color_normal_pink.jpg", QColor(250, 150, 200)},
        {"color_over_red.jpg", QColor(200, 0, 0)},
        {"color_down_purple.jpg", QColor(128, 0, 128)},
        {"color_over_blue.jpg", QColor(0, 0, 255)},
        {"color_normal_gray.jpg", QColor(128, 128, 128)},
        {"dpi_slider.jpg", QColor(0, 220, 220)},
        {"main_mask.jpg", QColor(0, 0, 0)},
    };
    for (const auto& [name, colour] : pictures) {
        writePicture(name, colour);
    }
    writeLayouts(dir(), 0);
    writeLayouts(dir(), 1);
}

void TestSkin::writeImage(const std::string& name, const QImage& image, const char* format) {
    // Quality 100 keeps JPEG loss small; it does not remove it.
    image.save(QString::fromStdString((dir() / name).string()), format, 100);
}

void TestSkin::writePicture(const std::string& name, QColor colour, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const bool bmp = name.ends_with(".bmp");
    writeImage(name, image, bmp ? "BMP" : "JPG");
    // The stored colour is read back from the saved file, since JPEG may shift it; an unreadable
    // file stores an invalid QColor.
    QImage back(QString::fromStdString((dir() / name).string()));
    colours_[name] = back.isNull() ? QColor() : QColor(back.pixel(0, 0));
}

QColor TestSkin::colour(const std::string& picture) const {
    const auto it = colours_.find(picture);
    // A picture never written gives an invalid QColor.
    return it == colours_.end() ? QColor() : it->second;
}

void TestSkin::writeLayoutValue(int language, ui::LayoutFile file, const std::string& section,
                                int key, const std::string& value) {
    // Only the given language's file changes; the other language keeps its generated value.
    ini::writeString(ui::layoutFilePath(dir(), language, file), section, std::to_string(key),
                     value);
}

void makeHome(const fs::path& home, const TestSkin& skin) {
    const fs::path data = fs::path(TORVEX_SOURCE_DIR) / "data";
    fs::create_directories(home);
    for (const char* f : {"config.ini", "Macro_CN.dat", "Macro_EN.dat", "constMacro.dat"}) {
        fs::copy_file(data / f, home / f, fs::copy_options::overwrite_existing);
    }
    // The skin is copied as it stands now, so pictures or keys written to it afterwards do not
    // reach this home.
    fs::copy(skin.dir(), home / "skins", fs::copy_options::recursive);
    // The factory macros of the real skin, for restore defaults.
    for (const char* lang : {"INI_CN", "INI_EN"}) {
        // The generated skin writes no defMacro.dat, so each language folder takes the real
        // skin's.
        fs::copy_file(data / "skins" / lang / "defMacro.dat",
                      home / "skins" / lang / "defMacro.dat", fs::copy_options::overwrite_existing);
    }
}

void ensureApplication() {
    // An application made earlier, such as one with a screen configuration, is kept as it is.
    if (QApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // Static, because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        // Never deleted, so it lasts until the process ends.
        new QApplication(argc, argv);
    }
}

} // namespace torvex::test_support
