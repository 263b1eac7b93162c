// The window moved between a screen at 100 % and one at 200 %: it takes the pictures and the
// shape of the screen it is on, and shows the same page at either scale.
#include "window_fixture_lite.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

namespace torvex::app {
namespace {
namespace fs = std::filesystem;

const fs::path kRealSkin = fs::path(TORVEX_SOURCE_DIR) / "data" / "skins";

QScreen* screenAt(qreal ratio) {
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->devicePixelRatio() == ratio) {
            return s;
        }
    }
    return nullptr;
}

QImage devicePixels(QImage image) {
    image = image.convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

TEST(Screens, TheWindowFollowsTheScaleOfTheScreenItIsOn) {
    QScreen* plain = screenAt(1);
    QScreen* fine = screenAt(2);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(fine, nullptr);
    const test_support::TestSkin skin;
    test_support::WindowHome home(skin);
    auto w = home.make(kRealSkin);
    w->setScreen(plain);
    ASSERT_TRUE(w->initialise());
    w->show();
    ASSERT_EQ(w->shape().scale, 1);
    const QImage atOne = w->composeFrame();
    const QSize size = w->size();

    w->windowHandle()->setScreen(fine);
    ASSERT_EQ(w->devicePixelRatioF(), 2.0);
    EXPECT_EQ(w->shape().scale, 2);
    EXPECT_EQ(w->size(), size); // layout pixels do not change
    const QImage atTwo = w->composeFrame();
    EXPECT_EQ(atTwo.devicePixelRatio(), 2.0);
    EXPECT_EQ(devicePixels(atTwo).size(), size * 2);
    // The 2x pictures themselves, not the 1x ones enlarged: the frame's device pixels differ
    // from the 1x frame doubled.
    EXPECT_NE(devicePixels(atTwo), devicePixels(atOne).scaled(size * 2));
    EXPECT_EQ(devicePixels(w->grab().toImage()), devicePixels(atTwo));

    // Back: the 1x frame again, pixel for pixel.
    w->windowHandle()->setScreen(plain);
    EXPECT_EQ(w->shape().scale, 1);
    EXPECT_EQ(devicePixels(w->composeFrame()), devicePixels(atOne));
}

} // namespace
} // namespace torvex::app
