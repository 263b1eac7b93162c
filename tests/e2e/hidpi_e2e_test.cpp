// The real window at 200 % (QT_SCALE_FACTOR=2) under Xvfb: its X shape is the 2x mask's, pixel
// for pixel, and a hover moved there by xdotool lights exactly the entry's device pixels from
// the 2x over picture.

#include "support/image_compare.h"
#include "support/skin_layout.h"
#include "support/x_shape.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/skin_images.h"
#include "window_fixture.h"

#include <QImage>
#include <QRegion>
#include <chrono>
#include <thread>

namespace torvex::test_support {
namespace {
namespace fs = std::filesystem;
namespace me = ui::main_entry;
using namespace std::chrono_literals;

// In device pixels: Qt would give a file named "@2x" a device-pixel ratio of 2.
QImage skinPicture(const char* name) {
    QImage image = QImage(QString::fromStdString((kData / "skins" / name).string()))
                       .convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

QImage windowShot(const std::string& window, const fs::path& file) {
    capture("import -window " + window + " " + quoted(file.string()));
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

class HiDpiE2E : public WindowFixture {
protected:
    void SetUp() override {
        ::setenv("QT_SCALE_FACTOR", "2", 1);
        // Room for the whole window at 2x (1600 x 1284 device pixels).
        startWindow("hidpi-e2e", {"Xvfb", "xdotool", "import"}, "1920x1440x24");
    }
    void TearDown() override {
        WindowFixture::TearDown();
        ::unsetenv("QT_SCALE_FACTOR");
    }
};

TEST_F(HiDpiE2E, TheShapeIsThe2xMaskAndAHoverLightsTheEntrysDevicePixels) {
    const std::string window = visibleWindow(kTitleCn);
    ASSERT_FALSE(window.empty());
    const QImage mask = skinPicture("main_mask@2x.jpg");
    ASSERT_FALSE(mask.isNull());

    // The window is 2x the layout in device pixels, and its X shape is the 2x mask's.
    const std::string geometry = capture("xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.find(std::to_string(mask.width()) + "x" + std::to_string(mask.height())),
              std::string::npos)
        << geometry;
    std::optional<std::vector<std::array<int, 4>>> rects;
    ASSERT_TRUE(eventually(
        [&] {
            rects = shapeRectangles(x->display(), std::stoul(window));
            return rects && rects->size() > 1;
        },
        10s));
    QRegion shape;
    for (const auto& r : *rects) {
        shape += QRect(r[0], r[1], r[2], r[3]);
    }
    EXPECT_EQ(shape, ui::regionFromMask(mask));

    // Hover the minimise button, moving the real pointer to its centre in device pixels.
    const auto e = layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", me::kMinimise);
    const QRect device(e[0] * 2, e[1] * 2, e[2] * 2, e[3] * 2);
    const QImage normal = skinPicture("main_normal@2x.jpg");
    const QImage over = skinPicture("main_over@2x.jpg");
    ASSERT_GT(largestDifference(normal.copy(device), over.copy(device)), 40);
    std::this_thread::sleep_for(300ms);
    const QImage before = windowShot(window, scratch / "before.png");
    ASSERT_EQ(before.size(), mask.size());
    EXPECT_EQ(largestDifference(before.copy(device), normal.copy(device)), 0);
    const Point at = main + Point{device.center().x(), device.center().y()};
    capture("xdotool mousemove " + std::to_string(at.x - 4) + " " + std::to_string(at.y - 4));
    std::this_thread::sleep_for(100ms);
    capture("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y));
    QImage after;
    EXPECT_TRUE(eventually(
        [&] {
            after = windowShot(window, scratch / "after.png");
            return largestDifference(after.copy(device), over.copy(device)) == 0;
        },
        10s))
        << "the hover did not land on the entry's device pixels";
    // Around the entry nothing changed.
    const QRect around = device.adjusted(-6, -6, 6, 6);
    for (const QRect& band : {QRect(around.left(), around.top(), around.width(), 6),
                              QRect(around.left(), device.bottom() + 1, around.width(), 6)}) {
        EXPECT_EQ(largestDifference(after.copy(band), before.copy(band)), 0);
    }
}

} // namespace
} // namespace torvex::test_support
