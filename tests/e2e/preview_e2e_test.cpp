// The colour page's animated preview on a real X server, at 100 % and 200 %: shown by the
// server from a child window over the preview's rectangle, every frame on screen is exactly one
// of the preview's five pictures from the skin's files; the server repaints it after another
// window covered it; and leaving the page takes the child window away with the page shown as
// before.

#include "support/image_compare.h"
#include "support/skin_layout.h"
#include "ui/skin/layout_entries.h"
#include "window_fixture.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace torvex::test_support {
namespace {
namespace fs = std::filesystem;
namespace me = ui::main_entry;
namespace ce = ui::colour_entry;
using namespace std::chrono_literals;

// A picture of the skin in device pixels at `scale`.
QImage skinPicture(const std::string& name, int scale) {
    const std::string file = scale == 2 ? name.substr(0, name.rfind('.')) + "@2x.jpg" : name;
    QImage image = QImage(QString::fromStdString((kData / "skins" / file).string()))
                       .convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

QRect deviceRect(const std::array<int, 4>& e, int scale) {
    return {e[0] * scale, e[1] * scale, e[2] * scale, e[3] * scale};
}

// A connection of the test's own, to read the screen back and to cover the window.
class XClient {
public:
    explicit XClient(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
    ~XClient() {
        if (d_ != nullptr) {
            XCloseDisplay(d_);
        }
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    Display* get() const { return d_; }

    // What the screen shows of a window's rectangle (child windows included).
    QImage grab(Window w, const QRect& r) {
        XImage* image = XGetImage(d_, w, r.x(), r.y(), static_cast<unsigned>(r.width()),
                                  static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return {};
        }
        QImage out(r.size(), QImage::Format_RGB32);
        for (int y = 0; y < r.height(); ++y) {
            for (int x = 0; x < r.width(); ++x) {
                out.setPixel(x, y, 0xff000000u | static_cast<QRgb>(XGetPixel(image, x, y)));
            }
        }
        XDestroyImage(image);
        return out;
    }
    // The viewable child windows of `w` with their geometry.
    std::vector<QRect> viewableChildren(Window w) {
        std::vector<QRect> out;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d_, w, &root, &parent, &children, &count) == 0) {
            return out;
        }
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d_, children[i], &a) != 0 && a.map_state == IsViewable) {
                out.emplace_back(a.x, a.y, a.width, a.height);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return out;
    }

private:
    Display* d_;
};

class PreviewE2E : public WindowFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        scale = GetParam();
        ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
        startWindow("preview-e2e", {"Xvfb", "xdotool"}, "1920x1440x24");
    }
    void TearDown() override {
        WindowFixture::TearDown();
        ::unsetenv("QT_SCALE_FACTOR");
    }
    // Over a spot of the window that is no entry (so nothing stays lit), then off the window.
    void pointerAway() {
        const Point spot = main + Point{300 * scale, 40 * scale};
        capture("xdotool mousemove " + std::to_string(spot.x) + " " + std::to_string(spot.y));
        std::this_thread::sleep_for(100ms);
        capture("xdotool mousemove 1900 1420");
        std::this_thread::sleep_for(300ms);
    }
    // Which of the five pictures the preview shows on screen now, or -1 for none of them.
    int shownPicture(XClient& client, Window w) {
        const QImage now = client.grab(w, preview);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (largestDifference(now, pictures[i]) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    int scale = 1;
    QRect preview; // device pixels
    std::vector<QImage> pictures;
};

TEST_P(PreviewE2E, FramesAreTheSkinsPicturesShownByTheServerThroughCoversAndAPageChange) {
    const std::string id = visibleWindow(kTitleCn);
    ASSERT_FALSE(id.empty());
    const Window w = std::stoul(id);
    XClient client(x->display());
    ASSERT_NE(client.get(), nullptr);
    preview = deviceRect(layoutEntry("INI_CN/skin_color.ini", "BUTTONPOS", ce::kPreview), scale);
    for (const char* name : {"color_over_blue.jpg", "color_normal_pink.jpg", "color_over_red.jpg",
                             "color_down_purple.jpg", "color_normal_gray.jpg"}) {
        pictures.push_back(skinPicture(name, scale).copy(preview));
        ASSERT_EQ(pictures.back().size(), preview.size()) << name;
    }
    const QRect whole(QPoint(0, 0), skinPicture("main_normal.jpg", scale).size());
    pointerAway();
    const QImage mainPage = client.grab(w, whole);

    // The colour page: after the first frame (painted with the page), the server shows the
    // preview from a child window over its rectangle.
    const auto tab = deviceRect(layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", me::kTabLight), 1);
    clickScreen(main + Point{tab.center().x() * scale, tab.center().y() * scale});
    pointerAway();
    ASSERT_TRUE(eventually(
        [&] {
            const auto children = client.viewableChildren(w);
            return std::find(children.begin(), children.end(), preview) != children.end();
        },
        10s))
        << "no child window over the preview";

    // Every frame on screen is one of the five pictures, and they change (slow cycle: a colour
    // lit, then unlit, 1.2 s each).
    std::set<int> seen;
    for (int i = 0; i < 40; ++i) {
        const int shown = shownPicture(client, w);
        ASSERT_GE(shown, 0) << "a frame that is none of the preview's pictures, sample " << i;
        seen.insert(shown);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(seen.size(), 3u);
    EXPECT_TRUE(seen.contains(4)) << "the unlit picture never showed";

    // Covered by another window and uncovered: the server paints the preview again, and the
    // window around it is what it was.
    const QImage before = client.grab(w, whole);
    const Window cover = XCreateSimpleWindow(client.get(), DefaultRootWindow(client.get()), 0, 0,
                                             static_cast<unsigned>(whole.width()),
                                             static_cast<unsigned>(whole.height()), 0, 0, 0xffffff);
    XSetWindowAttributes redirect{};
    redirect.override_redirect = True;
    XChangeWindowAttributes(client.get(), cover, CWOverrideRedirect, &redirect);
    XMapRaised(client.get(), cover);
    XSync(client.get(), False);
    std::this_thread::sleep_for(300ms);
    XDestroyWindow(client.get(), cover);
    XSync(client.get(), False);
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(shownPicture(client, w), 0) << "the preview was not painted again";
    QImage after = client.grab(w, whole);
    QImage beforeAround = before;
    for (QImage* image : {&after, &beforeAround}) {
        QPainter(image).fillRect(preview, Qt::black);
    }
    EXPECT_EQ(largestDifference(after, beforeAround), 0) << "the window around the preview";

    // Back on the main page: the child window is gone and the page is as it was.
    const auto mainTab =
        deviceRect(layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", me::kTabMain), 1);
    clickScreen(main + Point{mainTab.center().x() * scale, mainTab.center().y() * scale});
    pointerAway();
    EXPECT_TRUE(client.viewableChildren(w).empty());
    const QImage mainAgain = client.grab(w, whole);
    EXPECT_EQ(largestDifference(mainAgain, mainPage), 0)
        << "see " << (scratch / "main-before.png") << " and " << (scratch / "main-after.png");
    if (largestDifference(mainAgain, mainPage) != 0) {
        mainPage.save(QString::fromStdString((scratch / "main-before.png").string()));
        mainAgain.save(QString::fromStdString((scratch / "main-after.png").string()));
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PreviewE2E, ::testing::Values(1, 2), [](const auto& param) {
    return "at" + std::to_string(param.param) + "x";
});

} // namespace
} // namespace torvex::test_support
