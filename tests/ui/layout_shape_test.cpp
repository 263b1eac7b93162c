// Layout files, picture cache and the window shape.
#include "test_skin.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/skin_images.h"
#include "ui/skin/skin_layout.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace torvex::ui {
namespace {
namespace fs = std::filesystem;
using test_support::TestSkin;
namespace me = main_entry;
namespace ce = colour_entry;
namespace ae = advanced_entry;
namespace we = warning_entry;

// Counts the loaders' missing-file reports and collects the key of every entry reported malformed,
// so a test can check what went wrong without reading any log.
struct Reports {
    int missing = 0;
    std::vector<int> malformedKeys;
    // Both callbacks capture `this`, so the returned reporter may only be used while this Reports
    // object is alive.
    LayoutReporter reporter() {
        return {
            [this](const fs::path&) { ++missing; },
            [this](const fs::path&, const std::string&, int key) { malformedKeys.push_back(key); }};
    }
};

TEST(SkinLayout, ReadSkinEntrySplitsValuesIntoSevenFields) {
    TestSkin skin;
    // Each case gives a raw layout value and the seven fields it must split into; `malformed`
    // marks the one value that has text past the sixth comma.
    struct Case {
        const char* value;
        std::array<const char*, 7> fields;
        bool malformed;
    } cases[] = {
        {"label,10,20,30,40,Caption,", {"label", "10", "20", "30", "40", "Caption", ""}, false},
        {"a,1,2,3,4,cap,x,y,z", {"a", "1", "2", "3", "4", "cap", "x,y,z"}, true},
        {"just a name", {"just a name", "", "", "", "", "", ""}, false},
        {"a,5,6", {"a", "5", "6", "", "", "", ""}, false},
        {"", {"", "", "", "", "", "", ""}, false},
    };
    // Case k is written under key k in section TEST of language 1's colour file, so a reported key
    // number names the case directly.
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        skin.writeLayoutValue(1, LayoutFile::Color, "TEST", k, cases[k].value);
    }
    Reports reports;
    const fs::path file = layoutFilePath(skin.dir(), 1, LayoutFile::Color);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
        const SkinFields f = readSkinEntry(file, "TEST", k, reports.reporter());
        // Fields past those present come back empty: "a,5,6" gives three filled fields and four
        // empty ones.
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(f[i].toStdString(), cases[k].fields[i]) << cases[k].value << " field " << i;
        }
    }
    // Only key 1 is reported: its seventh field keeps the rest of the line, "x,y,z", unsplit.
    // Short, bare and empty values are not malformed.
    EXPECT_EQ(reports.malformedKeys, std::vector<int>{1});
    EXPECT_EQ(reports.missing, 0);
}

// The same checks run for each of the three languages, each on a fresh layout with its own
// reports.
TEST(SkinLayout, LoadersFillEveryTableFromTheLanguagesFiles) {
    TestSkin skin;
    for (int language : {0, 1, 2}) {
        SkinLayout layout;
        Reports reports;
        EXPECT_TRUE(loadMainLayout(skin.dir(), language, layout, reports.reporter()));
        EXPECT_TRUE(loadColorLayout(skin.dir(), language, layout, reports.reporter()));
        EXPECT_TRUE(loadAdvancedLayout(skin.dir(), language, layout, reports.reporter()));
        EXPECT_TRUE(loadWarningLayout(skin.dir(), language, layout, reports.reporter()));
        // The expectations take the test skin's captions to be a language tag followed by the
        // entry number: "Z" for language 0 and "E" otherwise.
        const QString tag = language == 0 ? "Z" : "E";
        EXPECT_EQ(layout.mainLayout[me::kCount - 1].rect(), test_support::mainRect(me::kCount - 1));
        EXPECT_EQ(layout.mainLayout[me::kLanguageChinese].caption,
                  tag + QString::number(me::kLanguageChinese));
        EXPECT_EQ(layout.colorLayout[ce::kPreview].rect(), test_support::colorRect(ce::kPreview));
        EXPECT_EQ(layout.advLayout[ae::kFireBar].rect(), test_support::advRect(ae::kFireBar));
        EXPECT_EQ(layout.warnLayout[we::kMessage].caption,
                  tag + "w" + QString::number(we::kMessage));
        // Function name 0 is empty, while index 54 holds a name.
        EXPECT_TRUE(layout.funString[0].isEmpty());
        EXPECT_EQ(layout.funString[54], (language == 0 ? QString("函54") : QString("F54")));
        EXPECT_EQ(layout.repeatEditRect, test_support::kRepeatEdit);
        EXPECT_EQ(layout.macroNameEditRect, test_support::kNameEdit);
        EXPECT_EQ(layout.macroListRect, test_support::kMacroList);
        EXPECT_EQ(layout.eventListRect, test_support::kEventList);
        EXPECT_EQ(reports.missing, 0);
        EXPECT_TRUE(reports.malformedKeys.empty());
    }
}

TEST(SkinLayout, BadValuesGiveEmptyOrZeroEntriesAndAMissingFileIsReportedOnce) {
    TestSkin skin;
    // Three different profile entries of language 1's main file are overwritten, so each bad form
    // lands on an entry of its own.
    const int noCommas = me::kProfiles.at(1);
    const int badNumbers = me::kProfiles.at(2);
    const int huge = me::kProfiles.at(3);
    skin.writeLayoutValue(1, LayoutFile::Main, "BUTTONPOS", noCommas, "no commas here");
    skin.writeLayoutValue(1, LayoutFile::Main, "BUTTONPOS", badNumbers, "x, 12abc,-3,zz,40,cap,");
    SkinLayout layout;
    Reports reports;
    loadMainLayout(skin.dir(), 1, layout, reports.reporter());
    // A value with no commas sets no rectangle and no caption, so the whole entry equals a default
    // one.
    EXPECT_EQ(layout.mainLayout[noCommas], SkinEntry{});
    // "x, 12abc,-3,zz,40,cap," traced: the leading digits of " 12abc" give 12, "-3" gives -3, "zz"
    // has no digits and gives 0, and "40" gives 40. The name field "x" is not compared.
    EXPECT_EQ(layout.mainLayout[badNumbers], (SkinEntry{12, -3, 0, 40, "cap"}));
    // Numbers past int's range are cut, so hit tests and painting never overflow on them.
    skin.writeLayoutValue(1, LayoutFile::Main, "BUTTONPOS", huge,
                          "big,2147483647,-99999999999,9,9,");
    // Loading again into the same layout overwrites the entry for the changed key.
    loadMainLayout(skin.dir(), 1, layout, reports.reporter());
    // 2147483647 is cut down to kLayoutNumberLimit and -99999999999 up to -kLayoutNumberLimit.
    EXPECT_EQ(layout.mainLayout[huge],
              (SkinEntry{kLayoutNumberLimit, -kLayoutNumberLimit, 9, 9, ""}));
    // Even at x = INT_MAX the clamped entry takes no hit, so nothing in the hit test overflows.
    EXPECT_FALSE(layout.mainLayout[huge].contains(INT_MAX, 0));
    // An empty entry contains no point, not even its own origin.
    EXPECT_FALSE(layout.mainLayout[noCommas].contains(0, 0));

    // The same Reports has run through two main loads without a missing report. Once language 1's
    // advanced file is gone, the loader returns false and the count reaches exactly one.
    fs::remove(layoutFilePath(skin.dir(), 1, LayoutFile::Advanced));
    EXPECT_FALSE(loadAdvancedLayout(skin.dir(), 1, layout, reports.reporter()));
    EXPECT_EQ(reports.missing, 1);
    // With no advanced file, the advanced table and the event list rectangle stay empty.
    EXPECT_EQ(layout.advLayout[ae::kRecord], SkinEntry{});
    EXPECT_TRUE(layout.eventListRect.isEmpty());
    // Function names out of range on either side give an empty string rather than failing.
    EXPECT_TRUE(functionName(layout, 55).isEmpty());
    EXPECT_TRUE(functionName(layout, -1).isEmpty());
}

TEST(SkinLayout, ATenMegabyteLayoutFileStillLoadsItsEntries) {
    TestSkin skin;
    const fs::path file = layoutFilePath(skin.dir(), 1, LayoutFile::Main);
    std::string original;
    {
        std::ifstream in(file, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Ten megabytes of junk lines before the real sections.
    std::string junk;
    // Each junk line is 5 + 1000 + 1 = 1006 bytes, so the loop stops after 10424 lines, just past
    // 10 MiB (10485760 bytes).
    const std::string line = "junk=" + std::string(1000, 'x') + "\n";
    while (junk.size() < 10u * 1024 * 1024) {
        junk += line;
    }
    // The junk section comes first and the original sections follow unchanged, so the entries must
    // be found after ten megabytes of unrelated text.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "[JUNK]\n" << junk << original;
    // A skin file as installed: written long before it is read.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    SkinLayout layout;
    Reports reports;
    EXPECT_TRUE(loadMainLayout(skin.dir(), 1, layout, reports.reporter()));
    EXPECT_EQ(layout.mainLayout[me::kCount - 1].rect(), test_support::mainRect(me::kCount - 1));
    EXPECT_EQ(layout.mainLayout[me::kLanguageChinese].caption,
              "E" + QString::number(me::kLanguageChinese));
    EXPECT_EQ(reports.missing, 0);
}

TEST(SkinImages, APictureThatIsNotAJpegLoadsAsNothing) {
    test_support::ensureApplication();
    TestSkin skin;
    const fs::path picture = skin.dir() / "main_over.jpg";
    // The file now has a .jpg name but no picture data.
    std::ofstream(picture, std::ios::binary | std::ios::trunc) << "not a picture at all";
    ImageCache cache;
    // Bytes that decode as nothing and a file that does not exist both give a null image.
    EXPECT_TRUE(cache.load(picture).isNull());
    EXPECT_TRUE(cache.load(skin.dir() / "absent.jpg").isNull());
    // A FIFO in a picture's place would block a reader for ever; it loads as nothing at once.
    const fs::path fifo = skin.dir() / "main_down.jpg";
    fs::remove(fifo);
    // The FIFO is made with owner read and write only. If it cannot be made, the test stops here
    // rather than checking the wrong file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // If load opened and read the FIFO, this call would never return and the test would hang.
    EXPECT_TRUE(cache.load(fifo).isNull());
}

// Qt's reader is the reference, and both sides are converted to RGB32 so the comparison sees
// pixels and not formats.
QImage qtReads(const QByteArray& bytes) {
    return QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
}

TEST(SkinImages, JpegPicturesHaveTheSamePixelsAsQtsOwnReader) {
    test_support::ensureApplication();
    const fs::path shipped = fs::path(TORVEX_SOURCE_DIR) / "data" / "skins";
    TestSkin skin;
    int checked = 0;
    // Every .jpg among the shipped skins is checked, whole and cut short.
    for (const auto& entry : fs::directory_iterator(shipped)) {
        if (entry.path().extension() != ".jpg") {
            continue;
        }
        QFile file(QString::fromStdString(entry.path().string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The picture whole, and cut short (a damaged download): both decode as Qt decodes them.
        for (const QByteArray& data : {bytes, bytes.left(bytes.size() * 2 / 3)}) {
            // One copy path is rewritten for every picture and cut.
            const fs::path copy = skin.dir() / "copy.jpg";
            std::ofstream(copy, std::ios::binary | std::ios::trunc)
                .write(data.constData(), data.size());
            // An uncached instance decodes on every load, so a rewrite of the same path can never
            // be answered with an earlier picture.
            ImageCache cache(false);
            const QImage ours = cache.load(copy);
            ASSERT_FALSE(ours.isNull()) << entry.path();
            EXPECT_EQ(ours.convertToFormat(QImage::Format_RGB32), qtReads(data))
                << entry.path() << " of " << data.size() << " bytes";
            ++checked;
        }
    }
    // Each picture counts twice, once whole and once cut, so 40 means at least 20 shipped JPEGs
    // were compared.
    EXPECT_GE(checked, 40);

    // Not a JPEG the fast decoder takes: a PNG under a .jpg name, a CMYK JPEG. Qt's reader
    // still loads them.
    QImage picture(37, 21, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    const fs::path png = skin.dir() / "png.jpg";
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
    ImageCache cache(false);
    // A PNG under a .jpg name still gives the same pixels as the picture that was saved.
    EXPECT_EQ(cache.load(png).convertToFormat(QImage::Format_RGB32), picture);
    const fs::path cmyk = skin.dir() / "cmyk.jpg";
    // ImageMagick's convert writes the PNG as a CMYK JPEG; the "jpg:" prefix fixes the output
    // format. A non-zero exit stops the test.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("convert"),
                          {QString::fromStdString(png.string()), QStringLiteral("-colorspace"),
                           QStringLiteral("CMYK"), QString::fromStdString("jpg:" + cmyk.string())}),
        0);
    QFile cmykFile(QString::fromStdString(cmyk.string()));
    ASSERT_TRUE(cmykFile.open(QIODevice::ReadOnly));
    // The same uncached instance loads the CMYK file, whose pixels must match Qt's decoding of the
    // same bytes.
    const QImage cmykLoaded = cache.load(cmyk);
    ASSERT_FALSE(cmykLoaded.isNull());
    EXPECT_EQ(cmykLoaded.convertToFormat(QImage::Format_RGB32), qtReads(cmykFile.readAll()));
}

TEST(SkinImages, PicturesDecodedWideAreHeldAsLoadWideKeepsThem) {
    test_support::ensureApplication();
    const fs::path shipped = fs::path(TORVEX_SOURCE_DIR) / "data" / "skins";
    const std::vector<fs::path> files{shipped / "color_over_blue.jpg"};
    for (int scale : {1, 2}) {
        // By default, decodeAll gives RGB888 pixels. With `true` as the fourth argument it gives
        // RGB32 pixels, and the scale is set as the device pixel ratio.
        const auto narrow = ImageCache::decodeAll(files, scale);
        const auto wide = ImageCache::decodeAll(files, scale, ImageCache::Threads::One, true);
        ASSERT_EQ(narrow.size(), 1u);
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_EQ(narrow[0].image.format(), QImage::Format_RGB888);
        EXPECT_EQ(wide[0].image.format(), QImage::Format_RGB32);
        EXPECT_EQ(wide[0].image.devicePixelRatio(), scale);
        // Wide and narrow decodings hold the same pixels; only the format differs.
        EXPECT_EQ(wide[0].image, narrow[0].image.convertToFormat(QImage::Format_RGB32));
        // Adopted wide, the picture needs no conversion when the preview asks for it.
        ImageCache cache;
        cache.adopt(wide);
        // Equal pixel pointers show that loadWide hands back the adopted buffer itself, neither
        // copied nor converted.
        EXPECT_EQ(cache.loadWide(files[0], scale).constBits(), wide[0].image.constBits());
    }
}

// Whether a mapping of this process holds `address`, from /proc/self/maps.
bool mapped(const void* address) {
    // If the maps file cannot be opened, no line is read and the result is false.
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        // Each line starts with "start-end" in hex; SCNxPTR reads both into uintptr_t, and the end
        // is exclusive.
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2 && from <= at &&
            at < to) {
            return true;
        }
    }
    return false;
}

TEST(SkinImages, ALargePictureOutlivesItsFirstCopyAndGivesItsMemoryBackWithTheLast) {
    test_support::ensureApplication();
    // A 2x page picture: several MiB, in memory of its own.
    const fs::path file = fs::path(TORVEX_SOURCE_DIR) / "data" / "skins" / "main_normal@2x.jpg";
    // The 2x picture is decoded at scale 2, and the first result is moved out, so `decoded.image`
    // holds its only reference.
    ImageCache::Decoded decoded = std::move(ImageCache::decodeAll({file}, 2).front());
    ASSERT_FALSE(decoded.image.isNull());
    // 2 << 20 is 2 MiB, the least size at which the test expects the pixels to sit in a mapping of
    // their own that goes away when freed.
    ASSERT_GE(decoded.image.sizeInBytes(), 2 << 20);
    const uchar* pixels = decoded.image.constBits();
    QFile jpeg(QString::fromStdString(file.string()));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    const QImage expected = qtReads(jpeg.readAll());
    {
        QImage copy = decoded.image;
        decoded.image = QImage(); // the first copy goes
        EXPECT_TRUE(mapped(pixels));
        // Equal pointers show the copy shares the decoded pixels; no pixels were duplicated.
        EXPECT_EQ(copy.constBits(), pixels); // shared, not copied
        EXPECT_EQ(copy.convertToFormat(QImage::Format_RGB32), expected);
        // Written to, a shared picture gets pixels of its own; the other keeps its own.
        QImage other = copy;
        // Writing to a shared image detaches it onto new pixels, leaving `copy` on the original
        // buffer.
        other.setPixel(0, 0, qRgb(1, 2, 3));
        EXPECT_NE(other.constBits(), pixels);
        EXPECT_EQ(copy.convertToFormat(QImage::Format_RGB32), expected);
    }
    // Once `copy` and `other` leave the scope, no image refers to the buffer, and its address must
    // no longer be in any mapping.
    EXPECT_FALSE(mapped(pixels)) << "the picture's memory stayed after its last copy";
}

// A pixel is cut away only when all three channels are above 100. (101,101,101) and white are cut,
// while (100,255,255) and (255,255,100) are kept because one channel is at 100.
TEST(WindowShape, PixelRuleCutsOnlyPixelsLightInAllThreeChannels) {
    QImage mask(4, 1, QImage::Format_RGB32);
    mask.setPixel(0, 0, qRgb(101, 101, 101));
    mask.setPixel(1, 0, qRgb(100, 255, 255));
    mask.setPixel(2, 0, qRgb(255, 255, 100));
    mask.setPixel(3, 0, qRgb(255, 255, 255));
    const QRegion r = regionFromMask(mask);
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_TRUE(r.contains(QPoint(1, 0)));
    EXPECT_TRUE(r.contains(QPoint(2, 0)));
    EXPECT_FALSE(r.contains(QPoint(3, 0)));

    QImage black(30, 20, QImage::Format_RGB32);
    black.fill(Qt::black);
    // An all-black mask keeps the whole image, and an all-white one keeps nothing.
    EXPECT_EQ(regionFromMask(black), QRegion(0, 0, 30, 20));
    QImage white = black;
    white.fill(Qt::white);
    EXPECT_TRUE(regionFromMask(white).isEmpty());
}

TEST(WindowShape, RegionFromRunsHoldsExactlyTheKeptPixels) {
    // Random blobs and single pixels, including shapes that repeat over several rows.
    QImage mask(97, 61, QImage::Format_RGB32);
    mask.fill(Qt::black);
    // The fixed seed makes the blobs and pixels the same on every run.
    QRandomGenerator rng(7);
    QPainter p(&mask);
    for (int i = 0; i < 25; ++i) {
        // Rectangles near the right or bottom edge reach past the image, and the painter clips
        // them.
        p.fillRect(rng.bounded(90), rng.bounded(55), rng.bounded(1, 30), rng.bounded(1, 20),
                   QColor(255, 255, 255));
    }
    p.end();
    for (int i = 0; i < 300; ++i) {
        // The grey 240 pixels are cut away, and the (10,200,10) pixels are kept because red and
        // blue are at most 100.
        mask.setPixel(rng.bounded(97), rng.bounded(61),
                      rng.bounded(2) ? qRgb(240, 240, 240) : qRgb(10, 200, 10));
    }
    // The reference region is built one pixel at a time from cutAway, the same rule regionFromMask
    // applies.
    QRegion byPixel;
    for (int x = 0; x < mask.width(); ++x) {
        for (int y = 0; y < mask.height(); ++y) {
            if (!cutAway(mask.pixel(x, y))) {
                byPixel += QRect(x, y, 1, 1);
            }
        }
    }
    const QRegion runs = regionFromMask(mask);
    EXPECT_EQ(runs, byPixel);
    EXPECT_TRUE(runs.xored(byPixel).isEmpty());
    // Runs on a row are merged into rectangles, so the region must use fewer than 97 * 61 / 4 =
    // 1479 of them.
    EXPECT_LT(runs.rectCount(), mask.width() * mask.height() / 4);
}

TEST(WindowShape, A2xMaskKeepsEachLayoutPixelWithAnyKeptDevicePixel) {
    // Grey, as a JPEG mask decodes; odd sizes, so that the last layout column and row have a
    // single device column and row.
    QImage mask(195, 123, QImage::Format_Grayscale8);
    mask.fill(0);
    QRandomGenerator rng(11);
    QPainter p(&mask);
    for (int i = 0; i < 30; ++i) {
        p.fillRect(rng.bounded(180), rng.bounded(110), rng.bounded(1, 40), rng.bounded(1, 30),
                   QColor(255, 255, 255));
    }
    p.end();
    for (int i = 0; i < 400; ++i) {
        // On a Grayscale8 image these two values set pure white or pure black.
        mask.setPixel(rng.bounded(195), rng.bounded(123), rng.bounded(2) ? 0xFFFFFFFF : 0xFF000000);
    }
    // A ratio of 2 makes buildWindowShape treat the mask as device pixels at scale 2.
    mask.setDevicePixelRatio(2);
    const WindowShape shape = buildWindowShape(mask, SkinLayout{});
    ASSERT_EQ(shape.scale, 2);
    // Odd sizes round up: 195 / 2 gives 98 columns, and 123 / 2 gives 62 rows.
    ASSERT_EQ(shape.size, QSize(98, 62)); // half the mask, rounded
    EXPECT_EQ(shape.deviceRegion, regionFromMask(mask));
    QRegion byPixel;
    for (int x = 0; x < shape.size.width(); ++x) {
        for (int y = 0; y < shape.size.height(); ++y) {
            bool kept = false;
            // Each layout pixel covers a 2x2 block: d % 2 is the column offset and d / 2 the row
            // offset. For the last column (x = 97), device column 195 lies outside the mask and is
            // skipped.
            for (int d = 0; d < 4; ++d) {
                const QPoint device(2 * x + d % 2, 2 * y + d / 2);
                // For grey pixels, qGray at most 100 matches the rule that no channel is above
                // 100.
                kept = kept || (mask.rect().contains(device) && qGray(mask.pixel(device)) <= 100);
            }
            if (kept) {
                byPixel += QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_EQ(shape.windowRegion, byPixel);
}

TEST(WindowShape, AdvancedRegionTogglesThreeControlRectanglesAndAMissingMaskFallsBack) {
    QImage mask(100, 80, QImage::Format_RGB32);
    mask.fill(Qt::black);
    QPainter(&mask).fillRect(QRect(60, 0, 40, 80), Qt::white); // right part cut away
    SkinLayout layout;
    layout.macroNameEditRect = QRect(10, 10, 20, 10); // on the window: becomes a hole
    layout.eventListRect = QRect(70, 10, 20, 10);     // on a cut-away part: added
    layout.macroListRect = QRect(10, 40, 20, 10);
    layout.repeatEditRect = QRect(10, 60, 20, 10); // never toggled
    // The macro name edit stays in the window region; only the advanced paint region is toggled.
    const WindowShape shape = buildWindowShape(mask, layout);
    EXPECT_EQ(shape.size, QSize(100, 80));
    EXPECT_TRUE(shape.fromMask);
    EXPECT_EQ(shape.windowRegion, QRegion(0, 0, 60, 80));
    // The name edit and the macro list lie on the kept part and become holes. The event list lies
    // on the cut part and is added. The repeat edit keeps its mask state.
    EXPECT_FALSE(shape.advancedPaintRegion.contains(QPoint(15, 15)));
    EXPECT_TRUE(shape.advancedPaintRegion.contains(QPoint(75, 15)));
    EXPECT_FALSE(shape.advancedPaintRegion.contains(QPoint(15, 45)));
    EXPECT_TRUE(shape.advancedPaintRegion.contains(QPoint(15, 65)));
    EXPECT_TRUE(shape.windowRegion.contains(QPoint(15, 15)));

    // A null mask gives the fallback: a full rectangle of kFallbackWindowSize, marked as not from
    // a mask.
    const WindowShape fallback = buildWindowShape(QImage(), layout);
    EXPECT_FALSE(fallback.fromMask);
    EXPECT_EQ(fallback.size, kFallbackWindowSize);
    EXPECT_EQ(fallback.windowRegion, QRegion(QRect(QPoint(0, 0), kFallbackWindowSize)));
}

TEST(ImageCache, DecodesOncePerFileVersionAndAgainWhenTheFileChanges) {
    TestSkin skin;
    const fs::path file = skin.dir() / "main_over.jpg";
    ImageCache cache;
    const QImage first = cache.load(file);
    // The second load of the unchanged file is answered from the cache.
    cache.load(file);
    EXPECT_EQ(cache.decodeCount(), 1);
    EXPECT_EQ(QColor(first.pixel(0, 0)), skin.colour("main_over.jpg"));

    skin.writePicture("main_over.jpg", QColor(200, 200, 0), {50, 40});
    // The modification time is moved on two seconds, so the rewrite counts as a new version even
    // if it landed in the same timestamp as the first write.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    const QImage changed = cache.load(file);
    EXPECT_EQ(cache.decodeCount(), 2);
    EXPECT_EQ(changed.size(), QSize(50, 40));
    EXPECT_EQ(QColor(changed.pixel(0, 0)), skin.colour("main_over.jpg"));

    // An instance built with false decodes on every load, so two loads count two decodes.
    ImageCache uncached(false);
    uncached.load(file);
    uncached.load(file);
    EXPECT_EQ(uncached.decodeCount(), 2);
    // A missing file gives a null image from the caching instance too.
    EXPECT_TRUE(cache.load(skin.dir() / "missing.jpg").isNull());
}

} // namespace
} // namespace torvex::ui
