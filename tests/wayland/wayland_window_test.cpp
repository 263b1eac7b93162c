// The real torvex window in a Wayland session, on Weston.
//
// Headless Weston has no input devices at all: no Wayland client gets a pointer or a keyboard,
// and XWayland 22.1 aborts on the first pointer motion xdotool fakes there (XTEST without a
// seat). So the headless cases check what needs no input: which platform the window picks, that
// it maps and is drawn, and its shape. The cases with input run Weston's x11 backend inside an
// Xvfb: Xvfb's pointer and keyboard are then Weston's seat, and xdotool on that Xvfb is input
// as the compositor delivers it, to XWayland or to a native Wayland window alike (a drag of the
// background, a page switch, a macro recorded from typed keys).
//
// What Weston does not allow: it has no test or debug protocol in Debian's build to inject input
// (its test module is not shipped); its screenshooter is offered only with --debug; and neither
// path shows the shape's cut-away pixels as see-through on Weston (black is drawn there), so the
// shape is checked as the X server holds it.
#include "support/files.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/required_tool.h"
#include "support/shell.h"
#include "support/skin_layout.h"
#include "support/x_shape.h"
#include "ui/skin/layout_entries.h"
#include "weston.h"

#include <QImage>
#include <QLibraryInfo>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace torvex::test_support {
namespace {
namespace fs = std::filesystem;
namespace mainEntry = ui::main_entry;
namespace advEntry = ui::advanced_entry;
using namespace std::chrono_literals;

QImage skinPicture(const char* name) {
    return QImage(QString::fromStdString((kData / "skins" / name).string()))
        .convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Points of the window that the skin's mask keeps and cuts away, each inside a 5 x 5 block of
// its kind, so that a pixel of rounding at the edge does not matter.
struct MaskPoints {
    QPoint cut{-1, -1};
    std::vector<QPoint> kept; // on a coarse grid, for finding the window in a screenshot
};
MaskPoints maskPoints() {
    const QImage mask = skinPicture("main_mask.jpg");
    const auto light = [&](int x, int y) { return qGray(mask.pixel(x, y)) > 128; };
    const auto block = [&](int x, int y, bool wantLight) {
        for (int dx = -2; dx <= 2; ++dx) {
            for (int dy = -2; dy <= 2; ++dy) {
                if (light(x + dx, y + dy) != wantLight) {
                    return false;
                }
            }
        }
        return true;
    };
    MaskPoints p;
    for (int y = 2; y < mask.height() - 2; ++y) {
        for (int x = 2; x < mask.width() - 2; ++x) {
            if (p.cut.x() < 0 && block(x, y, true)) {
                p.cut = {x, y};
            }
            if (x % 37 == 5 && y % 41 == 5 && block(x, y, false)) {
                p.kept.push_back({x, y});
            }
        }
    }
    return p;
}

// Where a page picture of the window shows in a screenshot: the top-left corner at which the
// most kept sample points show the picture's pixels, provided nearly all do (captions, hover and
// sliders are drawn over a few of them).
std::optional<QPoint> findPage(const QImage& shot, const QImage& page,
                               const std::vector<QPoint>& samples) {
    int fewestMisses = static_cast<int>(samples.size()) / 8 + 1;
    std::optional<QPoint> best;
    for (int y = 0; y + page.height() <= shot.height(); ++y) {
        for (int x = 0; x + page.width() <= shot.width(); ++x) {
            int misses = 0;
            for (const QPoint& s : samples) {
                if (!near(shot.pixel(x + s.x(), y + s.y()), page.pixel(s), 24) &&
                    ++misses >= fewestMisses) {
                    break;
                }
            }
            if (misses < fewestMisses) {
                fewestMisses = misses;
                best = QPoint(x, y);
            }
        }
    }
    return best;
}

QPoint entryCentre(const char* file, int entry) {
    const auto e = layoutEntry(file, "BUTTONPOS", entry);
    return {e[0] + e[2] / 2, e[1] + e[3] / 2};
}

// A point of the main page's background: kept by the mask and on no entry, so that pressing
// there starts a move of the window.
QPoint backgroundPoint() {
    const QImage mask = skinPicture("main_mask.jpg");
    for (int y = 10; y < mask.height(); y += 5) {
        for (int x = 10; x < mask.width(); x += 5) {
            bool free = qGray(mask.pixel(x, y)) < 64;
            for (int k = 0; k < mainEntry::kMainPageTargets.count && free; ++k) {
                const auto e = layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", k);
                free = !QRect(e[0], e[1], e[2], e[3]).adjusted(-5, -5, 5, 5).contains(x, y);
            }
            if (free) {
                return {x, y};
            }
        }
    }
    return {-1, -1};
}

class WaylandWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool :
             {"weston", "Xwayland", "weston-screenshooter", "xdotool", "Xvfb", "import"}) {
            if (!installed(tool)) {
                TORVEX_MISSING_TOOL(tool << " is not installed");
            }
        }
        if (!fs::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() +
                        "/platforms/libqwayland-generic.so")) {
            TORVEX_MISSING_TOOL("Qt's Wayland platform (qt6-wayland) is not installed");
        }
        static int run = 0;
        scratch_ = fs::path(TORVEX_BINARY_DIR) / "tests" / "wayland" /
                   (std::to_string(::getpid()) + "-" + std::to_string(++run));
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "home");
        // The factory config.ini (Chinese), whatever the locale of the run.
        for (const char* f : {"config.ini", "Macro_CN.dat", "Macro_EN.dat", "constMacro.dat"}) {
            fs::copy_file(kData / f, scratch_ / "home" / f);
        }
        started_ = std::chrono::steady_clock::now();
    }
    void TearDown() override {
        if (torvex_) {
            torvex_->stop(SIGTERM, 20s);
        }
        torvex_.reset();
        weston_.reset();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started_);
        RecordProperty("milliseconds", std::to_string(took.count()));
        if (!HasFailure()) {
            std::error_code ec;
            fs::remove_all(scratch_, ec);
        }
    }

    void startWeston(Weston::Backend backend) {
        weston_ = std::make_unique<Weston>(scratch_, backend, true);
        ASSERT_TRUE(weston_->ready()) << weston_->error();
    }

    // The virtual mouse's folder, in Weston's short runtime folder: its control socket must fit
    // a Unix socket path however deep the build folder is.
    fs::path vmDir() const { return weston_->runtimeDir() / "vm"; }

    // torvex as a Wayland session starts it: WAYLAND_DISPLAY, XDG_SESSION_TYPE and XWayland's
    // DISPLAY set, QT_QPA_PLATFORM not; `args` may add a choice of the user's.
    void startTorvex(const std::vector<std::string>& args = {}, std::string display = {}) {
        if (display.empty()) {
            display = weston_->x11Display();
        }
        std::vector<std::string> all{"-u",
                                     "QT_QPA_PLATFORM",
                                     "XDG_RUNTIME_DIR=" + weston_->runtimeDir().string(),
                                     "WAYLAND_DISPLAY=" + weston_->waylandDisplay(),
                                     "XDG_SESSION_TYPE=wayland",
                                     "DISPLAY=" + display,
                                     "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                     kTorvex.string(),
                                     "--verbose",
                                     "--virtual-mouse=" + vmDir().string(),
                                     "--home",
                                     (scratch_ / "home").string()};
        all.insert(all.end(), args.begin(), args.end());
        fs::create_directories(vmDir());
        torvex_ = std::make_unique<Process>("/usr/bin/env", all, scratch_);
    }

    // The main window's X id on XWayland's display, or "".
    std::string xWindow() const {
        const auto ids = splitLines(capture("DISPLAY=" + weston_->x11Display() +
                                            " xdotool search --onlyvisible --name " +
                                            quoted("^" + kTitleCn + "$")));
        return ids.empty() ? std::string() : ids.front();
    }

    std::optional<QPoint> waitForPage(const char* picture, std::chrono::seconds limit = 30s) {
        std::optional<QPoint> at;
        QImage shot;
        eventually(
            [&] {
                shot = weston_->screenshot();
                return (at = findPage(shot, skinPicture(picture), mask_.kept)).has_value();
            },
            limit, 100ms);
        if (!at) {
            shot.save(QString::fromStdString((scratch_ / "page-not-shown.png").string()));
        }
        return at;
    }

    std::size_t reportCount() const {
        const std::string log = readFile(vmDir() / "reports.log");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }

    std::string why() const {
        return "torvex " + std::string(torvex_ && torvex_->running() ? "runs" : "has ended") +
               ":\n" + (torvex_ ? torvex_->errSoFar() : std::string()) + "\nweston:\n" +
               (weston_ ? weston_->log() : std::string());
    }

    // A click on the Xvfb under Weston: Weston's seat moves and clicks there.
    void click(QPoint screen) const {
        const std::string display = "DISPLAY=" + weston_->inputDisplay() + " ";
        capture(display + "xdotool mousemove " + std::to_string(screen.x() - 2) + " " +
                std::to_string(screen.y() - 2));
        std::this_thread::sleep_for(100ms);
        capture(display + "xdotool mousemove " + std::to_string(screen.x()) + " " +
                std::to_string(screen.y()) + " click 1");
        std::this_thread::sleep_for(300ms);
    }
    void keys(const std::string& xdotoolArgs) const {
        capture("DISPLAY=" + weston_->inputDisplay() + " xdotool " + xdotoolArgs);
    }

    // With a seat: dragging the background moves the window, the macro tab switches the page,
    // and a macro recorded from keys typed into the window is saved with them.
    void dragSwitchPageAndRecord() {
        const auto placed = waitForPage("main_normal.jpg");
        ASSERT_TRUE(placed.has_value()) << why();
        const QPoint from = *placed + backgroundPoint();
        // Towards the middle of the output: the whole window stays on it, to be found again.
        const QPoint by(placed->x() >= 60 ? -60 : 60, placed->y() >= 45 ? -45 : 45);
        const std::string display = "DISPLAY=" + weston_->inputDisplay() + " ";
        const auto at = [](QPoint p) {
            return std::to_string(p.x()) + " " + std::to_string(p.y());
        };
        capture(display + "xdotool mousemove " + at(from - QPoint(2, 2)));
        std::this_thread::sleep_for(100ms);
        capture(display + "xdotool mousemove " + at(from) + " mousedown 1 sleep 0.2 mousemove " +
                at(from + by / 3) + " sleep 0.2 mousemove " + at(from + by) +
                " sleep 0.3 mouseup 1");
        std::optional<QPoint> main;
        QImage shot;
        EXPECT_TRUE(eventually(
            [&] {
                shot = weston_->screenshot();
                main = findPage(shot, skinPicture("main_normal.jpg"), mask_.kept);
                return main && *main == *placed + by;
            },
            10s, 100ms))
            << "not moved: from " << placed->x() << "," << placed->y() << " to "
            << (main ? main->x() : -1) << "," << (main ? main->y() : -1) << "\n"
            << why();
        if (!main || *main != *placed + by) {
            shot.save(QString::fromStdString((scratch_ / "after-drag.png").string()));
        }
        ASSERT_TRUE(main.has_value());

        click(*main + entryCentre("INI_CN/skin_main.ini", mainEntry::kTabMacro));
        const auto advanced = waitForPage("advanced_normal.jpg", 20s);
        ASSERT_TRUE(advanced.has_value()) << "the macro page does not show\n" << why();
        EXPECT_EQ(*advanced, *main);

        const fs::path macros = scratch_ / "home" / "Macro_CN.dat";
        const std::string before = readFile(macros);
        // The first macro of the list is the one recorded into.
        const auto names =
            layoutEntry("INI_CN/skin_advance.ini", "MACRODISPLAY", advEntry::kMacroList);
        click(*main + QPoint(names[0] + 20, names[1] + 6));
        const QPoint record = *main + entryCentre("INI_CN/skin_advance.ini", advEntry::kRecord);
        click(record);
        keys("keydown a");
        std::this_thread::sleep_for(100ms);
        keys("keyup a");
        std::this_thread::sleep_for(300ms);
        keys("key b");
        std::this_thread::sleep_for(200ms);
        click(record);
        click(*main + entryCentre("INI_CN/skin_advance.ini", advEntry::kMacroSave));
        ASSERT_TRUE(eventually([&] { return readFile(macros) != before; }, 20s))
            << "nothing saved\n"
            << why();
        const std::string shown = capture(kTorvexCtl.string() + " --home " +
                                          quoted((scratch_ / "home").string()) + " macro show 0");
        const auto a = shown.find("[↓]A\n");
        const auto b = shown.find("[↓]B\n");
        ASSERT_NE(a, std::string::npos) << shown;
        ASSERT_NE(b, std::string::npos) << shown;
        EXPECT_LT(a, b) << shown;
    }

    fs::path scratch_;
    MaskPoints mask_ = maskPoints();
    std::unique_ptr<Weston> weston_;
    std::unique_ptr<Process> torvex_;
    std::chrono::steady_clock::time_point started_;
};

TEST_F(WaylandWindow, HeadlessAWaylandSessionRunsTheWindowShapedThroughXWayland) {
    ASSERT_GE(mask_.cut.x(), 0) << "the mask cuts something away";
    ASSERT_GE(mask_.kept.size(), 40u);
    ASSERT_NO_FATAL_FAILURE(startWeston(Weston::Backend::Headless));
    startTorvex();

    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = xWindow()).empty(); }, 30s))
        << "no window on XWayland's display\n"
        << why();
    EXPECT_NE(torvex_->errSoFar().find("runs through XWayland"), std::string::npos) << why();
    EXPECT_TRUE(eventually([&] { return reportCount() >= 14; }, 20s)) << reportCount();

    // The X server holds the shape: the cut-away corner is outside it, the body inside.
    const unsigned long window = std::stoul(id);
    EXPECT_EQ(shapeContains(weston_->x11Display(), window, mask_.cut.x(), mask_.cut.y()), false);
    EXPECT_EQ(shapeContains(weston_->x11Display(), window, mask_.kept[0].x(), mask_.kept[0].y()),
              true);

    // And Weston composes the window onto its output.
    EXPECT_TRUE(waitForPage("main_normal.jpg").has_value()) << why();
}

TEST_F(WaylandWindow, HeadlessThePlatformTheUserChoseIsKept) {
    ASSERT_NO_FATAL_FAILURE(startWeston(Weston::Backend::Headless));
    startTorvex({"-platform", "wayland"});

    // A native Wayland window: drawn by Weston, unknown to XWayland.
    ASSERT_TRUE(waitForPage("main_normal.jpg").has_value()) << why();
    EXPECT_EQ(xWindow(), "");
    EXPECT_EQ(torvex_->errSoFar().find("runs through XWayland"), std::string::npos) << why();
    EXPECT_TRUE(eventually([&] { return reportCount() >= 14; }, 20s)) << reportCount();
}

TEST_F(WaylandWindow, HeadlessWithNoXServerAtDisplayTheWindowRunsNatively) {
    ASSERT_NO_FATAL_FAILURE(startWeston(Weston::Backend::Headless));
    startTorvex({}, ":9999"); // left over from an XWayland that is gone

    ASSERT_TRUE(waitForPage("main_normal.jpg").has_value()) << why();
    EXPECT_NE(torvex_->errSoFar().find("runs natively"), std::string::npos) << why();
    EXPECT_TRUE(eventually([&] { return reportCount() >= 14; }, 20s)) << reportCount();
}

TEST_F(WaylandWindow, WithASeatThroughXWaylandADragAPageSwitchAndARecording) {
    ASSERT_NO_FATAL_FAILURE(startWeston(Weston::Backend::InXvfb));
    startTorvex();
    dragSwitchPageAndRecord();
    // The X keyboard grab holds among XWayland's clients.
    EXPECT_EQ(torvex_->errSoFar().find("could not be captured"), std::string::npos) << why();
}

TEST_F(WaylandWindow, WithASeatNativeWaylandADragAPageSwitchAndARecordingOfTypedKeys) {
    ASSERT_NO_FATAL_FAILURE(startWeston(Weston::Backend::InXvfb));
    startTorvex({"-platform", "wayland"});
    dragSwitchPageAndRecord();
    // Wayland offers no keyboard grab: the window says so and records what it is given.
    EXPECT_NE(torvex_->errSoFar().find("could not be captured"), std::string::npos) << why();
}

} // namespace
} // namespace torvex::test_support
