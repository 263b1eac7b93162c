// Window figures over whole runs: start-up of the real binary to its first painted frame, and
// the memory of the real window (offscreen) over simulated use; prints Markdown tables for
// docs/performance.md. The per-paint figures are in torvex-bench-paint.
//   torvex-bench-window [runs]
//   TORVEX_BENCH_USE_CYCLES=N   cycles of the simulated hour of use (default 1000)
#include "live_window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs three measurements in turn and prints a table for each. Start-up times come from spawning
// the binary with its standard error piped back to this process, timing each run until the marker
// text arrives. A LiveWindow in this same process is then used twice: first to count the paints
// caused by still moves, then to repeat a fixed page-and-hover cycle while VmRSS and the
// allocator's in-use bytes are sampled. The exit status is 1 when no first-round start-up reached
// a frame or when any still move painted.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using torvex::bench::Clock;
using torvex::bench::ms;
namespace me = torvex::ui::main_entry;
namespace ae = torvex::ui::advanced_entry;
namespace ce = torvex::ui::colour_entry;

struct Stats {
    double median = 0, min = 0, max = 0;
};

// Takes the vector by value, so sorting leaves the caller's data untouched. For an even count the
// median is the upper middle value: {1, 2, 3, 4} gives v[2] = 3. The vector must not be empty, and
// every caller checks that first.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Starts the real binary and waits for its "first frame" line on standard error.
double startToFirstFrame(const fs::path& scratch, int run) {
    // The run number keeps each run's home and virtual-mouse paths apart from those of every other
    // run.
    const fs::path home = scratch / ("home-" + std::to_string(run));
    const fs::path vm = scratch / ("vm-" + std::to_string(run));
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's fd 2 becomes the pipe's write end, and the child drops its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string program = (fs::path(TORVEX_BINARY_DIR) / "bin" / "torvex").string();
    std::vector<std::string> args{program, "--virtual-mouse=" + vm.string(), "--home",
                                  home.string()};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The clock starts before posix_spawn, so the figure includes process creation.
    const auto t0 = Clock::now();
    // Passing environ hands the children whatever qputenv/qunsetenv last set in main, such as the
    // exit-after-first-frame flag and the scale factor.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    double result = -1;
    std::string text;
    if (rc == 0) {
        char buf[512];
        pollfd pfd{pipeFds[0], POLLIN, 0};
        // Each wait lasts at most 20 s. A timeout, poll error, EOF or read error leaves the result
        // at -1. The marker is searched for in all text gathered so far, so it is found even when
        // split across two reads.
        while (::poll(&pfd, 1, 20000) > 0) {
            const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            text.append(buf, static_cast<std::size_t>(n));
            if (text.find("first frame") != std::string::npos) {
                result = ms(Clock::now() - t0);
                break;
            }
        }
        // This waits for the child to exit, so one run never overlaps the next, even when no
        // marker was seen.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(pipeFds[0]);
    return result;
}

// Bytes the program holds on the heap now (allocated and not yet freed), in KiB.
long heapInUseKiB() {
    const struct mallinfo2 m = ::mallinfo2();
    // In glibc's mallinfo2, uordblks counts bytes in allocated chunks and hblkhd counts bytes in
    // mmapped blocks.
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            // The line reads like "VmRSS:   12345 kB". std::stol skips the leading spaces and
            // stops at the space before the unit.
            return std::stol(line.substr(6));
        }
    }
    // Returned when no VmRSS line is found.
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // A given count is raised to at least 3, so a non-numeric argument becomes 3. Each start-up
    // round below uses at most 10 of the runs.
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    // These are set before QApplication is constructed, so Qt picks them up. They also reach every
    // spawned child.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QApplication app(argc, argv);
    using namespace torvex;

    const test_support::TempDir scratchDir("torvex-bench-window");
    const fs::path& scratch = scratchDir.path();

    std::printf("### Start-up to the first painted frame\n\n");
    std::printf("| runs | median ms | min ms | max ms |\n|---|---|---|---|\n");
    std::vector<double> starts;
    qputenv("TORVEX_EXIT_AFTER_FIRST_FRAME", "1"); // for the started copies only
    for (int i = 0; i < std::min(runs, 10); ++i) {
        const double t = startToFirstFrame(scratch, i);
        if (t >= 0) {
            starts.push_back(t);
        }
    }
    // This is unset again before the LiveWindow exists in this process.
    qunsetenv("TORVEX_EXIT_AFTER_FIRST_FRAME");
    if (!starts.empty()) {
        const Stats s = stats(starts);
        std::printf("| %zu | %.1f | %.1f | %.1f |\n\n", starts.size(), s.median, s.min, s.max);
    } else {
        std::printf("| 0 | failed to start | | |\n\n");
    }

    // The same at a device-pixel ratio of 2 (the 2x skin), started in turn with 1x ones.
    std::printf("### Start-up to the first painted frame, 1x against 2x (QT_SCALE_FACTOR=2)\n\n");
    std::printf("| skin | runs | median ms | min ms | max ms |\n|---|---|---|---|---|\n");
    {
        std::vector<double> byScale[2];
        qputenv("TORVEX_EXIT_AFTER_FIRST_FRAME", "1");
        for (int i = 0; i < std::min(runs, 10); ++i) {
            for (int scale : {1, 2}) {
                if (scale == 2) {
                    qputenv("QT_SCALE_FACTOR", "2");
                }
                // The run numbers start at 100, away from the first round's 0–9, and come as
                // pairs: i = 0 gives 101 (1x) and 102 (2x), i = 1 gives 103 and 104.
                const double t = startToFirstFrame(scratch, 100 + 2 * i + scale);
                // The factor is unset after every spawn, so the next 1x run does not inherit it.
                qunsetenv("QT_SCALE_FACTOR");
                if (t >= 0) {
                    byScale[scale - 1].push_back(t);
                }
            }
        }
        qunsetenv("TORVEX_EXIT_AFTER_FIRST_FRAME");
        for (int scale : {1, 2}) {
            const auto& v = byScale[scale - 1];
            if (v.empty()) {
                std::printf("| %dx | 0 | failed to start | | |\n", scale);
                continue;
            }
            const Stats s = stats(v);
            std::printf("| %dx | %zu | %.1f | %.1f | %.1f |\n", scale, v.size(), s.median, s.min,
                        s.max);
        }
        if (!byScale[0].empty() && !byScale[1].empty()) {
            // For example, a 2x median of 300 ms against a 1x median of 200 ms prints 1.50.
            std::printf("\n2x / 1x (medians): %.2f\n\n",
                        stats(byScale[1]).median / stats(byScale[0]).median);
        }
    }

    bench::LiveWindow live(scratch / "live-home");
    // Moves that stay on one entry change nothing and must not paint.
    const QRect slot = live.window().layout().mainLayout[me::kButtonSlots.first].rect();
    (void)live.move(slot.topLeft() + QPoint(2, slot.height() / 2));
    const int paintsBefore = live.paints();
    for (int i = 0; i < 50; ++i) {
        (void)live.move(slot.topLeft() + QPoint(2 + i % (slot.width() - 4), slot.height() / 2));
    }
    const int stillPaints = live.paints() - paintsBefore;
    // The page tour ends on the main page, which is also where each cycle ends.
    live.click(live.mainEntry(me::kTabLight));
    live.click(live.mainEntry(me::kTabMacro));
    live.click(live.mainEntry(me::kTabMain));
    std::printf("\nPaints caused by 50 moves within one entry: %d\n", stillPaints);

    const char* cyclesEnv = std::getenv("TORVEX_BENCH_USE_CYCLES");
    // An unset variable gives 1000 cycles, and any given value is raised to at least 10.
    const int cycles = cyclesEnv ? std::max(10, std::atoi(cyclesEnv)) : 1000;
    std::printf("\n### Resident memory of the process over simulated use\n\n");
    std::printf("One cycle: macro page, 10 hovers, colour page, 4 hovers, main page, 7 hovers "
                "(3 page switches, 21 hover repaints).\n\n");
    std::printf("| cycles | page switches | hover repaints | VmRSS KiB | heap in use KiB |\n"
                "|---|---|---|---|---|\n");
    const auto cycle = [&] {
        live.click(live.mainEntry(me::kTabMacro));
        for (int k = ae::kPointerSpeeds.first; k <= ae::kPointerSpeeds.last(); ++k) {
            (void)live.move(live.macroEntry(k));
        }
        live.click(live.mainEntry(me::kTabLight));
        for (int k = ce::kModes.first; k <= ce::kModes.last(); ++k) {
            (void)live.move(live.colourEntry(k));
        }
        live.click(live.mainEntry(me::kTabMain));
        for (int k = me::kButtonSlots.first; k <= me::kButtonSlots.last(); ++k) {
            (void)live.move(live.mainEntry(k));
        }
    };
    cycle(); // the first visit of each page fills the caches
    // The baseline is taken only after the warm-up cycle, so cache filling does not count as
    // growth.
    const long startKiB = residentKiB();
    const long startHeapKiB = heapInUseKiB();
    std::printf("| 0 | 0 | 0 | %ld | %ld |\n", startKiB, startHeapKiB);
    long lastHeapKiB = startHeapKiB;
    long lastKiB = startKiB;
    // With 1000 cycles the rows fall at 100, 200, … 1000. With 25 cycles, tenth is 2 and the rows
    // fall at 2, 4, … 24 and then at 25 through the i == cycles check.
    const int tenth = std::max(1, cycles / 10);
    long tenthKiB = startKiB;
    long tenthHeapKiB = startHeapKiB;
    const auto useStart = Clock::now();
    for (int i = 1; i <= cycles; ++i) {
        cycle();
        if (i % tenth == 0 || i == cycles) {
            lastKiB = residentKiB();
            lastHeapKiB = heapInUseKiB();
            if (i == tenth) {
                tenthKiB = lastKiB;
                tenthHeapKiB = lastHeapKiB;
            }
            std::printf("| %d | %d | %d | %ld | %ld |\n", i, 3 * i, 21 * i, lastKiB, lastHeapKiB);
        }
    }
    // This time covers only the cycle loop, not the pause that follows.
    const double useSeconds = ms(Clock::now() - useStart) / 1000;
    // Then a pause on the macro page, long enough for Qt's pixmap cache to drop the index
    // entries of pictures it no longer holds (it does so every 30 s).
    live.click(live.mainEntry(me::kTabMacro));
    const auto pauseEnd = Clock::now() + std::chrono::seconds(31);
    while (Clock::now() < pauseEnd) {
        // Events are processed for up to 100 ms at a time, with 20 ms sleeps in between, so timers
        // still fire during the pause.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(20);
    }
    live.click(live.mainEntry(me::kTabMain));
    std::printf("| %d, then 31 s on the macro page | %d | %d | %ld | %ld |\n", cycles,
                3 * cycles + 2, 21 * cycles, residentKiB(), heapInUseKiB());
    std::printf(
        "\nGrowth over %d cycles (%.1f s of simulated use): VmRSS %+ld KiB in all, %+ld KiB "
        "after the first %d cycles; heap in use %+ld KiB in all, %+ld KiB after the first "
        "%d cycles\n",
        cycles, useSeconds, lastKiB - startKiB, lastKiB - tenthKiB, tenth,
        lastHeapKiB - startHeapKiB, lastHeapKiB - tenthHeapKiB, tenth);
    return starts.empty() || stillPaints != 0 ? 1 : 0;
}
