// Whole-process figures of the real `torvex` binary on an X server: start-up to the tray icon,
// resident memory after start, and the idle cost (CPU time and wake-ups per second, thread by
// thread) shown, hidden to the tray and hidden while on the colour page.
//
//   torvex-bench-session [runs]     prints Markdown tables on standard output
//   TORVEX_BENCH_IDLE_SECONDS=N     length of each idle measurement (default 30)
//   TORVEX_BENCH_SCALES_ONLY=1      only the 1x / 2x comparison, the tray release and restores
//   TORVEX_BENCH_RESTORES_ONLY=1    only the repeated restores after the tray release
//   TORVEX_BENCH_SMAPS=<folder>     keeps the tray release's /proc/<pid>/smaps there
//
// Needs Xvfb, trayer (the tray host), xdotool and dbus-run-session; without them it says so
// and ends successfully. It runs itself under a private session bus, which also stands in for
// the system bus, so the window's bus thread and its resume watch exist as on a desktop.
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
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using torvex::test_support::capture;
using torvex::test_support::centreOf;
using torvex::test_support::eventually;
using torvex::test_support::installed;
using torvex::test_support::kTitleCn;
using torvex::test_support::kTorvex;
using torvex::test_support::layoutEntry;
using torvex::test_support::Process;
using torvex::test_support::readFile;
using torvex::test_support::visibleWindow;
using torvex::test_support::XServer;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The X side, read directly: whether our tray icon sits in the tray host (a window of class
// "torvex" that is viewable and has been reparented away from the root).
class XWatch {
public:
    explicit XWatch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        // A window may go between listing and asking; such errors are expected, not fatal.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XWatch() {
        if (d_ != nullptr) {
            XCloseDisplay(d_);
        }
    }
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;
    bool ok() const { return d_ != nullptr; }

    // Moves the pointer to (x, y) on the screen, as a user's mouse would.
    void warp(int x, int y) {
        XWarpPointer(d_, 0, DefaultRootWindow(d_), 0, 0, 0, 0, x, y);
        XFlush(d_);
    }

    bool trayIconShown() {
        const Window root = DefaultRootWindow(d_);
        return search(root, root, 0);
    }

private:
    bool search(Window w, Window root, int depth) {
        Window r = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d_, w, &r, &parent, &children, &n) == 0) {
            return false;
        }
        bool found = false;
        for (unsigned int i = 0; i < n && !found; ++i) {
            const Window c = children[i];
            if (depth >= 1 && isOurIcon(c)) {
                found = true;
            } else {
                found = search(c, root, depth + 1);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }
    bool isOurIcon(Window w) {
        XClassHint hint{};
        if (XGetClassHint(d_, w, &hint) == 0) {
            return false;
        }
        const bool ours = hint.res_name != nullptr && std::strcmp(hint.res_name, "torvex") == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (!ours) {
            return false;
        }
        XWindowAttributes a{};
        return XGetWindowAttributes(d_, w, &a) != 0 && a.map_state == IsViewable &&
               a.width == a.height && a.width <= 64;
    }

    Display* d_;
};

// One thread's counters from /proc.
struct ThreadSample {
    std::string name;
    double cpuMs = 0;  // time on a CPU
    long switches = 0; // voluntary + involuntary context switches
};

std::map<int, ThreadSample> sampleThreads(pid_t pid) {
    std::map<int, ThreadSample> out;
    std::error_code ec;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadSample s;
        s.name = readFile(task.path() / "comm");
        if (!s.name.empty() && s.name.back() == '\n') {
            s.name.pop_back();
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:")) {
                s.switches += std::stol(line.substr(line.find(':') + 1));
            }
        }
        // Nanoseconds on the CPU where the kernel keeps them; clock ticks of stat otherwise.
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = -1;
        if (schedstat >> ns) {
            s.cpuMs = static_cast<double>(ns) / 1e6;
        } else {
            const std::string stat = readFile(task.path() / "stat");
            std::istringstream fields(stat.substr(stat.rfind(')') + 2));
            std::string field;
            long long utime = 0, stime = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14) {
                    utime = std::stoll(field);
                } else if (i == 15) {
                    stime = std::stoll(field);
                }
            }
            s.cpuMs = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(ticks);
        }
        out[std::stoi(task.path().filename().string())] = s;
    }
    return out;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Whose thread it is. Our own threads are started with std::thread and keep the program's name;
// Qt names its threads.
std::string ownerOf(pid_t pid, int tid, const std::string& name) {
    if (tid == pid) {
        return "main thread: event loop (our handlers and Qt's)";
    }
    if (name == "torvex") {
        return "ours (button reader, button worker, virtual-mouse control socket)";
    }
    if (name == "QXcbEventQueue") {
        return "Qt: X connection reader";
    }
    if (name == "QDBusConnection") {
        return "Qt: D-Bus connection";
    }
    if (name.starts_with("Thread (pooled)")) {
        return "Qt: global thread pool, used while painting";
    }
    if (name == "gmain" || name == "gdbus" || name == "dconf worker") {
        return "GLib";
    }
    return "other";
}

// Clicks a main-page entry of the real skin, in the window's own (device) coordinates at the
// window's scale.
void clickEntry(const std::string& window, int entry, int scale = 1) {
    const auto [x, y] = centreOf({}, layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", entry));
    capture("xdotool mousemove --window " + window + " " + std::to_string(x * scale) + " " +
            std::to_string(y * scale) + " click 1");
}

struct Session {
    fs::path scratch;
    std::string display;
    int counter = 0;

    // The real binary with a new settings folder and virtual mouse; its output stays in scratch.
    std::unique_ptr<Process> start(const std::vector<std::string>& extra) {
        const fs::path home = scratch / ("home-" + std::to_string(counter));
        const fs::path vm = scratch / ("vm-" + std::to_string(counter));
        ++counter;
        std::vector<std::string> args{"--virtual-mouse=" + vm.string(), "--home", home.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(kTorvex, args, scratch);
    }
};

struct IdleResult {
    double seconds = 0;
    long rssKiB = 0;
    std::map<int, ThreadSample> before, after;
};

IdleResult measureIdle(pid_t pid, int seconds) {
    IdleResult r;
    std::this_thread::sleep_for(2s); // let start-up and the last paint settle
    r.before = sampleThreads(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    r.after = sampleThreads(pid);
    r.seconds = ms(Clock::now() - t0) / 1000;
    r.rssKiB = residentKiB(pid);
    return r;
}

void printIdle(const char* state, pid_t pid, const IdleResult& r) {
    double cpuTotal = 0, wakeTotal = 0, cpuOurs = 0, wakeOurs = 0;
    std::printf("\n#### %s (%.1f s, VmRSS %ld KiB)\n\n", state, r.seconds, r.rssKiB);
    std::printf("| thread | name | owner | wake-ups per second | CPU ms per second |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const auto& [tid, after] : r.after) {
        const auto it = r.before.find(tid);
        const ThreadSample before = it != r.before.end() ? it->second : ThreadSample{};
        const double wake = static_cast<double>(after.switches - before.switches) / r.seconds;
        const double cpu = (after.cpuMs - before.cpuMs) / r.seconds;
        const std::string owner = ownerOf(pid, tid, after.name);
        std::printf("| %d%s | %s | %s | %.2f | %.3f |\n", tid, it == r.before.end() ? " (new)" : "",
                    after.name.c_str(), owner.c_str(), wake, cpu);
        cpuTotal += cpu;
        wakeTotal += wake;
        if (owner.starts_with("ours")) {
            cpuOurs += cpu;
            wakeOurs += wake;
        }
    }
    for (const auto& [tid, before] : r.before) {
        if (!r.after.contains(tid)) {
            std::printf("| %d (ended) | %s | %s | | |\n", tid, before.name.c_str(),
                        ownerOf(pid, tid, before.name).c_str());
        }
    }
    std::printf("| all | | whole process | %.2f | %.3f |\n", wakeTotal, cpuTotal);
    std::printf("| ours | | our own threads | %.2f | %.3f |\n", wakeOurs, cpuOurs);
}

// Resident memory in all and its anonymous part (the heap, and what the X connection's shared
// buffers are not), in KiB.
struct Resident {
    long all = -1;
    long anon = -1;
};

Resident resident(pid_t pid) {
    Resident r;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            r.all = std::stol(line.substr(6));
        } else if (line.starts_with("RssAnon:")) {
            r.anon = std::stol(line.substr(8));
        }
    }
    return r;
}

// Every "first frame after <how>: N ms" the window has logged so far, oldest first.
std::vector<double> frameTimes(const Process& p, const std::string& how) {
    const std::string err = p.errSoFar();
    const std::string key = "first frame after " + how + ": ";
    std::vector<double> out;
    for (auto at = err.find(key); at != std::string::npos; at = err.find(key, at + key.size())) {
        out.push_back(std::atof(err.c_str() + at + key.size()));
    }
    return out;
}

// The milliseconds of the latest such line, or -1 before there is one.
double frameTime(const Process& p, const std::string& how) {
    const std::vector<double> times = frameTimes(p, how);
    return times.empty() ? -1 : times.back();
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The window in either language (a language switch in an earlier run may carry over).
std::string mainWindow() {
    const std::string cn = visibleWindow(kTitleCn);
    return cn.empty() ? visibleWindow(torvex::test_support::kTitleEn) : cn;
}

long long monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The end of the last frame the window logged ("frame painted at N ns"), or -1.
long long lastFrameNs(const Process& p) {
    const std::string err = p.errSoFar();
    const std::string key = "frame painted at ";
    const auto at = err.rfind(key);
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + key.size());
}

// Hovers between the first two button slots, moving the pointer on the X server; each time the
// milliseconds from the move to the end of the window's next frame.
std::vector<double> hoverToFrame(XWatch& x, const Process& torvex, const std::string& window,
                                 int scale, int hovers) {
    const auto origin = torvex::test_support::windowPosition(window);
    std::vector<double> out;
    for (int i = 0; i < hovers; ++i) {
        const int slot = torvex::ui::main_entry::kButtonSlots.first + i % 2;
        const auto e = layoutEntry("INI_CN/skin_main.ini", "BUTTONPOS", slot);
        const int px = origin.x + (e[0] + e[2] / 2) * scale;
        const int py = origin.y + (e[1] + e[3] / 2) * scale;
        std::this_thread::sleep_for(50ms);
        const long long t0 = monotonicNs();
        x.warp(px, py);
        long long painted = -1;
        if (eventually(
                [&] {
                    painted = lastFrameNs(torvex);
                    return painted > t0;
                },
                2s, 1ms)) {
            out.push_back(static_cast<double>(painted - t0) / 1e6);
        }
    }
    return out;
}

void setScale(int scale) {
    if (scale == 1) {
        ::unsetenv("QT_SCALE_FACTOR");
    } else {
        ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    }
}

// The 2x skin against the 1x one in the same run, start by start in turn: process start to the
// first painted frame, how long after the window was shown that frame came (the time a mapped
// window would show nothing of its own), and the memory once shown.
void compareScales(Session& session, XWatch& x, int runs) {
    std::map<int, std::vector<double>> toFrame, afterShow, rssMiB, hover;
    ::setenv("TORVEX_FRAME_TIMES", "1", 1);
    for (int i = 0; i < runs; ++i) {
        for (int scale : {1, 2}) {
            setScale(scale);
            ::setenv("TORVEX_EXIT_AFTER_FIRST_FRAME", "1", 1);
            // Timed on a settled machine: the previous window's exit, and the X server's work
            // for it, done.
            std::this_thread::sleep_for(500ms);
            const auto t0 = Clock::now();
            auto torvex = session.start({});
            if (eventually([&] { return frameTime(*torvex, "show") >= 0; }, 30s, 1ms)) {
                toFrame[scale].push_back(ms(Clock::now() - t0));
                afterShow[scale].push_back(frameTime(*torvex, "show"));
            }
            torvex->wait(10s);
            ::unsetenv("TORVEX_EXIT_AFTER_FIRST_FRAME");
            auto shown = session.start({});
            std::string window;
            if (eventually([&] { return !(window = mainWindow()).empty(); }, 30s)) {
                std::this_thread::sleep_for(1s);
                rssMiB[scale].push_back(static_cast<double>(residentKiB(shown->pid())) / 1024);
                for (double t : hoverToFrame(x, *shown, window, scale, 10)) {
                    hover[scale].push_back(t);
                }
                capture("xdotool mousemove 1900 1420"); // off the window at 2x too
            } else {
                std::fprintf(stderr, "%s\n", torvex::test_support::diagnose(*shown).c_str());
            }
            shown->stop(SIGTERM, 10s);
            eventually([] { return mainWindow().empty(); }, 10s);
        }
    }
    setScale(1);
    std::printf("\n### The 2x skin against the 1x skin (QT_SCALE_FACTOR=2; %d starts each, in "
                "turn)\n\n",
                runs);
    std::printf("| figure (median) | 1x | 2x | 2x / 1x |\n|---|---|---|---|\n");
    const auto row = [](const char* what, const char* unit, std::vector<double> a,
                        std::vector<double> b) {
        const double ma = median(std::move(a));
        const double mb = median(std::move(b));
        std::printf("| %s | %.1f %s | %.1f %s | %.2f |\n", what, ma, unit, mb, unit,
                    ma > 0 ? mb / ma : 0.0);
    };
    row("process start to the first painted frame", "ms", toFrame[1], toFrame[2]);
    row("window shown (mapped) to its first painted frame", "ms", afterShow[1], afterShow[2]);
    row("VmRSS 1 s after the window is shown", "MiB", rssMiB[1], rssMiB[2]);
    row("hover (pointer moved on the X server) to the end of the frame's paint", "ms", hover[1],
        hover[2]);
}

// Memory given back in the tray: the window used (three pages), hidden to the tray, and its
// memory a minute later against a start with --hidden; then asked back by a second start, how
// long its first frame takes.
// With TORVEX_BENCH_SMAPS=<folder>, a copy of the process's mappings, to see what stays.
void keepSmaps(pid_t pid, const std::string& name) {
    const char* folder = std::getenv("TORVEX_BENCH_SMAPS");
    if (folder != nullptr) {
        // procfs files have no size, so they are read, not copied.
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
        std::ofstream(fs::path(folder) / name) << in.rdbuf();
    }
}

// A second start with the same arguments asks the running `torvex` to show its window, then
// ends: the milliseconds from that request to the restored window's first frame, or -1.
double restoreBySecondStart(Session& session, const Process& torvex,
                            const std::vector<std::string>& args) {
    const std::size_t before = frameTimes(torvex, "restore").size();
    Process second(kTorvex, args, session.scratch);
    second.wait(20s);
    std::vector<double> times;
    const bool restored = eventually(
        [&] {
            times = frameTimes(torvex, "restore");
            return times.size() > before;
        },
        10s, 1ms);
    return restored ? times.back() : -1;
}

void trayRelease(Session& session) {
    std::printf("\n### Memory given back in the tray (release 30 s after hiding)\n\n");
    std::printf("| skin | shown, three pages visited | 60 s after hiding to the tray | started "
                "--hidden | after hiding - --hidden | restore to first frame |\n"
                "|---|---|---|---|---|---|\n");
    ::setenv("TORVEX_FRAME_TIMES", "1", 1);
    for (int scale : {1, 2}) {
        setScale(scale);
        Resident hiddenStart;
        {
            auto hidden = session.start({"--hidden"});
            std::this_thread::sleep_for(3s);
            hiddenStart = resident(hidden->pid());
            keepSmaps(hidden->pid(), "hidden-" + std::to_string(scale));
            hidden->stop(SIGTERM, 10s);
        }
        const fs::path home = session.scratch / ("tray-home-" + std::to_string(scale));
        const fs::path vm = session.scratch / ("tray-vm-" + std::to_string(scale));
        const std::vector<std::string> args{"--virtual-mouse=" + vm.string(), "--home",
                                            home.string()};
        Process torvex(kTorvex, args, session.scratch);
        std::string window;
        if (!eventually([&] { return !(window = mainWindow()).empty(); }, 30s)) {
            std::printf("| %dx | window did not show | | | | |\n", scale);
            std::fprintf(stderr, "%s\n", torvex::test_support::diagnose(torvex).c_str());
            continue;
        }
        for (int tab : {torvex::ui::main_entry::kTabMacro, torvex::ui::main_entry::kTabLight,
                        torvex::ui::main_entry::kTabMain}) {
            clickEntry(window, tab, scale);
            std::this_thread::sleep_for(300ms);
        }
        capture("xdotool mousemove 1900 1420"); // off the window at 2x too
        std::this_thread::sleep_for(1s);
        const Resident shown = resident(torvex.pid());
        clickEntry(window, torvex::ui::main_entry::kClose, scale);
        capture("xdotool mousemove 1900 1420"); // off the window at 2x too
        if (!eventually([] { return mainWindow().empty(); }, 10s)) {
            std::printf("| %dx | the window did not hide | | | | |\n", scale);
            continue;
        }
        std::this_thread::sleep_for(60s);
        const Resident afterHiding = resident(torvex.pid());
        keepSmaps(torvex.pid(), "after-hiding-" + std::to_string(scale));
        const double restore = restoreBySecondStart(session, torvex, args);
        torvex.stop(SIGTERM, 10s);
        std::printf("| %dx | %.1f MiB (anon %.1f) | %.1f MiB (anon %.1f) | %.1f MiB (anon %.1f) "
                    "| %+.1f MiB (anon %+.1f) | %.1f ms |\n",
                    scale, shown.all / 1024.0, shown.anon / 1024.0, afterHiding.all / 1024.0,
                    afterHiding.anon / 1024.0, hiddenStart.all / 1024.0, hiddenStart.anon / 1024.0,
                    (afterHiding.all - hiddenStart.all) / 1024.0,
                    (afterHiding.anon - hiddenStart.anon) / 1024.0, restore);
    }
    setScale(1);
    ::unsetenv("TORVEX_FRAME_TIMES");
}

// Hides the window and brings it back `cycles` times in one process whose pictures are released
// 1 s after hiding: the milliseconds from each restore request to its first frame. One restore
// after the minute above is a single sample; these are several of the same path.
std::vector<double> restoresAfterRelease(Session& session, int scale, int cycles) {
    const fs::path home = session.scratch / ("restore-home-" + std::to_string(scale));
    const fs::path vm = session.scratch / ("restore-vm-" + std::to_string(scale));
    const std::vector<std::string> args{"--virtual-mouse=" + vm.string(), "--home", home.string()};
    ::setenv("TORVEX_TRAY_RELEASE_MS", "1000", 1);
    Process torvex(kTorvex, args, session.scratch);
    ::unsetenv("TORVEX_TRAY_RELEASE_MS");
    std::vector<double> out;
    std::string window;
    for (int i = 0; i < cycles; ++i) {
        if (!eventually([&] { return !(window = mainWindow()).empty(); }, 30s)) {
            std::fprintf(stderr, "restore %d: the window did not show\n", i);
            break;
        }
        std::this_thread::sleep_for(500ms);
        clickEntry(window, torvex::ui::main_entry::kClose, scale);
        capture("xdotool mousemove 1900 1420"); // off the window at 2x too
        if (!eventually([] { return mainWindow().empty(); }, 10s)) {
            std::fprintf(stderr, "restore %d: the window did not hide\n", i);
            break;
        }
        std::this_thread::sleep_for(2s); // released after 1 s
        const double restore = restoreBySecondStart(session, torvex, args);
        if (restore < 0) {
            std::fprintf(stderr, "restore %d: no frame after the restore\n", i);
            break;
        }
        out.push_back(restore);
    }
    torvex.stop(SIGTERM, 10s);
    return out;
}

void repeatedRestores(Session& session) {
    constexpr int kCycles = 7;
    std::printf("\n### Restore after the release, %d times in one process (release 1 s after "
                "hiding)\n\n| skin | restores | median | min | max |\n|---|---|---|---|---|\n",
                kCycles);
    ::setenv("TORVEX_FRAME_TIMES", "1", 1);
    for (int scale : {1, 2}) {
        setScale(scale);
        std::vector<double> times = restoresAfterRelease(session, scale, kCycles);
        std::sort(times.begin(), times.end());
        if (times.empty()) {
            std::printf("| %dx | none | | | |\n", scale);
            continue;
        }
        std::printf("| %dx | %zu | %.1f ms | %.1f ms | %.1f ms |\n", scale, times.size(),
                    median(times), times.front(), times.back());
    }
    setScale(1);
    ::unsetenv("TORVEX_FRAME_TIMES");
}
} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    const char* idleEnv = std::getenv("TORVEX_BENCH_IDLE_SECONDS");
    const int idleSeconds = idleEnv ? std::max(1, std::atoi(idleEnv)) : 30;

    for (const char* tool : {"Xvfb", "trayer", "xdotool", "dbus-run-session"}) {
        if (!installed(tool)) {
            std::printf("## The window under Xvfb\n\nSkipped: %s is not installed.\n", tool);
            return 0;
        }
    }
    // A private session bus for us and the window (a desktop's bus could hold a tray of its own
    // that takes the icon); it also stands in for the system bus.
    if (std::getenv("TORVEX_BENCH_PRIVATE_BUS") == nullptr) {
        std::fflush(stdout);
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        ::setenv("TORVEX_BENCH_PRIVATE_BUS", "1", 1);
        ::execvp("dbus-run-session", args.data());
        std::perror("dbus-run-session");
        return 1;
    }
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr) {
        std::printf("## The window under Xvfb\n\nSkipped: no session bus.\n");
        return 0;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus, 1);
    std::printf("## The window under Xvfb: start-up to the tray icon, memory, idle cost\n\n");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("TORVEX_EXIT_AFTER_FIRST_FRAME");

    Session session;
    session.scratch =
        fs::temp_directory_path() / ("torvex-bench-session-" + std::to_string(::getpid()));
    fs::create_directories(session.scratch);
    // Started as the tests start theirs: with -noreset, and ready once a client got in.
    // Room for the whole window at 2x (1600 x 1284 device pixels).
    auto xvfb = std::make_unique<XServer>(session.scratch, "1920x1440x24");
    if (!xvfb->ready()) {
        std::printf("Skipped: %s\n", xvfb->error().c_str());
        return 0;
    }
    session.display = xvfb->display();
    auto xwatch = std::make_unique<XWatch>(session.display);
    XWatch& x = *xwatch;
    Process trayer("trayer",
                   {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                    "--height", "24"},
                   session.scratch);
    if (!x.ok() ||
        !eventually(
            [] { return capture("xwininfo -root -tree").find("\"panel\"") != std::string::npos; },
            20s)) {
        std::printf("Skipped: no tray host.\n");
        return 0;
    }

    if (std::getenv("TORVEX_BENCH_RESTORES_ONLY") != nullptr) {
        repeatedRestores(session); // while working on them
        return 0;
    }
    // TORVEX_BENCH_SCALES_ONLY: only the 1x / 2x and tray figures (while working on them).
    if (std::getenv("TORVEX_BENCH_SCALES_ONLY") == nullptr) {
        // Start-up to the tray icon, and the memory once it is there.
        std::vector<double> toIcon;
        std::vector<long> rss;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            auto torvex = session.start({});
            double t = -1;
            if (eventually([&] { return x.trayIconShown(); }, 30s, 2ms)) {
                t = ms(Clock::now() - t0);
                toIcon.push_back(t);
            }
            std::this_thread::sleep_for(1s);
            rss.push_back(residentKiB(torvex->pid()));
            torvex->stop(SIGTERM, 10s);
            eventually([&] { return !x.trayIconShown(); }, 10s);
        }
        std::printf("### Start-up to the tray icon (%d runs) and resident memory after start\n\n",
                    runs);
        std::printf("| figure | median | min | max |\n|---|---|---|---|\n");
        if (!toIcon.empty()) {
            std::sort(toIcon.begin(), toIcon.end());
            std::printf(
                "| process start to the icon shown in the tray (%zu runs) | %.1f ms | %.1f ms "
                "| %.1f ms |\n",
                toIcon.size(), toIcon[toIcon.size() / 2], toIcon.front(), toIcon.back());
        } else {
            std::printf("| process start to the icon shown in the tray | no icon | | |\n");
        }
        std::sort(rss.begin(), rss.end());
        std::printf("| VmRSS 1 s after the icon, window shown | %ld KiB | %ld KiB | %ld KiB |\n",
                    rss[rss.size() / 2], rss.front(), rss.back());

        std::printf("\n### Idle cost per thread, %d s each\n", idleSeconds);
        {
            auto torvex = session.start({});
            eventually([] { return !visibleWindow(kTitleCn).empty(); }, 30s);
            capture("xdotool mousemove 1200 1000"); // the pointer off the window
            printIdle("Window shown, main page, pointer elsewhere", torvex->pid(),
                      measureIdle(torvex->pid(), idleSeconds));
            torvex->stop(SIGTERM, 10s);
        }
        {
            auto torvex = session.start({"--hidden"});
            eventually([&] { return x.trayIconShown(); }, 30s);
            printIdle("Started hidden to the tray (--hidden)", torvex->pid(),
                      measureIdle(torvex->pid(), idleSeconds));
            const bool visible = !visibleWindow(kTitleCn).empty();
            torvex->stop(SIGTERM, 10s);
            if (visible) {
                std::printf("\nNote: the window was visible.\n");
            }
        }
        {
            auto torvex = session.start({});
            std::string window;
            eventually([&] { return !(window = mainWindow()).empty(); }, 30s);
            clickEntry(window, torvex::ui::main_entry::kTabLight);
            capture("xdotool mousemove 1200 1000");
            const int shownSeconds = std::max(1, idleSeconds / 3);
            printIdle("Window shown on the colour page (the preview animates)", torvex->pid(),
                      measureIdle(torvex->pid(), shownSeconds));
            clickEntry(window, torvex::ui::main_entry::kClose); // hide to the tray
            capture("xdotool mousemove 1200 1000");
            const bool hidden = eventually([] { return mainWindow().empty(); }, 10s);
            printIdle(hidden ? "Colour page, then hidden to the tray"
                             : "Colour page, hiding FAILED (window still visible)",
                      torvex->pid(), measureIdle(torvex->pid(), idleSeconds));
            torvex->stop(SIGTERM, 10s);
        }
        std::printf("\nFor comparison, a loop of two threads that poll every 2 ms wakes about 1000 "
                    "times a second (torvex-bench-device).\n");
    }
    compareScales(session, x, std::max(3, runs / 2));
    trayRelease(session);
    repeatedRestores(session);
    xwatch.reset();
    trayer.stop(SIGTERM, 10s);
    xvfb.reset();
    std::error_code ec;
    fs::remove_all(session.scratch, ec);
    return 0;
}
