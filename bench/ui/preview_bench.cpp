// The real `torvex` binary on an X server: how long a hover takes to reach the screen, and what
// the colour page's animated preview costs (wake-ups and CPU time per animation frame, thread by
// thread). Given several binaries (e.g. a build before a change and one after), it measures
// them one after the other in the same run and prints them side by side.
//
//   torvex-bench-preview [BINARY...]   (default: this build's torvex)
//   TORVEX_BENCH_PREVIEW_SECONDS=N     length of the colour page measurement (default 20)
//   TORVEX_BENCH_HOVERS=N              hovers timed per binary (default 60)
//
// Needs Xvfb and xdotool; without them it says so and ends successfully. The pointer is moved
// with XWarpPointer and the screen read back with XGetImage (no helper process per move), so a
// hover's figure is our program's work and the X server's, not a tool's start-up.
#include "support/process.h"
#include "support/programs.h"
#include "support/shell.h"
#include "support/skin_layout.h"
#include "support/x_server.h"
#include "support/x_windows.h"
#include "ui/skin/layout_entries.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using torvex::test_support::capture;
using torvex::test_support::eventually;
using torvex::test_support::installed;
using torvex::test_support::kTitleCn;
using torvex::test_support::kTitleEn;
using torvex::test_support::layoutEntry;
using torvex::test_support::Process;
using torvex::test_support::readFile;
using torvex::test_support::visibleWindow;
using torvex::test_support::windowPosition;
using torvex::test_support::XServer;
namespace me = torvex::ui::main_entry;
namespace ce = torvex::ui::colour_entry;

// Converts a steady-clock span to fractional milliseconds (1500 µs gives 1.5), so hover times keep
// their sub-millisecond part.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Counters are cumulative since the thread began, so only the difference between two samples of
// the same thread means anything.
struct ThreadSample {
    std::string name;
    double cpuMs = 0;
    long switches = 0; // voluntary + involuntary
};

// Walks /proc/<pid>/task and keys each sample by the thread id taken from the directory name; with
// the error_code overload, a process that has already gone yields an empty map instead of
// throwing.
std::map<int, ThreadSample> sampleThreads(pid_t pid) {
    std::map<int, ThreadSample> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadSample s;
        s.name = readFile(task.path() / "comm");
        // comm ends in a newline; it is trimmed so that threadKind can compare names exactly.
        if (!s.name.empty() && s.name.back() == '\n') {
            s.name.pop_back();
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:")) {
                // stol skips the spaces after the colon; the voluntary and involuntary counts are
                // added into one figure.
                s.switches += std::stol(line.substr(line.find(':') + 1));
            }
        }
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = 0;
        // The first field of schedstat is the time on a CPU in nanoseconds (2500000 gives 2.5 ms);
        // when it cannot be read, cpuMs stays 0.
        if (schedstat >> ns) {
            s.cpuMs = static_cast<double>(ns) / 1e6;
        }
        out[std::stoi(task.path().filename().string())] = s;
    }
    return out;
}

// A rectangle in the window's own coordinates; cx and cy round the centre down, so x = 10 and w =
// 5 give cx = 12.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// Takes the first four numbers of the main skin's BUTTONPOS entry as x, y, width and height.
Rect mainEntry(int entry) {
    const auto e = layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", entry);
    return {e[0], e[1], e[2], e[3]};
}

// The same as mainEntry, read from the colour page's layout instead.
Rect colourEntry(int entry) {
    const auto e = layoutEntry("INI_CN/skin_color.ini", "BUTTONPOS", entry);
    return {e[0], e[1], e[2], e[3]};
}

// The X side, read directly.
class XSide {
public:
    // XOpenDisplay may return null, which ok() reports; the error handler returns 0 so that a
    // failed request is ignored and does not end the process as Xlib's default handler would.
    explicit XSide(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XSide() {
        if (d_ != nullptr) {
            XCloseDisplay(d_);
        }
    }
    XSide(const XSide&) = delete;
    XSide& operator=(const XSide&) = delete;
    bool ok() const { return d_ != nullptr; }

    void warp(int rootX, int rootY) {
        // Moves the pointer to absolute root coordinates; XFlush sends the request at once, so a
        // timing started just before begins from a move that has actually left for the server.
        XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, rootX, rootY);
        XFlush(d_);
    }
    // The pixels of a rectangle of the window, row by row; empty when it cannot be read.
    std::vector<unsigned long> pixels(Window w, const Rect& r) {
        std::vector<unsigned long> out;
        // Coordinates are relative to window w; XGetImage returns null when the area cannot be
        // read, which gives an empty vector, and two empty reads compare equal.
        XImage* image = XGetImage(d_, w, r.x, r.y, static_cast<unsigned>(r.w),
                                  static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return out;
        }
        // Row-major order: the pixel at (x, y) lands at index y * r.w + x.
        out.reserve(static_cast<std::size_t>(r.w * r.h));
        for (int y = 0; y < r.h; ++y) {
            for (int x = 0; x < r.w; ++x) {
                out.push_back(XGetPixel(image, x, y));
            }
        }
        XDestroyImage(image);
        return out;
    }

private:
    Display* d_;
};

struct HoverFigures {
    std::vector<double> times; // ms from the warp to the first changed pixel
    int missed = 0;            // no change within the time limit
};

// before and after bracket the measured span; frames counts the changes of the preview strip that
// were seen on screen.
struct PreviewFigures {
    double seconds = 0;
    int frames = 0;
    std::map<int, ThreadSample> before, after;
};

// started stays false when no window appeared, and every figure for that binary is then printed as
// "did not start".
struct Result {
    std::string binary;
    bool started = false;
    HoverFigures hover;
    PreviewFigures preview;
    pid_t pid = 0;
};

// A pixel of `r` that the hover changes, found by reading the entry without and with the pointer
// on it.
std::optional<std::pair<int, int>> changingPixel(XSide& x, Window w, const Rect& r, int originX,
                                                 int originY) {
    // Parks the pointer at a fixed root point used as "off the window", then waits 300 ms for any
    // hover paint to fade before the unhovered read; the hovered read follows in the same way.
    x.warp(1270, 1010);
    std::this_thread::sleep_for(300ms);
    const auto off = x.pixels(w, r);
    x.warp(originX + r.cx(), originY + r.cy());
    std::this_thread::sleep_for(300ms);
    const auto on = x.pixels(w, r);
    // Sizes differ when one of the two reads failed and came back empty.
    if (off.size() != on.size()) {
        return std::nullopt;
    }
    // Away from the caption in the middle: the first differing pixel from the top left.
    for (std::size_t i = 0; i < on.size(); ++i) {
        if (on[i] != off[i]) {
            // Turns the flat index back into window coordinates: with r.w = 40, i = 85 gives (r.x
            // + 5, r.y + 2).
            return std::pair<int, int>{r.x + static_cast<int>(i) % r.w,
                                       r.y + static_cast<int>(i) / r.w};
        }
    }
    return std::nullopt;
}

// Finds a pixel that hover changes in each of the first two button slots, then moves the pointer
// back and forth between them, so that every move unhovers one slot and hovers the other. If
// either probe fails, every hover is counted as missed and no times are recorded.
HoverFigures timeHovers(XSide& x, Window w, int originX, int originY, int hovers) {
    HoverFigures f;
    const Rect slots[2] = {mainEntry(me::kButtonSlots.at(0)), mainEntry(me::kButtonSlots.at(1))};
    std::optional<std::pair<int, int>> probe[2];
    for (int i = 0; i < 2; ++i) {
        probe[i] = changingPixel(x, w, slots[i], originX, originY);
        if (!probe[i]) {
            f.missed = hovers;
            return f;
        }
    }
    for (int i = 0; i < hovers; ++i) {
        // k alternates 0, 1, 0, …; with 60 hovers, each slot is entered 30 times.
        const int k = i % 2;
        const Rect one{probe[k]->first, probe[k]->second, 1, 1};
        // The baseline is read before the warp, while the pointer is still on the other slot.
        const auto before = x.pixels(w, one);
        const auto t0 = Clock::now();
        x.warp(originX + slots[k].cx(), originY + slots[k].cy());
        bool seen = false;
        // Each read is a round trip to the server, so the resolution of a time is one round trip;
        // no change within 500 ms counts as missed.
        while (Clock::now() - t0 < 500ms) {
            if (x.pixels(w, one) != before) {
                f.times.push_back(ms(Clock::now() - t0));
                seen = true;
                break;
            }
        }
        f.missed += seen ? 0 : 1;
        std::this_thread::sleep_for(40ms); // let the paint end before the next move
    }
    return f;
}

// Runs one binary with a home folder and a virtual-mouse path of its own under scratch, indexed so
// that two binaries never share settings. It times the hovers, then the colour page's preview, and
// stops the process.
Result measure(const fs::path& binary, const fs::path& scratch, int index, int hovers,
               int previewSeconds, XSide& x) {
    Result r;
    r.binary = binary.string();
    const fs::path home = scratch / ("home-" + std::to_string(index));
    const fs::path vm = scratch / ("vm-" + std::to_string(index));
    Process torvex(binary, {"--virtual-mouse=" + vm.string(), "--home", home.string()}, scratch);
    r.pid = torvex.pid();
    std::string id;
    // The title follows the language of the factory settings.
    const auto shown = [&] {
        id = visibleWindow(kTitleEn);
        if (id.empty()) {
            id = visibleWindow(kTitleCn);
        }
        return !id.empty();
    };
    // Waits up to 30 s for a window in either language; on failure the error output so far is
    // printed and Result.started stays false.
    if (!eventually(shown, 30s)) {
        std::fprintf(stderr, "%s showed no window: %s\n", r.binary.c_str(),
                     torvex.errSoFar().c_str());
        return r;
    }
    r.started = true;
    // The window id from visibleWindow is parsed as a decimal number.
    const Window w = std::stoul(id);
    // A second's pause lets the window finish appearing before its position is read and the hovers
    // begin.
    std::this_thread::sleep_for(1s);
    const auto origin = windowPosition(id);

    r.hover = timeHovers(x, w, origin.x, origin.y, hovers);

    // The colour page, the pointer off the window; a frame is a change of the preview on screen.
    const Rect tab = mainEntry(me::kTabLight);
    // Clicks the light tab through xdotool at root coordinates, then parks the pointer so that
    // hover paints do not mix with the preview's frames.
    capture("xdotool mousemove " + std::to_string(origin.x + tab.cx()) + " " +
            std::to_string(origin.y + tab.cy()) + " click 1");
    x.warp(1270, 1010);
    // One whole cycle of the slow mode (four colours, each lit and unlit, 1.2 s apiece) first:
    // the preview pictures are decoded once, on first use, and that is not a frame's cost.
    std::this_thread::sleep_for(10s);
    const Rect preview = colourEntry(ce::kPreview);
    // A strip across the picture: it crosses the mouse's lit outline, which every frame changes.
    const Rect centre{preview.x, preview.cy(), preview.w, 4};
    auto last = x.pixels(w, centre);
    // Sampled only after the warm-up, so the one-time decoding of the pictures falls outside the
    // measured figures.
    r.preview.before = sampleThreads(r.pid);
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::seconds(previewSeconds)) {
        // Polls every 10 ms; several changes between two polls count as one frame, which is far
        // finer than 1.2 s steps.
        std::this_thread::sleep_for(10ms);
        auto now = x.pixels(w, centre);
        if (now != last) {
            ++r.preview.frames;
            last = std::move(now);
        }
    }
    r.preview.after = sampleThreads(r.pid);
    // The actual elapsed time is used, slightly longer than previewSeconds because of the last
    // sleep and read.
    r.preview.seconds = ms(Clock::now() - t0) / 1000;
    torvex.stop(SIGTERM, 10s);
    return r;
}

// The main thread is recognised by its id equalling the pid, the others by their comm name; the
// "Thread (pooled)" check is a prefix match, and any unrecognised name stands as its own kind.
std::string threadKind(pid_t pid, int tid, const std::string& name) {
    if (tid == pid) {
        return "main thread";
    }
    if (name.starts_with("Thread (pooled)")) {
        return "Qt pool thread";
    }
    if (name == "QXcbEventQueue") {
        return "Qt X reader";
    }
    if (name == "torvex") {
        return "ours";
    }
    return name;
}

struct Totals {
    double wakeups = 0, cpuMs = 0;
    std::map<std::string, double> byKind; // wake-ups over the measurement
};

// Each thread in the after sample is compared with its before sample, or with zeros when it began
// during the measurement, so all of its counts are included. A thread that ended before the after
// sample contributes nothing.
Totals totals(const Result& r) {
    Totals t;
    for (const auto& [tid, after] : r.preview.after) {
        const auto it = r.preview.before.find(tid);
        const ThreadSample before = it != r.preview.before.end() ? it->second : ThreadSample{};
        const double wake = static_cast<double>(after.switches - before.switches);
        t.wakeups += wake;
        t.cpuMs += after.cpuMs - before.cpuMs;
        t.byKind[threadKind(r.pid, tid, after.name)] += wake;
    }
    return t;
}

// For an even count this takes the upper middle value ({1, 2, 3, 4} gives 3); an empty list gives
// 0, which prints as 0.00 ms.
double median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Index floor(p * n), capped at n - 1: with 60 times and p = 0.9 it is index 54, the 55th
// smallest.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

constexpr const char* kUsage =
    "Usage: torvex-bench-preview [BINARY...]\n"
    "\n"
    "Runs each torvex binary (default: this build's) under its own Xvfb session and measures\n"
    "hover to the first changed pixel on screen, and the colour page's preview: frames,\n"
    "wake-ups and CPU time per frame, by thread. Several binaries are shown side by side.\n"
    "\n"
    "Environment:\n"
    "  TORVEX_BENCH_PREVIEW_SECONDS=N   colour page measurement (default 20)\n"
    "  TORVEX_BENCH_HOVERS=N            hovers timed per binary (default 60)\n";

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> binaries;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Relative paths are resolved now, against the current directory.
        binaries.push_back(fs::absolute(argv[i]));
    }
    if (binaries.empty()) {
        binaries.push_back(torvex::test_support::kTorvex);
    }
    const char* secondsEnv = std::getenv("TORVEX_BENCH_PREVIEW_SECONDS");
    // atoi gives 0 for text that is not a number, so a bad value falls to the floor (2 s, or 4
    // hovers below), not to the default.
    const int previewSeconds = secondsEnv ? std::max(2, std::atoi(secondsEnv)) : 20;
    const char* hoversEnv = std::getenv("TORVEX_BENCH_HOVERS");
    const int hovers = hoversEnv ? std::max(4, std::atoi(hoversEnv)) : 60;

    std::printf("## The real window: hover to screen, the colour preview's cost\n\n");
    // A missing tool prints a note and ends with status 0, so a run without the tools does not
    // count as a failure.
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!installed(tool)) {
            std::printf("Skipped: %s is not installed.\n", tool);
            return 0;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ::unsetenv("TORVEX_EXIT_AFTER_FIRST_FRAME");
    // The pid in the folder name keeps simultaneous runs apart.
    const fs::path scratch =
        fs::temp_directory_path() / ("torvex-bench-preview-" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    std::vector<Result> results;
    for (std::size_t i = 0; i < binaries.size(); ++i) {
        // A new X server for each binary, so nothing one binary leaves on screen affects the next;
        // x is declared after xvfb, so the connection is closed before the server is destroyed at
        // the end of each pass.
        auto xvfb = std::make_unique<XServer>(scratch);
        if (!xvfb->ready()) {
            std::printf("Skipped: %s\n", xvfb->error().c_str());
            return 0;
        }
        XSide x(xvfb->display());
        if (!x.ok()) {
            std::printf("Skipped: cannot open %s\n", xvfb->display().c_str());
            return 0;
        }
        results.push_back(
            measure(binaries[i], scratch, static_cast<int>(i), hovers, previewSeconds, x));
    }

    // Markdown table with one column per binary, in the order they were given.
    std::printf("| figure |");
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf(" binary %zu |", i + 1);
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n");
    // cell is called only for binaries that started; the rest show "did not start".
    const auto row = [&](const char* name, auto cell) {
        std::printf("| %s |", name);
        for (const Result& r : results) {
            std::printf(" %s |", r.started ? cell(r).c_str() : "did not start");
        }
        std::printf("\n");
    };
    const auto fmt = [](const char* f, double v) {
        char b[64];
        std::snprintf(b, sizeof b, f, v);
        return std::string(b);
    };
    row("hover to the first changed pixel, median",
        [&](const Result& r) { return fmt("%.2f ms", median(r.hover.times)); });
    row("same, 90th percentile",
        [&](const Result& r) { return fmt("%.2f ms", percentile(r.hover.times, 0.9)); });
    // Only the slowest carries the unit, so the cell reads like "3.10 / 7.42 ms".
    row("same, fastest / slowest", [&](const Result& r) {
        if (r.hover.times.empty()) {
            return std::string("none seen");
        }
        return fmt("%.2f", *std::min_element(r.hover.times.begin(), r.hover.times.end())) + " / " +
               fmt("%.2f ms", *std::max_element(r.hover.times.begin(), r.hover.times.end()));
    });
    row("hovers timed (missed)", [&](const Result& r) {
        return std::to_string(r.hover.times.size()) + " (" + std::to_string(r.hover.missed) + ")";
    });
    row("colour page: seconds measured",
        [&](const Result& r) { return fmt("%.1f s", r.preview.seconds); });
    row("preview frames seen on screen",
        [&](const Result& r) { return std::to_string(r.preview.frames); });
    // Per second uses the measured span: 400 switches over 20.0 s gives 20.00.
    row("whole process, wake-ups per second",
        [&](const Result& r) { return fmt("%.2f", totals(r).wakeups / r.preview.seconds); });
    row("whole process, wake-ups per frame", [&](const Result& r) {
        return r.preview.frames > 0 ? fmt("%.2f", totals(r).wakeups / r.preview.frames)
                                    : std::string("no frame");
    });
    row("whole process, CPU ms per second",
        [&](const Result& r) { return fmt("%.3f", totals(r).cpuMs / r.preview.seconds); });
    // Only these four kinds get rows; threads of other names still count in the whole-process
    // figures above.
    for (const char* kind : {"main thread", "Qt pool thread", "Qt X reader", "ours"}) {
        const std::string name = std::string(kind) + ", wake-ups per frame";
        row(name.c_str(), [&](const Result& r) {
            // totals is recomputed for every cell; it only reads r.
            const Totals t = totals(r);
            const auto it = t.byKind.find(kind);
            const double n = it == t.byKind.end() ? 0 : it->second;
            return r.preview.frames > 0 ? fmt("%.2f", n / r.preview.frames)
                                        : std::string("no frame");
        });
    }
    std::printf("\n");
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("Binary %zu: `%s`.\n", i + 1, results[i].binary.c_str());
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing at the very end.
    fs::remove_all(scratch, ec);
    return 0;
}
