// When the window decodes its pictures: the first page's before the window is shown, and none
// while it sits in the tray after the release delay, back on restore.
#include "app/tray_release.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/page_composer.h"
#include "window_fixture_lite.h"

#include <QBackingStore>
#include <QCursor>
#include <QTemporaryDir>
#include <QTest>
#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace torvex::app {
namespace {

QImage screenFrame(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
    ~ScopedEnv() { qunsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

TEST(WindowPictures, TheFirstFrameIsDecodedAndPaintedBeforeTheWindowIsShown) {
    using namespace std::chrono_literals;
    const test_support::TestSkin skin;
    for (bool preload : {true, false}) {
        SCOPED_TRACE(preload ? "preloaded" : "not preloaded");
        test_support::WindowHome home(skin);
        auto w = home.make({}, preload);
        ASSERT_TRUE(w->initialise());
        // The mouse got its 5 ms between the open and the first report, painting ahead or not.
        const auto reports = home.mouse.reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_GE(reports.front().time - home.mouse.lastOpenTime(), 5ms);
        if (preload) {
            // Painted in that moment: the whole first frame is in the backing store before the
            // show, and the map shows it.
            QBackingStore* store = w->backingStore();
            ASSERT_NE(store, nullptr);
            QPaintDevice* device = store->paintDevice();
            ASSERT_NE(device, nullptr);
            ASSERT_EQ(device->devType(), QInternal::Image);
            EXPECT_EQ(static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32),
                      w->composeFrame().convertToFormat(QImage::Format_RGB32));
        }
        const int decodedBeforeShow = w->imageCache().decodeCount();
        // Held: the first page's pictures; the mask, read once for the shape, is not kept.
        EXPECT_EQ(w->imageCache().pictureCount(),
                  preload ? ui::framePictures(ui::kMainPage).size() : 0u);
        w->show();
        const QImage first = screenFrame(*w);
        ASSERT_FALSE(first.isNull());
        // The mask and, preloaded, every picture the first frame copies from.
        const int expected =
            1 + (preload ? static_cast<int>(ui::framePictures(ui::kMainPage).size()) : 0);
        EXPECT_EQ(decodedBeforeShow, expected);
        if (preload) {
            EXPECT_EQ(w->imageCache().decodeCount(), decodedBeforeShow)
                << "the first paint had to decode";
        } else {
            EXPECT_GT(w->imageCache().decodeCount(), decodedBeforeShow);
        }
        // The over picture, which a hover copies from, was decoded after the first frame, once:
        // the hover's paint takes it from that decode (or waits for it), not decoding it again.
        const int beforeHover = w->imageCache().decodeCount();
        EXPECT_FALSE(w->imageCache().holds(home.home / "skins" / "main_over.jpg", 1));
        w->model().pointer.hotMain = ui::main_entry::kSave;
        w->update();
        const QImage hovered = screenFrame(*w);
        EXPECT_NE(hovered, first);
        EXPECT_EQ(hovered, w->composeFrame().convertToFormat(QImage::Format_RGB32));
        EXPECT_TRUE(w->imageCache().holds(home.home / "skins" / "main_over.jpg", 1));
        EXPECT_EQ(w->imageCache().decodeCount(),
                  beforeHover + static_cast<int>(ui::hoverPictures(ui::kMainPage).size()));
    }
}

TEST(WindowPictures, PicturesAreReleasedInTheTrayAndComeBackOnRestore) {
    const ScopedEnv delay("TORVEX_TRAY_RELEASE_MS", "50");
    const test_support::TestSkin skin;
    test_support::WindowHome home(skin);
    auto w = home.make();
    ASSERT_TRUE(w->initialise());
    // The pointer away from the window: one under it would light the entry it finds there when
    // the window comes back.
    QCursor::setPos(-1000, -1000);
    w->show();
    // Visit the three pages, back to the main page (the lighting page's preview starts afresh
    // on restore, so its frame would differ for that reason alone).
    for (int page : {ui::kAdvancedPage, ui::kColourPage, ui::kMainPage}) {
        w->model().pointer.curPage = page;
        screenFrame(*w);
    }
    const QImage shown = screenFrame(*w);
    ASSERT_GT(w->imageCache().pictureCount(), 6u);

    w->close(); // to the tray
    ASSERT_FALSE(w->isVisible());
    EXPECT_TRUE(w->trayRelease().pending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->trayRelease().released(); }, 5000));
    EXPECT_EQ(w->imageCache().pictureCount(), 0u);
    EXPECT_EQ(w->imageCache().pixelBytes(), 0u);

    w->restoreWindow();
    ASSERT_TRUE(w->isVisible());
    // Decoded before the window maps, not by its first paint. (Counting decodes across that
    // paint would also count the hover pictures, decoded ahead on a thread from it and adopted
    // whenever they are ready.)
    for (const char* name : ui::framePictures(ui::kMainPage)) {
        EXPECT_TRUE(w->imageCache().holds(home.home / "skins" / name, 1)) << name;
    }
    EXPECT_EQ(screenFrame(*w), shown);
    EXPECT_FALSE(w->trayRelease().released());
}

TEST(WindowPictures, ShownAgainBeforeTheDelayKeepsThePictures) {
    const ScopedEnv delay("TORVEX_TRAY_RELEASE_MS", "60000");
    const test_support::TestSkin skin;
    test_support::WindowHome home(skin);
    auto w = home.make();
    ASSERT_TRUE(w->initialise());
    w->show();
    const QImage shown = screenFrame(*w);
    const int decoded = w->imageCache().decodeCount();
    w->close();
    EXPECT_TRUE(w->trayRelease().pending());
    w->restoreWindow();
    EXPECT_FALSE(w->trayRelease().pending());
    // Counted before the next paint: that paint may adopt the hover pictures a thread decoded
    // after the first one, whenever they are ready.
    EXPECT_EQ(w->imageCache().decodeCount(), decoded);
    EXPECT_EQ(screenFrame(*w), shown);
}

TEST(WindowPictures, TheReleaseDelayComesFromTheEnvironmentWhenItIsANumber) {
    struct Case {
        const char* value;
        std::chrono::milliseconds expected;
    };
    for (const Case& c :
         {Case{"250", std::chrono::milliseconds(250)}, Case{"0", {}},
          Case{"-5", kDefaultTrayReleaseDelay}, Case{"soon", kDefaultTrayReleaseDelay}}) {
        const ScopedEnv delay("TORVEX_TRAY_RELEASE_MS", c.value);
        EXPECT_EQ(trayReleaseDelay(), c.expected) << c.value;
    }
    EXPECT_EQ(trayReleaseDelay(), kDefaultTrayReleaseDelay);
}

// Resident KiB of the mapping that starts at `at`, from /proc/self/smaps.
long residentOfMapping(const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && std::isxdigit(line[0]) &&
            line.find(' ') > dash) {
            inside = std::stoull(line.substr(0, dash), nullptr, 16) == start;
        } else if (inside && line.starts_with("Rss:")) {
            return std::stol(line.substr(4));
        }
    }
    return -1;
}

TEST(WindowPictures, FilePagesAreDroppedOnlyWhereNothingIsLost) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = (dir.path() + QStringLiteral("/face.ttf")).toStdString();
    constexpr std::size_t kSize = 256 * 1024;
    {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < kSize; ++i) {
            out.put(static_cast<char>(i * 7));
        }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto* readOnly =
        static_cast<const unsigned char*>(::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0));
    // A writable private mapping of a font file (a program patching a face in memory): its
    // written pages exist nowhere else and must stay.
    auto* written = static_cast<unsigned char*>(
        ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    // Written, then made read-only, as the loader does with a library's relocated data: a
    // read-only mapping whose pages must stay all the same.
    auto* sealed = static_cast<unsigned char*>(
        ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    ::close(fd);
    ASSERT_NE(readOnly, MAP_FAILED);
    ASSERT_NE(written, MAP_FAILED);
    ASSERT_NE(sealed, MAP_FAILED);
    long sum = 0;
    for (std::size_t i = 0; i < kSize; i += 4096) {
        sum += readOnly[i + 1];
        written[i] = 0xAB;
        sealed[i] = 0xCD;
    }
    ASSERT_EQ(::mprotect(sealed, kSize, PROT_READ), 0);
    EXPECT_GT(sum, 0);
    EXPECT_GE(residentOfMapping(readOnly), 200);

    EXPECT_GE(releaseFilePages(), kSize);
    EXPECT_LT(residentOfMapping(readOnly), 16);
    for (std::size_t i = 0; i < kSize; i += 4096) {
        ASSERT_EQ(readOnly[i + 1], static_cast<unsigned char>((i + 1) * 7)) << i;
        ASSERT_EQ(written[i], 0xAB) << i;
        ASSERT_EQ(sealed[i], 0xCD) << i;
    }
    ::munmap(const_cast<unsigned char*>(readOnly), kSize);
    ::munmap(written, kSize);
    ::munmap(sealed, kSize);
}

} // namespace
} // namespace torvex::app
