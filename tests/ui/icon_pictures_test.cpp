// The icon's pictures as libpng reads them must be what Qt's own reader makes of the same files,
// whatever the PNG's colour type; a file that cannot be an icon is left out.
#include "test_skin.h"
#include "ui/skin/icon_pictures.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace torvex::ui {
namespace {

namespace fs = std::filesystem;

fs::path iconFile(const fs::path& skin, int size) {
    return skin / "icons" / ("torvex_" + std::to_string(size) + ".png");
}

// A picture with every alpha level and colour ramps, so that rounding in the premultiplication
// or a swapped channel shows.
QImage ramp(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            image.setPixel(x, y,
                           qRgba((x * 255) / size, (y * 255) / size, ((x + y) * 7) % 256,
                                 ((x * size + y) * 13) % 256));
        }
    }
    return image;
}

QImage asQtReadsIt(const fs::path& file) {
    return QImage(QString::fromStdString(file.string()))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(IconPictures, ReadAsQtReadsThemInEveryColourType) {
    test_support::ensureApplication();
    QTemporaryDir dir;
    const fs::path skin = dir.path().toStdString();
    fs::create_directories(skin / "icons");
    QImage palette = ramp(22).convertToFormat(QImage::Format_Indexed8);
    palette.setColor(0, qRgba(10, 20, 30, 0)); // a transparent palette entry
    const std::vector<std::pair<int, QImage>> written{
        {16, ramp(16)},                                            // RGBA
        {22, palette},                                             // palette with tRNS
        {24, ramp(24).convertToFormat(QImage::Format_RGB32)},      // RGB
        {32, ramp(32).convertToFormat(QImage::Format_Grayscale8)}, // grey
        {48, ramp(48).convertToFormat(QImage::Format_RGBA64)},     // 16 bits a channel
        {256, ramp(256)},
    };
    for (const auto& [size, image] : written) {
        ASSERT_TRUE(image.save(QString::fromStdString(iconFile(skin, size).string()), "PNG"));
    }

    const std::vector<QImage> read = readIconPictures(skin);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        const int size = written[i].first;
        SCOPED_TRACE(size);
        EXPECT_EQ(read[i].format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(read[i], asQtReadsIt(iconFile(skin, size)));
    }

    // The skin's own icons, as shipped.
    const fs::path shipped = fs::path(TORVEX_SOURCE_DIR) / "data" / "skins";
    const std::vector<QImage> own = readIconPictures(shipped);
    ASSERT_EQ(own.size(), kIconSizes.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        SCOPED_TRACE(kIconSizes[i]);
        EXPECT_EQ(own[i].size(), QSize(kIconSizes[i], kIconSizes[i]));
        EXPECT_EQ(own[i], asQtReadsIt(iconFile(shipped, kIconSizes[i])));
    }
    const QIcon icon = iconFromPictures(own);
    EXPECT_EQ(icon.availableSizes().size(), static_cast<qsizetype>(kIconSizes.size()));
    EXPECT_EQ(
        icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
        own[5]);
}

TEST(IconPictures, DamagedOversizedAndMissingFilesAreLeftOut) {
    test_support::ensureApplication();
    QTemporaryDir dir;
    const fs::path skin = dir.path().toStdString();
    fs::create_directories(skin / "icons");
    ASSERT_TRUE(ramp(16).save(QString::fromStdString(iconFile(skin, 16).string()), "PNG"));
    ASSERT_TRUE(ramp(64).save(QString::fromStdString(iconFile(skin, 64).string()), "PNG"));
    // Cut short in the middle of its pixels.
    ASSERT_TRUE(ramp(128).save(QString::fromStdString(iconFile(skin, 128).string()), "PNG"));
    fs::resize_file(iconFile(skin, 128), fs::file_size(iconFile(skin, 128)) / 2);
    // Not a PNG at all, and a folder where a file should be.
    std::ofstream(iconFile(skin, 24)) << "GIF89a";
    fs::create_directory(iconFile(skin, 32));
    // Far larger than any icon.
    ASSERT_TRUE(QImage(2048, 1, QImage::Format_ARGB32)
                    .save(QString::fromStdString(iconFile(skin, 256).string()), "PNG"));

    const std::vector<QImage> read = readIconPictures(skin);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], asQtReadsIt(iconFile(skin, 16)));
    EXPECT_EQ(read[1], asQtReadsIt(iconFile(skin, 64)));

    // No icon at all: the tray still gets a picture.
    EXPECT_TRUE(readIconPictures(skin / "none").empty());
    const QIcon fallback = iconFromPictures({});
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(fallback.availableSizes(), QList<QSize>{QSize(32, 32)});
}

} // namespace
} // namespace torvex::ui
