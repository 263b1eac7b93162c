// A Weston compositor of the test's own: headless (no input devices at all), or drawn into an
// Xvfb window (x11 backend), whose pointer and keyboard then become Weston's seat, so that
// xdotool on that Xvfb is input as a Wayland compositor delivers it. With `xwayland`, Weston
// also serves an X display through XWayland.
#pragma once

#include "support/files.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/x_server.h"

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace torvex::test_support {

class Weston {
public:
    enum class Backend { Headless, InXvfb };
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 900;
    // The desktop's colour (weston.ini below): every pixel of it is no window.
    static inline const QColor kBackground{0x20, 0x60, 0x40};

    Weston(const std::filesystem::path& scratch, Backend backend, bool xwayland)
        : backend_(backend) {
        namespace fs = std::filesystem;
        using namespace std::chrono_literals;
        // The socket lives in the runtime folder, and a Unix socket path may have 107 bytes: a
        // short folder of our own, whatever the depth of the build folder.
        std::string pattern = "/tmp/torvex-wl-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = "no runtime folder";
            return;
        }
        runtime_ = pattern;
        const fs::path ini = scratch / "weston.ini";
        std::ofstream(ini) << "[core]\nidle-time=0\n[shell]\nbackground-color=0xff206040\n"
                              "panel-position=none\n";
        log_ = scratch / "weston.log";
        std::vector<std::string> args{"XDG_RUNTIME_DIR=" + runtime_.string(), "weston",
                                      "--socket=torvex-test", "--use-pixman",
                                      // the screenshooter protocol is offered to tests only then
                                      "--debug", "--width=" + std::to_string(kWidth),
                                      "--height=" + std::to_string(kHeight),
                                      "--config=" + ini.string(), "--log=" + log_.string()};
        if (backend == Backend::Headless) {
            args.insert(args.begin() + 2, "--backend=headless-backend.so");
        } else {
            xvfb_ = std::make_unique<XServer>(scratch);
            if (!xvfb_->ready()) {
                error_ = "Xvfb: " + xvfb_->error();
                return;
            }
            args.insert(args.begin() + 2, "--backend=x11-backend.so");
        }
        if (xwayland) {
            args.push_back("--xwayland");
        }
        weston_ = std::make_unique<Process>("/usr/bin/env", args, scratch);
        if (!eventually([&] { return fs::exists(runtime_ / "torvex-test"); }, 30s)) {
            error_ = "weston did not start: " + readFile(log_) + weston_->errSoFar();
            return;
        }
        if (backend == Backend::InXvfb && !ownsInputDisplay()) {
            error_ = "the X display " + xvfb_->display() +
                     " does not show Weston's output: another X server answers there (a display "
                     "number taken twice), and input sent to it would reach another program\n" +
                     readFile(log_);
            return;
        }
        if (backend == Backend::InXvfb) {
            // Weston's x11 backend takes pointer input only after the pointer has entered its
            // window, and a pointer already inside when the window maps does not count: park it
            // outside, so that the first move in is an entry.
            capture("DISPLAY=" + xvfb_->display() + " xdotool mousemove " +
                    std::to_string(kWidth + 40) + " " + std::to_string(kHeight + 40));
        }
        if (xwayland) {
            const std::regex listening("xserver listening on display (:\\d+)");
            std::smatch m;
            if (!eventually(
                    [&] {
                        const std::string log = readFile(log_);
                        if (std::regex_search(log, m, listening)) {
                            x11Display_ = m[1];
                        }
                        return !x11Display_.empty();
                    },
                    30s)) {
                error_ = "weston serves no X display: " + readFile(log_);
                return;
            }
        }
        // The desktop is up once its background is drawn.
        QImage shot;
        if (!eventually(
                [&] {
                    shot = screenshot();
                    // Three corners of four: the pointer may cover one.
                    int corners = 0;
                    for (const auto& [x, y] :
                         {std::pair{2, 2}, std::pair{kWidth - 3, 2}, std::pair{2, kHeight - 3},
                          std::pair{kWidth - 3, kHeight - 3}}) {
                        corners += !shot.isNull() && shot.pixelColor(x, y) == kBackground;
                    }
                    return corners >= 3;
                },
                30s, 100ms)) {
            shot.save(QString::fromStdString((scratch / "no-desktop.png").string()));
            error_ = "weston shows no desktop (see no-desktop.png): " + readFile(log_);
        }
    }
    ~Weston() {
        if (weston_) {
            weston_->stop(SIGTERM, std::chrono::seconds(20));
        }
        std::error_code ec;
        if (!runtime_.empty()) {
            std::filesystem::remove_all(runtime_, ec);
        }
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::string log() const { return readFile(log_); }
    const std::filesystem::path& runtimeDir() const { return runtime_; }
    std::string waylandDisplay() const { return "torvex-test"; }
    // XWayland's display (":N"), or "".
    const std::string& x11Display() const { return x11Display_; }
    // The Xvfb under the x11 backend, where xdotool's input goes; "" when headless.
    std::string inputDisplay() const { return xvfb_ ? xvfb_->display() : std::string(); }

    // What the compositor shows, kWidth x kHeight.
    QImage screenshot() const {
        namespace fs = std::filesystem;
        const fs::path folder = runtime_ / "shot";
        fs::remove_all(folder);
        fs::create_directories(folder);
        QImage image;
        if (backend_ == Backend::Headless) {
            // weston-screenshooter names its file by the time and writes it where it runs.
            capture("cd " + quoted(folder.string()) +
                    " && XDG_RUNTIME_DIR=" + quoted(runtime_.string()) +
                    " WAYLAND_DISPLAY=" + waylandDisplay() + " weston-screenshooter");
            for (const auto& entry : fs::directory_iterator(folder)) {
                image.load(QString::fromStdString(entry.path().string()));
            }
        } else {
            // The x11 backend's output is a window at the corner of the Xvfb screen.
            const fs::path file = folder / "root.png";
            capture("DISPLAY=" + xvfb_->display() + " import -window root " +
                    quoted(file.string()));
            image.load(QString::fromStdString(file.string()));
            image = image.copy(0, 0, kWidth, kHeight);
        }
        return image.convertToFormat(QImage::Format_RGB32);
    }

private:
    // Whether xdotool, talking to inputDisplay(), reaches the server that shows Weston: Weston's
    // output window (its id is in the log) must be there, with the output's size.
    bool ownsInputDisplay() const {
        using namespace std::chrono_literals;
        const std::regex output("x11 output \\d+x\\d+, window id (\\d+)");
        std::smatch m;
        std::string log;
        if (!eventually([&] { return std::regex_search(log = readFile(log_), m, output); }, 10s)) {
            return false;
        }
        const std::string info =
            capture("DISPLAY=" + xvfb_->display() + " xwininfo -id " + std::string(m[1]));
        return info.find("Width: " + std::to_string(kWidth)) != std::string::npos &&
               info.find("Height: " + std::to_string(kHeight)) != std::string::npos;
    }

    Backend backend_;
    std::filesystem::path runtime_;
    std::filesystem::path log_;
    std::unique_ptr<XServer> xvfb_;
    std::unique_ptr<Process> weston_;
    std::string x11Display_;
    std::string error_;
};

} // namespace torvex::test_support
