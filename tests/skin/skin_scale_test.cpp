// The 2x pictures of the committed skin: each 1x picture has a twin at exactly twice its size
// that shows the same thing, drawn at that resolution rather than enlarged.

#include "skin_files.h"
#include "skin_generator.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

namespace torvex::skintest {
namespace {

bool isPicture(const QString& name) {
    return name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".bmp"));
}

QStringList onexPictures() {
    QStringList out;
    for (const QString& name : skingen::generatedFiles()) {
        if (isPicture(name) && !name.contains(QLatin1String("@2x")) &&
            !name.startsWith(QLatin1String("icons/"))) {
            out << name;
        }
    }
    return out;
}

QImage load(const QString& name) {
    return loadPicture(name.toUtf8().constData()).convertToFormat(QImage::Format_RGB32);
}

// Mean of each 2x2 block: the 2x picture as it would look at 1x.
QImage halve(const QImage& image) {
    QImage out(image.width() / 2, image.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            int r = 0;
            int g = 0;
            int b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb c = image.pixel(2 * x + dx, 2 * y + dy);
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                }
            }
            out.setPixel(x, y, qRgb(r / 4, g / 4, b / 4));
        }
    }
    return out;
}

double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

// Sum of squared steps between neighbouring pixels: large where edges are sharp. An enlarged
// picture spreads each edge over two pixels and so has about half the energy of one drawn at
// that size.
double edgeEnergy(const QImage& image) {
    double sum = 0;
    for (int y = 0; y + 1 < image.height(); ++y) {
        for (int x = 0; x + 1 < image.width(); ++x) {
            const int c = qGray(image.pixel(x, y));
            const int right = qGray(image.pixel(x + 1, y));
            const int below = qGray(image.pixel(x, y + 1));
            sum += (c - right) * (c - right) + (c - below) * (c - below);
        }
    }
    return sum;
}

TEST(SkinScales, EveryPictureHasA2xTwinThatShowsTheSameAtTwiceTheSize) {
    const QStringList names = onexPictures();
    ASSERT_GE(names.size(), 20);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage one = load(name);
        const QImage two = load(skingen::scaledPictureName(name, 2));
        ASSERT_FALSE(one.isNull());
        ASSERT_FALSE(two.isNull()) << "no 2x picture";
        ASSERT_EQ(two.size(), one.size() * 2);
        // Same content in the same place: halved, the 2x picture is close to the 1x one (edges,
        // hairlines and JPEG noise differ a little).
        EXPECT_LT(meanDifference(halve(two), one), 6.0);
    }
}

TEST(SkinScales, TwoXPicturesAreDrawnAtTheirResolutionNotEnlarged) {
    for (const char* name : {"main_normal.jpg", "advanced_over.jpg", "color_down_purple.jpg",
                             "menu_normal.jpg", "warning_normal.jpg"}) {
        SCOPED_TRACE(name);
        const QImage one = load(QString::fromLatin1(name));
        const QImage two = load(skingen::scaledPictureName(QString::fromLatin1(name), 2));
        ASSERT_FALSE(one.isNull());
        ASSERT_FALSE(two.isNull());
        const QImage enlarged =
            one.scaled(two.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(edgeEnergy(two), 1.5 * edgeEnergy(enlarged));
    }
}

} // namespace
} // namespace torvex::skintest
