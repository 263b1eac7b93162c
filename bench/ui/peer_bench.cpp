// torvex beside the mouse-configuration programs a Linux user would pick instead, each started
// the same way under the same X server, tray host and session bus: time from the start of the
// process to its first window mapped, resident memory once started, and idle wake-ups.
//
//   torvex-bench-peers [runs]          prints a Markdown table on standard output (default 5)
//   TORVEX_BENCH_IDLE_SECONDS=N        idle measurement per program (default 30)
//
// The peers are found on PATH (scripts/bench.sh installs solaar and piper from Debian for this
// harness only); a missing one is named and left out. Needs Xvfb, trayer and dbus-run-session.
#include "support/process.h"
#include "support/programs.h"
#include "support/shell.h"
#include "support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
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
using torvex::test_support::Process;
using torvex::test_support::readFile;
using torvex::test_support::XServer;

// Converts a steady-clock duration to fractional milliseconds, so 1500 µs gives 1.5.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Whether a top-level window of the process (by _NET_WM_PID, which Qt and GTK both set) larger
// than an icon is viewable.
class MapWatch {
public:
    // The error handler is process-wide and returns 0, so an X error (for instance a window
    // destroyed between the tree query and the attribute read) is ignored rather than ending the
    // harness through Xlib's default handler; it is installed even when the display fails to open.
    explicit MapWatch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (d_ != nullptr) {
            pidAtom_ = XInternAtom(d_, "_NET_WM_PID", False);
        }
    }
    ~MapWatch() {
        if (d_ != nullptr) {
            XCloseDisplay(d_);
        }
    }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;
    bool ok() const { return d_ != nullptr; }

    // Examines only the direct children of the root window, stopping at the first viewable one of
    // at least 100 by 100 pixels whose _NET_WM_PID equals `pid`; a failed tree query counts as not
    // mapped.
    bool mapped(pid_t pid) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n) == 0) {
            return false;
        }
        bool found = false;
        for (unsigned int i = 0; i < n && !found; ++i) {
            XWindowAttributes a{};
            // Skips windows that are not viewable or are under 100 pixels in either dimension, so
            // a 24 by 24 tray icon of the same process never counts as its window.
            if (XGetWindowAttributes(d_, children[i], &a) == 0 || a.map_state != IsViewable ||
                a.width < 100 || a.height < 100) {
                continue;
            }
            found = ownerPid(children[i]) == pid;
        }
        if (children != nullptr) {
            XFree(children);
        }
        return found;
    }

private:
    // Reads one 32-bit CARDINAL item of _NET_WM_PID; Xlib hands format-32 data back as an array of
    // long, hence the long read. A missing or malformed property yields -1, which matches no
    // started process.
    long ownerPid(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(d_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && count == 1 && format == 32) {
            pid = *reinterpret_cast<long*>(data);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return pid;
    }
    Display* d_;
    Atom pidAtom_ = 0;
};

// Processes of the program: the one started and its descendants (a launcher script's child).
std::vector<pid_t> family(pid_t root) {
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::string children = readFile("/proc/" + std::to_string(out[i]) + "/task/" +
                                              std::to_string(out[i]) + "/children");
        std::size_t pos = 0;
        while (pos < children.size()) {
            const std::size_t end = children.find(' ', pos);
            const std::string word = children.substr(pos, end - pos);
            if (!word.empty()) {
                out.push_back(std::stoi(word));
            }
            if (end == std::string::npos) {
                break;
            }
            pos = end + 1;
        }
    }
    return out;
}

// Sums VmRSS over the processes; substr(6) drops the "VmRSS:" label and stol skips the spaces and
// stops at the " kB" unit, so the total is in KiB.
long residentKiB(const std::vector<pid_t>& pids) {
    long sum = 0;
    for (const pid_t pid : pids) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) {
                sum += std::stol(line.substr(6));
            }
        }
    }
    return sum;
}

// Context switches and CPU time of every thread, by process and thread id.
using Counters = std::map<std::pair<pid_t, int>, std::pair<long, double>>;

// Keys each thread by (process id, thread id) so that `delta` can pair the same thread across two
// snapshots; the first field of schedstat is time spent on the CPU in nanoseconds, stored here as
// milliseconds.
Counters counters(const std::vector<pid_t>& pids) {
    Counters c;
    for (const pid_t pid : pids) {
        std::error_code ec;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            // operator[] value-initialises a new entry to {0, 0}, so the two switch counts add up
            // from zero.
            auto& [switches, cpuMs] = c[{pid, std::stoi(task.path().filename().string())}];
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("voluntary_ctxt_switches:") ||
                    line.starts_with("nonvoluntary_ctxt_switches:")) {
                    switches += std::stol(line.substr(line.find(':') + 1));
                }
            }
            std::ifstream schedstat(task.path() / "schedstat");
            long long ns = 0;
            if (schedstat >> ns) {
                cpuMs = static_cast<double>(ns) / 1e6;
            }
        }
    }
    return c;
}

// What the threads alive at the end did in between (a thread started meanwhile counts whole;
// one that ended, such as an idle pool thread retiring, counts nothing).
std::pair<long, double> delta(const Counters& before, const Counters& after) {
    long switches = 0;
    double cpuMs = 0;
    for (const auto& [id, a] : after) {
        const auto it = before.find(id);
        switches += a.first - (it != before.end() ? it->second.first : 0);
        cpuMs += a.second - (it != before.end() ? it->second.second : 0);
    }
    return {switches, cpuMs};
}

// Arguments equal to "@HOME@" are replaced in `measure` by a folder made for that run.
struct Program {
    std::string name;    // as shown in the table
    fs::path executable; // absolute, or a name on PATH
    std::vector<std::string> args;
    bool found = true;
};

// A value of -1 marks an idle figure that was not measured; toMap and rss hold one entry per
// start-up run that mapped a window.
struct Figures {
    std::vector<double> toMap;
    std::vector<long> rss;
    double wakeups = -1, cpuMs = -1;
    long idleRss = 0;
    int processes = 0;
};

// Picks the upper middle for an even count: {1, 2, 3, 4} gives 3; an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Launches the program runs + 1 times: the first `runs` give start-up time and memory, the last
// only the idle figures. A launch that maps no window within 30 s is reported and skipped, leaving
// its figure out.
Figures measure(const Program& p, const fs::path& scratch, int runs, int idleSeconds, MapWatch& x) {
    Figures f;
    for (int run = 0; run <= runs; ++run) {
        const bool idleRun = run == runs;
        const fs::path home = scratch / (p.name + "-home-" + std::to_string(run));
        fs::create_directories(home);
        std::vector<std::string> args = p.args;
        for (auto& a : args) {
            if (a == "@HOME@") {
                a = home.string();
            }
        }
        // Taken before the process is created, so spawning counts toward the time to the window.
        const auto t0 = Clock::now();
        Process program(p.executable, args, scratch);
        if (program.pid() <= 0 || !eventually([&] { return x.mapped(program.pid()); }, 30s, 2ms)) {
            std::fprintf(stderr, "%s: no window mapped: %s\n", p.name.c_str(),
                         program.errSoFar().c_str());
            continue;
        }
        if (!idleRun) {
            f.toMap.push_back(ms(Clock::now() - t0));
            // Waits two seconds after the window appears, matching the row label, before summing
            // memory over the whole process family.
            std::this_thread::sleep_for(2s);
            f.rss.push_back(residentKiB(family(program.pid())));
        } else {
            // The pointer off every window; settle, then count.
            capture("xdotool mousemove 1270 1010");
            std::this_thread::sleep_for(5s);
            // The family is fixed here, so a process started during the count is not included,
            // while new threads of the listed processes are.
            const auto pids = family(program.pid());
            f.processes = static_cast<int>(pids.size());
            const Counters before = counters(pids);
            const auto t1 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
            const Counters after = counters(pids);
            // Divides by the elapsed time actually measured rather than `idleSeconds`, so
            // oversleeping does not inflate the rate: 604 switches over 30.2 s give 20.0 per
            // second.
            const double seconds = ms(Clock::now() - t1) / 1000;
            const auto [switches, cpuMs] = delta(before, after);
            f.wakeups = static_cast<double>(switches) / seconds;
            f.cpuMs = cpuMs / seconds;
            f.idleRss = residentKiB(pids);
        }
        program.stop(SIGTERM, 10s);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: torvex-bench-peers [runs]\n\nStarts torvex and the peer programs "
                    "found on PATH (solaar, piper) under one Xvfb, tray host and session bus; "
                    "prints time to the first window mapped, resident memory and idle "
                    "wake-ups.\n");
        return 0;
    }
    // A non-numeric argument makes atoi return 0, which is raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* idleEnv = std::getenv("TORVEX_BENCH_IDLE_SECONDS");
    const int idleSeconds = idleEnv ? std::max(1, std::atoi(idleEnv)) : 30;

    // A missing tool ends with status 0 and a note in the output, so the table simply records the
    // skip.
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "dbus-run-session"}) {
        if (!installed(tool)) {
            std::printf("## torvex beside its peers\n\nSkipped: %s is not installed.\n", tool);
            return 0;
        }
    }
    // One private session bus for every program (and as the system bus), as in the session
    // harness.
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
    std::printf("## torvex beside its peers under one X server\n\n");
    // Points the system bus at the private session bus, so programs that ask for the system bus
    // reach the same private one.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus, 1);
    }
    ::unsetenv("TORVEX_EXIT_AFTER_FIRST_FRAME");
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1); // the same for all: no accessibility bus to start

    // The process id in the name keeps concurrent runs from sharing a scratch folder.
    const fs::path scratch =
        fs::temp_directory_path() / ("torvex-bench-peers-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    auto xvfb = std::make_unique<XServer>(scratch);
    if (!xvfb->ready()) {
        std::printf("Skipped: %s\n", xvfb->error().c_str());
        return 0;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Trayer acts as the tray host on the top edge; the one-second pause gives it time to start
    // before any program is launched.
    Process trayer("trayer",
                   {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                    "--height", "24"},
                   scratch);
    std::this_thread::sleep_for(1s);
    // Held by unique_ptr so that the display connection can be closed explicitly before the X
    // server is stopped at the end.
    auto watch = std::make_unique<MapWatch>(xvfb->display());
    MapWatch& x = *watch;
    if (!x.ok()) {
        std::printf("Skipped: cannot open the display.\n");
        return 0;
    }

    // Only torvex gets a folder per run through "@HOME@"; the peers get none.
    std::vector<Program> programs{
        {"torvex", torvex::test_support::kTorvex, {"--virtual-mouse", "--home", "@HOME@"}},
        {"solaar", "solaar", {"--window=show"}},
        {"piper", "piper", {}},
    };
    std::vector<std::pair<Program, Figures>> results;
    for (Program& p : programs) {
        // Only names resolved on PATH are checked; torvex's absolute path is used as given.
        if (p.executable.is_relative() && !installed(p.executable.c_str())) {
            std::printf("%s is not installed: left out.\n\n", p.name.c_str());
            continue;
        }
        results.emplace_back(p, measure(p, scratch, runs, idleSeconds, x));
    }

    std::printf("| figure |");
    for (const auto& [p, f] : results) {
        std::printf(" %s |", p.name.c_str());
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("---|");
    }
    std::printf("\n| process start to its window mapped, median of %d |", runs);
    for (const auto& [p, f] : results) {
        // A program whose every start-up run failed shows "no window" instead of a median of an
        // empty list.
        f.toMap.empty() ? std::printf(" no window |") : std::printf(" %.0f ms |", median(f.toMap));
    }
    std::printf("\n| same, fastest / slowest |");
    for (const auto& [p, f] : results) {
        if (f.toMap.empty()) {
            std::printf(" |");
        } else {
            std::printf(" %.0f / %.0f ms |", *std::min_element(f.toMap.begin(), f.toMap.end()),
                        *std::max_element(f.toMap.begin(), f.toMap.end()));
        }
    }
    std::printf("\n| VmRSS 2 s after the window, median (all its processes) |");
    for (const auto& [p, f] : results) {
        // Copies the KiB figures into doubles for `median`, then divides by 1024 to print MiB.
        std::vector<double> r(f.rss.begin(), f.rss.end());
        r.empty() ? std::printf(" |") : std::printf(" %.1f MiB |", median(r) / 1024);
    }
    std::printf("\n| idle wake-ups per second over %d s (window shown, pointer elsewhere) |",
                idleSeconds);
    for (const auto& [p, f] : results) {
        f.wakeups < 0 ? std::printf(" |") : std::printf(" %.2f |", f.wakeups);
    }
    std::printf("\n| idle CPU ms per second |");
    for (const auto& [p, f] : results) {
        f.cpuMs < 0 ? std::printf(" |") : std::printf(" %.3f |", f.cpuMs);
    }
    std::printf("\n| processes counted |");
    for (const auto& [p, f] : results) {
        // Stays 0 when the idle run mapped no window.
        std::printf(" %d |", f.processes);
    }
    std::printf("\n\nEach program ran %d times for the start-up figures and once more for the "
                "idle one; torvex with its virtual mouse and a new settings folder, the peers with "
                "no mouse of theirs attached.\n",
                runs);
    // Tears down in reverse order of start: display connection, tray host, X server, then the
    // scratch folder, whose removal errors are ignored.
    watch.reset(); // before the server goes
    trayer.stop(SIGTERM, 10s);
    xvfb.reset();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
