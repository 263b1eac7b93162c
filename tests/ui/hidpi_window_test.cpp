// The window at a device-pixel ratio of 2: it shows the 2x pictures 1:1 in device pixels, takes
// its shape from the 2x mask, keeps the pointer in layout pixels, and still shows a skin that
// has no 2x pictures.
#include "ui/popups/function_menus.h"
#include "ui/skin/layout_entries.h"
#include "ui/skin/skin_layout.h"
#include "window_fixture_lite.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace torvex::app {
namespace {
namespace fs = std::filesystem;
namespace me = ui::main_entry;

const fs::path kRealSkin = fs::path(TORVEX_SOURCE_DIR) / "data" / "skins";

QImage devicePixels(QImage image) {
    image = image.convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

QImage picture(const char* name) {
    return devicePixels(QImage(QString::fromStdString((kRealSkin / name).string())));
}

QRect scaled(const QRect& r, int s) {
    return {r.x() * s, r.y() * s, r.width() * s, r.height() * s};
}

// A pointer move to `at` (layout pixels), given to the window as the platform would. Sent
// directly: the offscreen platform's screen is smaller than the real skin's window at ratio 2.
void hover(QWidget& w, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

// Whether `frame` shows `source` exactly over `area` (device pixels).
bool sameOver(const QImage& frame, const QImage& source, const QRect& area) {
    return frame.copy(area) == source.copy(area);
}

TEST(HiDpiWindow, ShowsThe2xPicturesAndTakesItsShapeFromThe2xMask) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    const test_support::TestSkin skin;
    test_support::WindowHome home(skin);
    auto w = home.make(kRealSkin);
    ASSERT_TRUE(w->initialise());
    const QImage mask = picture("main_mask@2x.jpg");
    ASSERT_FALSE(mask.isNull());

    // Layout pixels for the widget, device pixels for the shape.
    EXPECT_EQ(w->shape().scale, 2);
    EXPECT_EQ(w->size(), mask.size() / 2);
    EXPECT_EQ(w->shape().deviceRegion, ui::regionFromMask(mask));
    // The 2x outline is finer than the 1x one doubled: they differ along the slanted edges.
    QRegion doubled;
    for (const QRect& r : ui::regionFromMask(picture("main_mask.jpg"))) {
        doubled += scaled(r, 2);
    }
    EXPECT_NE(w->shape().deviceRegion, doubled);
    EXPECT_TRUE(w->shape().windowRegion.contains(QPoint(400, 300)));

    w->show();
    const QImage frame = w->composeFrame();
    EXPECT_EQ(frame.devicePixelRatio(), 2.0);
    const QImage onScreen = devicePixels(w->grab().toImage());
    ASSERT_EQ(onScreen.size(), mask.size());
    EXPECT_EQ(onScreen, devicePixels(frame));

    // The title bar's minimise button at rest, then hovered: the pointer in layout pixels, the
    // picture copied 1:1 from the 2x over picture onto exactly that entry's device pixels.
    const QRect minimise = w->layout().mainLayout[me::kMinimise].rect();
    const QImage normal = picture("main_normal@2x.jpg");
    const QImage over = picture("main_over@2x.jpg");
    ASSERT_FALSE(sameOver(normal, over, scaled(minimise, 2)));
    EXPECT_TRUE(sameOver(onScreen, normal, scaled(minimise, 2)));
    hover(*w, minimise.center());
    ASSERT_EQ(w->model().pointer.hotMain, me::kMinimise);
    const QImage hovered = devicePixels(w->grab().toImage());
    EXPECT_TRUE(sameOver(hovered, over, scaled(minimise, 2)));
    // Just around it nothing changed.
    for (const QRect& beside :
         {QRect(minimise.left() - 2, minimise.top(), 2, minimise.height()),
          QRect(minimise.left(), minimise.bottom() + 1, minimise.width(), 2)}) {
        EXPECT_TRUE(sameOver(hovered, onScreen, scaled(beside, 2)));
    }
}

TEST(HiDpiWindow, ASkinWithout2xPicturesIsShownEnlarged) {
    const test_support::TestSkin skin; // flat colours, no 2x files
    test_support::WindowHome home(skin);
    auto w = home.make();
    ASSERT_TRUE(w->initialise());
    EXPECT_EQ(w->shape().scale, 1);
    EXPECT_EQ(w->size(), QSize(test_support::kWidth, test_support::kHeight));
    w->show();
    const QImage shown = devicePixels(w->grab().toImage());
    ASSERT_EQ(shown.size(), QSize(test_support::kWidth, test_support::kHeight) * 2);
    const QRect minimise = w->layout().mainLayout[me::kMinimise].rect();
    hover(*w, minimise.center());
    ASSERT_EQ(w->model().pointer.hotMain, me::kMinimise);
    const QImage hovered = devicePixels(w->grab().toImage());
    // Inside the entry (away from its edges, where enlarging blends) the over colour, outside
    // the normal one.
    const QColor overColour = skin.colour("main_over.jpg");
    const QColor normalColour = skin.colour("main_normal.jpg");
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
               std::abs(a.blue() - b.blue()) <= 8;
    };
    const QPoint centre = minimise.center() * 2;
    EXPECT_TRUE(near(hovered.pixelColor(centre), overColour));
    EXPECT_TRUE(near(shown.pixelColor(centre), normalColour));
    EXPECT_TRUE(near(hovered.pixelColor(QPoint(6, 6)), normalColour));
}

TEST(HiDpiWindow, PopupsUseThe2xPicturesInLayoutPixels) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    QWidget main;
    ui::UiModel model;
    model.language = 1;
    ui::SkinLayout layout;
    ui::LayoutReporter none;
    ASSERT_TRUE(ui::loadMainLayout(kRealSkin, 1, layout, none));
    ASSERT_TRUE(ui::loadWarningLayout(kRealSkin, 1, layout, none));
    MacroTables macros;
    ui::ImageCache cache;
    ui::FunctionMenus menus(ui::PopupContext{main, model, layout, macros, cache, kRealSkin});
    ASSERT_EQ(menus.scale(), 2);

    // The function menu: laid out in layout pixels, drawn in device pixels from the 2x pictures.
    const QImage menuMask = picture("menu_mask@2x.jpg");
    ui::FunctionMenu menu(menus, nullptr);
    ASSERT_TRUE(menu.usable());
    EXPECT_EQ(menu.itemHeight(), menuMask.height() / 2 / ui::kMenuRows);
    menus.state().menuHover = 2;
    const QImage composed = menu.compose();
    EXPECT_EQ(composed.devicePixelRatio(), 2.0);
    const QImage shown = devicePixels(composed);
    EXPECT_EQ(shown.width(), menuMask.width());
    // Left of the centred texts: row 1 as the normal picture has it, row 2 as the over picture.
    const int rowHeight = menu.itemHeight() * 2;
    const QRect margin1(0, 2, 12, rowHeight - 4);
    const QRect margin2 = margin1.translated(0, rowHeight);
    const QImage normal = picture("menu_normal@2x.jpg");
    const QImage over = picture("menu_over@2x.jpg");
    ASSERT_FALSE(sameOver(normal, over, margin2));
    EXPECT_TRUE(sameOver(shown, normal, margin1));
    EXPECT_TRUE(sameOver(shown, over, margin2));

    // The warning window: its size and shape in layout pixels from the 2x mask, its picture 1:1.
    const QImage warningMask = picture("warning_mask@2x.bmp");
    ui::LeftClickWarning warning(menus, nullptr);
    ASSERT_TRUE(warning.usable());
    EXPECT_EQ(warning.size(), warningMask.size() / 2);
    // The outline in layout pixels: inside the window, and nearly all of it (a device-pixel
    // region would reach twice as far).
    const QRect outline = warning.shape().boundingRect();
    EXPECT_TRUE(QRect(QPoint(0, 0), warning.size()).contains(outline)) << outline.width();
    EXPECT_GT(outline.width() * 10, warning.width() * 9);
    EXPECT_GT(outline.height() * 10, warning.height() * 9);
    const QImage warningShown = devicePixels(warning.compose());
    EXPECT_EQ(warningShown.size(), warningMask.size());
    const QRect corner(warningShown.width() / 2 - 6, 4, 12, 12);
    EXPECT_TRUE(sameOver(warningShown, picture("warning_normal@2x.jpg"), corner));
}

} // namespace
} // namespace torvex::app
